// The host's settings and its service installer.
//
// The loaders: a host either links libcurl and SDL_mixer (this template does, in host.cmake) or
// defines their calls itself, as src/host/desktop/CurlLoader.cpp and MixerLoader.cpp do.
#include <filesystem>

#include "platform/Host.h"
#include "platform/Platform.h"
#include "runtime/Log.h"

namespace rt::host {

// The keys this host adds to the app's settings file, each a member with its compiled default.
// The template adds none: a key it does not know stays an error of the file.
struct HostSettings {};

std::shared_ptr<HostSettings> defaultSettings() { return std::make_shared<HostSettings>(); }

void addSettingsFields(SettingsReader&, HostSettings&, SettingsReader::Fields&) {
    // Add one handler per key, e.g. fields["ads"] = ... reading into s with the reader's checks.
}

std::vector<std::string> validateSettings(const HostSettings&) {
    // One line "settings: <key> ..." for each value out of its range.
    return {};
}

void openAhead(const ServiceOptions&) {
    // Slow start-up work installServices would wait on (opening the stores) may start here on a
    // thread of its own; doing nothing is right too.
}

std::unique_ptr<Services> installServices(const HostSettings&, const ServiceOptions& o) {
    // Files come from folders(), the device from device(), links from linkOpener() unless the app
    // hands its own; stores (SQLite), HTTP and the network notice are the portable ones.
    resetPlatform();
    auto& p = platform();
    p.files = std::make_shared<Files>(folders(o.applicationId, o.dataDir));
    p.stores = std::make_shared<Stores>(p.files->roots().app);
    p.http = std::make_shared<HttpClient>();
    p.links = o.links ? o.links : linkOpener();
    p.network = std::make_shared<NetworkMonitor>();
    p.pictureCodec = o.pictureCodec;
    if (p.pictureCodec) p.pictures = std::make_shared<PictureLoader>(*p.http, *p.pictureCodec);
    p.device = std::make_shared<Device>(device(o.applicationId));
    // The native services are the system's own bridges: AdService (interstitials and banners),
    // AdIdService (the advertising identifier and whether tracking is limited), RatingService (the
    // store's rating sheet) and NativeExtensions (the maker's plug-in calls), each answering later
    // on the loop's thread. The template has none and leaves them empty.
    log("[host] template: no native services");
    // Return what the bridges draw through or hold, kept until the platform is dropped.
    return std::make_unique<Services>();
}

}  // namespace rt::host
