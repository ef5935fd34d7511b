#include "host/desktop/DesktopServices.h"

#include "host/desktop/DesktopAdIdService.h"
#include "host/desktop/DesktopNativeExtension.h"
#include "host/desktop/DesktopAdService.h"
#include "host/desktop/DesktopRatingService.h"
#include "host/desktop/NativeOverlay.h"
#include "platform/Host.h"
#include "runtime/Log.h"

namespace rt {

namespace {
// Encodes with our own PNG writer; decoding needs the display backend.
class EncodeOnlyCodec : public PictureCodec {
public:
    std::optional<Picture> decode(const std::vector<uint8_t>&) override { return std::nullopt; }
};
// The overlay outlives the services, which draw through it.
struct DesktopHostServices : host::Services {
    NativeOverlay overlay;
};
}  // namespace

void installDesktopServices(const DesktopSettings& settings, const DesktopOptions& o) {
    resetPlatform();
    auto& p = platform();
    p.files = std::make_shared<Files>(host::folders(o.applicationId, o.dataDir));
    if (size_t n = p.files->removeStaleTemporaries())
        log("[services] files: removed " + std::to_string(n) + " temporary files left by an interrupted write");
    p.stores = std::make_shared<Stores>(p.files->roots().app);
    p.http = std::make_shared<HttpClient>();
    p.links = o.links ? o.links : host::linkOpener();
    p.network = std::make_shared<NetworkMonitor>();
    p.pictureCodec = o.pictureCodec ? o.pictureCodec : std::make_shared<EncodeOnlyCodec>();
    p.pictures = std::make_shared<PictureLoader>(*p.http, *p.pictureCodec);
    p.device = std::make_shared<Device>(host::device(o.applicationId));
    p.ads = std::make_shared<DesktopAdService>(settings.ads, *p.device, o.adPresenter);
    p.adId = std::make_shared<DesktopAdIdService>(*p.files, settings.limitAdTracking);
    auto rating = std::make_shared<DesktopRatingService>(settings.rating.supported, *p.stores, p.links,
                                                         o.ratingPresenter, o.applicationId);
    rating->setAppStoreId(o.appStoreId);
    p.rating = rating;
    p.extensions = std::make_shared<DesktopExtensions>(o.applicationId);
}

std::unique_ptr<host::Services> host::installServices(const HostSettings& settings, const ServiceOptions& options) {
    auto held = std::make_unique<DesktopHostServices>();
    DesktopOptions o;
    o.applicationId = options.applicationId;
    o.dataDir = options.dataDir;
    o.adPresenter = &held->overlay;
    o.ratingPresenter = &held->overlay;
    o.pictureCodec = options.pictureCodec;
    o.links = options.links;
    o.appStoreId = options.appStoreId;
    installDesktopServices(settings, o);
    return held;
}

}  // namespace rt
