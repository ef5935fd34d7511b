/*
 * Holds the process's one set of platform services and fills or empties it in dependency order.
 * installDesktopServices() clears the old set and then builds each service after the ones it is
 * handed; resetPlatform() releases them with the dependants first. Both work on the same static
 * slot that platform() returns.
 */
#include "platform/services/Platform.h"

namespace rt {

namespace {
PlatformServices& slot() {
    static PlatformServices p;
    return p;
}

// Encodes with our own PNG writer; decoding needs the display backend.
class EncodeOnlyCodec : public PictureCodec {
public:
    std::optional<Picture> decode(const std::vector<uint8_t>&) override { return std::nullopt; }
};
}  // namespace

PlatformServices& platform() { return slot(); }

void resetPlatform() {
    auto& p = slot();
    // Users of the stores and files go first.
    p.rating.reset();
    // reset() drops the platform's own share, so a service that somebody else still holds lives
    // on.
    p.ads.reset();
    p.adId.reset();
    p.extensions.reset();
    // The loader was built on http and pictureCodec, so it goes before both.
    p.pictures.reset();
    p.pictureCodec.reset();
    p.network.reset();
    p.http.reset();
    p.links.reset();
    p.stores.reset();
    p.files.reset();
    p.device.reset();
    p.settings = Settings::defaults();
}

void installDesktopServices(const Settings& settings, const DesktopOptions& o) {
    // Clearing first keeps the teardown order; plain assignment would replace files while the old
    // identifier service still refers to them.
    resetPlatform();
    auto& p = slot();
    p.settings = settings;
    p.files = std::make_shared<Files>(o.dataDir.empty() ? FolderRoots::system(settings.applicationId)
                                                         : FolderRoots::under(o.dataDir));
    p.stores = std::make_shared<Stores>(p.files->roots().app);
    p.http = std::make_shared<HttpClient>();
    p.links = std::make_shared<XdgLinkOpener>();
    p.network = std::make_shared<NetworkMonitor>();
    p.pictureCodec = o.pictureCodec ? o.pictureCodec : std::make_shared<EncodeOnlyCodec>();
    p.pictures = std::make_shared<PictureLoader>(*p.http, *p.pictureCodec);
    p.device = std::make_shared<Device>(Device::fromSystem(settings.applicationId));
    p.ads = std::make_shared<DesktopAdService>(settings.ads, *p.device, o.adPresenter);
    p.adId = std::make_shared<DesktopAdIdService>(*p.files, settings.limitAdTracking);
    p.rating = std::make_shared<DesktopRatingService>(settings.rating.supported, *p.stores, *p.links,
                                                      o.ratingPresenter, settings.applicationId);
    p.extensions = std::make_shared<DesktopExtensions>(settings.applicationId);
}

}  // namespace rt
