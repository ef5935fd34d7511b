// The web host's settings and its service installer: files and stores in the IndexedDB-backed
// folder, HTTP through fetch, links through window.open, the browser's device facts, no
// advertising identifier; the ad, rating and plug-in stand-ins are the desktop's, drawn in the page.
#include <cstdlib>

#include "backend/sdl/SdlPictureCodec.h"
#include "host/desktop/DesktopAdService.h"
#include "host/desktop/DesktopNativeExtension.h"
#include "host/desktop/DesktopRatingService.h"
#include "host/desktop/NativeOverlay.h"
#include "host/desktop/StandInSettings.h"
#include "host/web/WebHttp.h"
#include "host/web/WebPlatform.h"
#include "platform/Host.h"
#include "platform/Platform.h"
#include "runtime/Log.h"

#ifdef __EMSCRIPTEN__
extern "C" int web_online();
#endif

namespace rt::host {

// The web's keys of the settings file: "ads" and "rating", the stand-ins' as on the desktop. A
// browser has no advertising identifier to limit, so "limitAdTracking" is not one of them.
struct HostSettings {
    DesktopAdSettings ads;
    DesktopRatingSettings rating;
};

std::shared_ptr<HostSettings> defaultSettings() { return std::make_shared<HostSettings>(); }

void addSettingsFields(SettingsReader& rd, HostSettings& s, SettingsReader::Fields& fields) {
    addStandInFields(rd, s.ads, s.rating, fields);
}

std::vector<std::string> validateSettings(const HostSettings& s) { return validateStandIns(s.ads); }

namespace {
// The overlay outlives the services, which draw through it.
struct WebHostServices : Services {
    NativeOverlay overlay;
};
}  // namespace

// Without threads nothing is started early: installServices opens the stores.
void openAhead(const ServiceOptions&) {}

std::unique_ptr<Services> installServices(const HostSettings& settings, const ServiceOptions& o) {
    auto held = std::make_unique<WebHostServices>();
    resetPlatform();
    auto& p = platform();
    const FolderRoots roots = folders(o.applicationId, o.dataDir);
    p.files = std::make_shared<Files>(roots);
    if (size_t n = p.files->removeStaleTemporaries())
        log("[services] files: removed " + std::to_string(n) + " temporary files left by an interrupted write");
    web::Persistence::instance().watch(o.dataDir.empty() ? web::PERSISTED_FOLDER : o.dataDir);
    p.stores = std::make_shared<Stores>(p.files->roots().app);
    p.http = std::make_shared<web::WebHttp>(HttpOptions{}, pageOrigin());
    p.links = o.links ? o.links : linkOpener();
#ifdef __EMSCRIPTEN__
    // The browser's own word on the network: a change between offline and online is the notice.
    p.network = std::make_shared<NetworkMonitor>(5000, [] { return std::string(web_online() ? "online" : "offline"); });
#else
    p.network = std::make_shared<NetworkMonitor>();
#endif
    p.pictureCodec = o.pictureCodec ? o.pictureCodec : sdl::makePictureCodec();
    // A page has no threads: pictures are decoded on the loop.
    p.pictures = std::make_shared<PictureLoader>(*p.http, *p.pictureCodec, false);
    p.device = std::make_shared<Device>(device(o.applicationId));
    p.ads = std::make_shared<DesktopAdService>(settings.ads, *p.device, &held->overlay);
    p.adId = std::make_shared<web::NoAdIdService>();
    auto rating = std::make_shared<DesktopRatingService>(settings.rating.supported, *p.stores, p.links,
                                                         &held->overlay, o.applicationId);
    rating->setAppStoreId(o.appStoreId);
    p.rating = rating;
    p.extensions = std::make_shared<DesktopExtensions>(o.applicationId);
    return held;
}

}  // namespace rt::host
