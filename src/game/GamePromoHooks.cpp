/*
 * Links the cross-promotion client to the game's sound and ad banner. startPromotion registers the
 * listeners, and promotionTick then drives the client from the preloader's tick once consent is
 * known. A click on an offer silences the game and waits for the app to become active again.
 * KelVantorOutClick marks that silence, and whichever comes first, the return or the dismissal,
 * clears it.
 */
#include "crosspromo/KelVantor.h"
#include "game/GameClips.h"
#include "game/GameRoot.h"
#include "game/GameServices.h"
#include "game/MoreGamesButton.h"
#include "runtime/Log.h"

namespace game {

using crosspromo::KelVantor;

void GameRoot::startPromotion() {
    if (!_services) return;
    // Only the key is handed over: the client starts once consent is known.
    _services->startPromotion();
    std::weak_ptr<GameRoot> w = weakSelf();
    auto on = [w](void (GameRoot::*fn)(rt::Event&)) {
        return [w, fn](rt::Event& e) {
            if (auto r = w.lock()) ((*r).*fn)(e);
        };
    };
    auto& d = KelVantor::DISPACHER();
    // The old handles go first, so a repeated start does not leave two sets of handlers that each
    // react to one click.
    _kelClicked.remove(), _kelDismissed.remove(), _kelBanner.remove();
    _kelClicked = d.addEventListener(KelVantor::MOREAPPS_CLICKED, on(&GameRoot::kelMoreAppsClicked), false, 10);
    _kelDismissed = d.addEventListener(KelVantor::MOREAPPS_DISMISSED, on(&GameRoot::kelMoreAppsDismissed), false, 10);
    _kelBanner = d.addEventListener(KelVantor::BANNER_CLICKED, on(&GameRoot::kelBannerClicked), false, 10);
    KelVantorOutClick = false;
}

void GameRoot::promotionTick() {
    // The first call starts the client; later ones do nothing.
    if (_services) KelVantor::initByEvent();
}

void GameRoot::btnLinkHandler() {
    rt::log("btnLinkHandler called");
    setAdBannerVisibility(false);
    KelVantor::showMoreGamesApp(*this);
}

void GameRoot::kelMoreAppsClicked(rt::Event& e) {
    rt::log(" +[EVENT]:" + e.type);
    KelVantorOutClick = true;
    activateSound(false);
    // Drops a listener still waiting from an earlier click, so one return to the app is handled
    // once.
    _kelActivate.remove();
    std::weak_ptr<GameRoot> w = weakSelf();
    _kelActivate = rt::Runtime::instance().nativeApp().addEventListener(rt::Event::ACTIVATE, [w](rt::Event& a) {
        if (auto r = w.lock()) r->kelvantorOnActivate(a);
    });
}

void GameRoot::kelBannerClicked(rt::Event& e) { kelMoreAppsClicked(e); }

void GameRoot::kelvantorOnActivate(rt::Event&) {
    _kelActivate.remove();
    if (KelVantorOutClick) {
        // With the resume panel up, its tap brings the sound back.
        if (!resumePanelShown()) activateSound(true);
        KelVantorOutClick = false;
    }
}

void GameRoot::kelMoreAppsDismissed(rt::Event& e) {
    rt::log(" +[EVENT]:" + e.type);
    // A dismissal without a click before it leaves the sound as it was; the banner hidden by
    // btnLinkHandler comes back either way.
    if (KelVantorOutClick) {
        activateSound(true);
        KelVantorOutClick = false;
    }
    setAdBannerVisibility(true);
}

void MoreGamesButton::onTimelineAttached() {
    addFrameScript(1, [this] {
        // The script can run again when the clip re-enters frame 1, so the previous listener is
        // removed before the current button gets one.
        _press.remove();
        if (auto b = getChildByName("more_btn"))
            _press = b->addEventListener(rt::MouseEvent::MOUSE_DOWN, [this](rt::Event&) {
                signal(*this, GameSignal::Kind::MoreGames);
            });
    });
}

}  // namespace game
