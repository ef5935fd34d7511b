#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Files.h"
#include "platform/HttpClient.h"
#include "platform/KeyValueStore.h"
#include "platform/LinkOpener.h"
#include "platform/NetworkMonitor.h"
#include "platform/Picture.h"
#include "platform/native/NativeExtension.h"
#include "privacy/ConsentView.h"

namespace crosspromo {

// Pictures as the promotion client needs them: loads by address and decodes of bytes, each kept
// at no more than the box it is drawn in, every result later on the loop; the result of a closed
// id is never delivered.
class PromoPictures {
public:
    using Id = uint64_t;
    virtual ~PromoPictures() = default;
    virtual Id load(const std::string& url, rt::PictureFit fit, rt::PictureCallback done) = 0;
    virtual Id decode(std::vector<uint8_t> bytes, rt::PictureFit fit, rt::PictureCallback done) = 0;
    virtual void close(Id id) = 0;
};

// Device pixels a design unit covers at most on the screens the client is drawn on: pictures are
// kept at their drawn size in design units times this.
constexpr int PICTURE_PIXELS_PER_UNIT = 2;
inline rt::PictureFit drawnFit(double width, double height) {
    auto side = [](double v) { return v > 0 ? int(std::ceil(std::min(v, 4096.0) * PICTURE_PIXELS_PER_UNIT)) : 0; };
    return {side(width), side(height)};
}

// Over the platform's picture loader (which keeps its own size limits).
std::shared_ptr<PromoPictures> promoPicturesOn(std::shared_ptr<rt::PictureLoader> loader);

// What the promotion client needs from the app; set by the composition root before the game starts.
struct PromoEnv {
    std::string baseUrl;                              // the promotion server, ending in "/"
    std::shared_ptr<rt::Http> http;                   // none: every request fails
    std::shared_ptr<rt::Files> files;                 // none: no registry files, no cache
    std::shared_ptr<rt::Stores> stores;               // none: stores live in memory for the run
    std::shared_ptr<PromoPictures> pictures;          // none: no icons
    std::shared_ptr<rt::NetworkMonitor> network;      // none: no re-authentication on changes
    std::shared_ptr<rt::LinkOpener> links;            // none: store links are not opened
    std::shared_ptr<rt::NativeExtensions> extensions; // none: the plug-in cannot be created
    // The consent values and the advertising identifier; none: interest-based ads not allowed,
    // no identifier.
    std::shared_ptr<privacy::ConsentView> consent;
    // The largest answer the promotion server may send (lists of a thousand games stay well below);
    // a longer one fails like a request that got no answer.
    size_t answerBodyLimit = 1u << 20;
};

PromoEnv& promoEnv();
void setPromoEnv(PromoEnv env);

// Whether a cache or registry write was refused for a symbolic link in a shared folder; the first
// such refusal of a run is logged.
bool promoLinkRefused(const rt::FileResult& r);

// A named local store: the environment's, or one in memory for the run when it has none.
rt::KeyValueStore& promoStore(const std::string& name);

// GET and form POST through the configured client; without one the failure still arrives later.
rt::HttpRequestId promoGet(const std::string& url, rt::HttpCallback done);
rt::HttpRequestId promoPost(const std::string& url, const std::vector<std::pair<std::string, std::string>>& fields,
                            rt::HttpCallback done);

}  // namespace crosspromo
