#pragma once
#include <memory>

#include "platform/Display.h"
#include "platform/services/AdService.h"
#include "platform/services/RatingService.h"

namespace rt {

// The desktop's stand-ins for native views: drawn on top of the stage, above the app, as a phone's
// native ad and dialog views would be.
class DisplayAdPresenter : public AdPresenter {
public:
    explicit DisplayAdPresenter(std::shared_ptr<Stage> stage) : _stage(std::move(stage)) {}
    void showBanner(const PixelRect& rect, std::function<void()> onClick) override;
    void hideBanner() override;
    void showInterstitial(bool rewarded, std::function<void()> onClose, std::function<void()> onClick) override;

    // Instance names on the stage, for play scripts.
    static constexpr const char* BANNER = "testBanner_mc";
    static constexpr const char* INTERSTITIAL = "testInterstitial_mc";

private:
    std::shared_ptr<Stage> _stage;
    std::shared_ptr<Sprite> _banner, _interstitial;
};

class DisplayRatingPresenter : public RatingPresenter {
public:
    explicit DisplayRatingPresenter(std::shared_ptr<Stage> stage) : _stage(std::move(stage)) {}
    void showRatingDialog(const RatingDialogTexts& texts, std::function<void(RatingChoice)> onChoice) override;

    static constexpr const char* DIALOG = "ratingDialog_mc";

private:
    std::shared_ptr<Stage> _stage;
    std::shared_ptr<Sprite> _dialog;
};

}  // namespace rt
