/*
 * Implements the host hooks by forwarding to the platform classes' own system lookups; each
 * linkOpener call makes a new opener.
 */
#include "platform/Host.h"

namespace rt::host {

FolderRoots folders(const std::string& applicationId, const std::string& dataDir) {
    return FolderRoots::system(applicationId, dataDir);
}

Device device(const std::string& applicationId) { return Device::fromSystem(applicationId); }

std::shared_ptr<LinkOpener> linkOpener() { return std::make_shared<XdgLinkOpener>(); }

}  // namespace rt::host
