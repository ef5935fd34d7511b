#include "host/web/WebServices.h"

#include "host/desktop/DesktopNativeExtension.h"
#include "host/web/WebHttp.h"
#include "backend/sdl/SdlPictureCodec.h"
#include "host/web/WebPlatform.h"
#include "runtime/Log.h"

#ifdef __EMSCRIPTEN__
#include <cstdlib>
extern "C" char* web_page_origin();
extern "C" int web_online();
#endif

namespace rt::web {

void installWebServices(const Settings& settings, const DesktopOptions& o) {
    resetPlatform();
    auto& p = platform();
    p.settings = settings;
    const std::string dataDir = o.dataDir.empty() ? "/persist" : o.dataDir;
    p.files = std::make_shared<Files>(FolderRoots::under(dataDir));
    if (size_t n = p.files->removeStaleTemporaries())
        log("[services] files: removed " + std::to_string(n) + " temporary files left by an interrupted write");
    Persistence::instance().watch(dataDir);
    p.stores = std::make_shared<Stores>(p.files->roots().app);
    std::string origin;
#ifdef __EMSCRIPTEN__
    char* s = web_page_origin();
    origin = s ? s : "";
    std::free(s);
#endif
    p.http = std::make_shared<WebHttp>(HttpOptions{}, origin);
    p.links = o.links ? o.links : std::make_shared<WindowLinkOpener>();
#ifdef __EMSCRIPTEN__
    // The browser's own word on the network: a change between offline and online is the notice.
    p.network = std::make_shared<NetworkMonitor>(5000, [] { return std::string(web_online() ? "online" : "offline"); });
#else
    p.network = std::make_shared<NetworkMonitor>();
#endif
    p.pictureCodec = o.pictureCodec ? o.pictureCodec : rt::sdl::makePictureCodec();
    // A page has no threads: pictures are decoded on the loop.
    p.pictures = std::make_shared<PictureLoader>(*p.http, *p.pictureCodec, false);
    p.device = std::make_shared<Device>(browserDevice(o.applicationId));
    p.ads = std::make_shared<DesktopAdService>(settings.ads, *p.device, o.adPresenter);
    p.adId = std::make_shared<NoAdIdService>();
    auto rating = std::make_shared<DesktopRatingService>(settings.rating.supported, *p.stores, p.links,
                                                         o.ratingPresenter, o.applicationId);
    rating->setAppStoreId(o.appStoreId);
    p.rating = rating;
    p.extensions = std::make_shared<DesktopExtensions>(o.applicationId);
}

}  // namespace rt::web
