#pragma once
// The desktop's stand-in for what the phone's native services draw over the app: test ad banners,
// full-screen test ads and the rating dialog. Drawn on the stage, on top of everything, so the
// window and the headless driver (and play scripts) see and tap them the same way:
//   nativeOverlay.banner
//   nativeOverlay.interstitial.close / .visit
//   nativeOverlay.rating.rate / .later / .never
#include <memory>

#include "runtime/Display.h"
#include "platform/native/AdService.h"
#include "platform/native/RatingService.h"
#include "host/desktop/DesktopAdService.h"
#include "host/desktop/DesktopRatingService.h"

namespace app {

class NativeOverlay : public rt::AdPresenter, public rt::RatingPresenter {
public:
    NativeOverlay();
    ~NativeOverlay() override;

    void showBanner(const rt::PixelRect& rect, std::function<void()> onClick) override;
    void hideBanner() override;
    void showInterstitial(bool rewarded, std::function<void()> onClose, std::function<void()> onClick) override;
    void showRatingDialog(const rt::RatingDialogTexts& texts, std::function<void(rt::RatingChoice)> onChoice) override;

    const std::shared_ptr<rt::Sprite>& layer() const { return _layer; }

private:
    // Puts the layer on the current stage, above everything else.
    void raise();
    void replace(const char* name, const rt::DisplayPtr& content);

    std::shared_ptr<rt::Sprite> _layer;
};

}  // namespace app
