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

namespace rt {

class NativeOverlay : public rt::AdPresenter, public rt::RatingPresenter {
public:
    NativeOverlay();
    ~NativeOverlay() override;

    void showBanner(const rt::PixelRect& rect, std::function<void()> onClick) override;
    void hideBanner() override;
    void showInterstitial(bool rewarded, std::function<void()> onClose, std::function<void()> onClick) override;
    void showRatingDialog(const rt::RatingDialogTexts& texts, std::function<void(rt::RatingChoice)> onChoice) override;
    void closeRatingDialog() override;

    const std::shared_ptr<rt::Sprite>& layer() const { return _layer; }

private:
    // Ahead of every key listener of the app: a full-screen ad owns the keys while it is up.
    static constexpr int KEY_PRIORITY = 1000;

    // Puts the layer on the current stage, above everything else.
    void raise();
    static void placeOnTop(rt::Stage& stage, rt::Sprite& layer);
    void replace(const char* name, const rt::DisplayPtr& content);
    // Keeps the layer above whatever the app adds to this stage, from the moment it is added.
    void watchStage(rt::Stage& stage);

    std::shared_ptr<rt::Sprite> _layer;
    rt::Stage* _watched = nullptr;
    rt::ListenerHandle _stageAdded, _adKeys;
};

}  // namespace rt
