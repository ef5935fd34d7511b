#include "platform/Host.h"

#include "host/web/WebPlatform.h"

namespace rt::host {

// The page mounts its IndexedDB-backed folder before the program starts and names it as the data
// folder; the app's three folders live under it.
FolderRoots folders(const std::string&, const std::string& dataDir) {
    return FolderRoots::under(dataDir.empty() ? web::PERSISTED_FOLDER : dataDir);
}

Device device(const std::string& applicationId) { return web::browserDevice(applicationId); }

std::shared_ptr<LinkOpener> linkOpener() { return std::make_shared<web::WindowLinkOpener>(); }

}  // namespace rt::host
