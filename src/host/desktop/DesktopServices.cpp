#include "host/desktop/DesktopServices.h"

#include "host/desktop/DesktopAdIdService.h"
#include "host/desktop/DesktopNativeExtension.h"
#include "host/desktop/DesktopAdService.h"
#include "host/desktop/DesktopRatingService.h"
#include "host/desktop/NativeOverlay.h"
#include "platform/Host.h"
#include "runtime/Log.h"
#include "runtime/Reset.h"

#include <future>
#include <system_error>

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

// The stores of one app folder, being opened on a thread of their own, and what the opening logged.
struct Opened {
    std::shared_ptr<Stores> stores;
    std::vector<std::string> said;
};
struct StoresAhead {
    std::filesystem::path folder;
    std::future<Opened> opened;
};
StoresAhead& storesAhead() {
    static StoresAhead a;
    return a;
}

// The stores opened ahead for this folder (waiting for them), or opened now.
std::shared_ptr<Stores> storesFor(const std::filesystem::path& folder) {
    StoresAhead ahead = std::move(storesAhead());
    storesAhead() = StoresAhead{};
    if (ahead.opened.valid() && ahead.folder == folder) {
        Opened o = ahead.opened.get();
        for (auto& line : o.said) log(line);
        return o.stores;
    }
    return std::make_shared<Stores>(folder);
}
}  // namespace

void host::openAhead(const ServiceOptions& options) {
    std::filesystem::path folder = folders(options.applicationId, options.dataDir).app;
    try {
        // A first launch creates and syncs the file: milliseconds of waiting on the disk while
        // the clip library loads.
        storesAhead().opened = std::async(std::launch::async, [folder] {
            HeldLog held;
            Opened o;
            o.stores = std::make_shared<Stores>(folder);
            o.said = held.take();
            return o;
        });
        storesAhead().folder = folder;
        // Never left running past the end of the run, whether the services came or not.
        onReset("stores opened ahead", [] { storesAhead() = StoresAhead{}; });
    } catch (const std::system_error&) {
        // no thread to spare: installServices opens them
    }
}

void installDesktopServices(const DesktopSettings& settings, const DesktopOptions& o) {
    resetPlatform();
    auto& p = platform();
    p.files = std::make_shared<Files>(host::folders(o.applicationId, o.dataDir));
    if (size_t n = p.files->removeStaleTemporaries())
        log("[services] files: removed " + std::to_string(n) + " temporary files left by an interrupted write");
    p.stores = storesFor(p.files->roots().app);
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
