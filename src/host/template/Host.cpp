// The pieces a new host writes, each with what it must do. Copy this folder to src/host/<name> and
// configure with -DCUPCAKE_HOST=<name>. The SDL backend (src/backend/sdl) is kept as it is.
#include "platform/Host.h"

namespace rt::host {

FolderRoots folders(const std::string& applicationId, const std::string& dataDir) {
    // Return the app's private folder (the system's per-app storage), the user's documents and the
    // home folder; with a non-empty dataDir, FolderRoots::under(dataDir). The folders need not exist.
    if (!dataDir.empty()) return FolderRoots::under(dataDir);
    return FolderRoots::under(std::filesystem::path("data") / applicationId);
}

Device device(const std::string& applicationId) {
    // Fill manufacturer, platformVersion (a three-letter OS code, a space, the OS version) and
    // languageCode (the system's language as it reports it, e.g. "es_ES") from the system.
    Device d;
    d.applicationId = applicationId;
    d.languageCode = "en";
    return d;
}

namespace {
// Hand the address to the system's browser or store without a shell; true once handed over.
class TemplateLinkOpener : public LinkOpener {
protected:
    bool launch(const std::string&) override { return false; }
};
}  // namespace

std::shared_ptr<LinkOpener> linkOpener() { return std::make_shared<TemplateLinkOpener>(); }

}  // namespace rt::host
