#include "platform/Host.h"

#include "host/web/WebPlatform.h"

namespace rt::host {

// The page mounts its IndexedDB-backed folder and names it as the data folder.
FolderRoots folders(const std::string&, const std::string& dataDir) {
    return FolderRoots::under(dataDir.empty() ? "/persist" : dataDir);
}

Device device(const std::string& applicationId) { return web::browserDevice(applicationId); }

std::shared_ptr<LinkOpener> linkOpener() { return std::make_shared<web::WindowLinkOpener>(); }

}  // namespace rt::host
