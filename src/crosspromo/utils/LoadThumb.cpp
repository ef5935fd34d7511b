/*
 * Fetches a banner picture, turns its pixels into a bitmap and adds that to the caller's layer.
 * The work after the request runs in a callback, which first checks that the layer and thumb still
 * exist.
 */
#include "crosspromo/utils/LoadThumb.h"

#include "crosspromo/KelVantor.h"
#include "crosspromo/PromoEnv.h"
#include "crosspromo/construct/Frame1.h"
#include "crosspromo/utils/Path.h"
#include "runtime/Log.h"

namespace crosspromo {

std::shared_ptr<rt::Bitmap> pictureBitmap(const rt::Picture& p) {
    auto d = std::make_shared<rt::BitmapData>(p.width, p.height);
    for (size_t i = 0, n = size_t(p.width) * size_t(p.height); i < n; ++i) {
        const uint8_t* c = &p.rgba[i * 4];
        // Packs RGBA bytes into one ARGB word: 10 20 30 FF in hex becomes 0xFF102030.
        d->pixels[i] = uint32_t(c[3]) << 24 | uint32_t(c[0]) << 16 | uint32_t(c[1]) << 8 | uint32_t(c[2]);
    }
    auto b = std::make_shared<rt::Bitmap>(d);
    b->smoothing = true;
    return b;
}

void LoadThumb::load(const std::string& url, const std::shared_ptr<rt::DisplayObjectContainer>& layer,
                     bool background, bool horizontal, double size, const std::shared_ptr<Frame1>& thumb) {
    auto& pics = promoEnv().pictures;
    if (!pics) return;
    if (!Path::isPictureAddress(url)) {
        rt::log("Error: refused picture address " + url);
        return;
    }
    // Weak pointers keep a pending download from holding a closed banner in memory. hasThumb tells
    // a thumb that has since died, which ends the callback, from a call that never had one.
    std::weak_ptr<rt::DisplayObjectContainer> wl = layer;
    std::weak_ptr<Frame1> wt = thumb;
    bool hasThumb = thumb != nullptr;
    double w = background ? (horizontal ? 780 : 300) : size, h = background ? (horizontal ? 300 : 780) : size;
    // A thumb of no size yet gets one at most as large as the design box's thumb area.
    if (w <= 0 || h <= 0) w = h = UNSIZED_THUMB;
    pics->load(url, drawnFit(w, h), [wl, wt, hasThumb, background, horizontal, size](const rt::PictureResult& r) {
        if (!r.ok || !r.picture.valid()) {
            rt::log("Error: " + (r.error.empty() ? std::string("not a picture") : r.error));
            return;
        }
        auto l = wl.lock();
        if (!l) return;
        auto t = wt.lock();
        if (hasThumb && !t) return;
        if (t) KelVantor::iconLoadedUpdBanner(t);
        auto bmp = pictureBitmap(r.picture);
        double w = background ? (horizontal ? 780 : 300) : size, h = background ? (horizontal ? 300 : 780) : size;
        bmp->setWidth(w);
        bmp->setHeight(h);
        l->addChild(bmp);
    });
}

}  // namespace crosspromo
