#include "game/GameRoot.h"

#include "ads/AdMobAsV3.h"
#include "game/GameClips.h"
#include "game/GameServices.h"
#include "services/LeaveUi.h"
#include "runtime/Log.h"
#include "runtime/Value.h"

namespace game {

void GameRoot::startAds() {
    if (_services) adMob = _services->makeAdManager();
}

void GameRoot::endAdWait() {
    _adDismissed.remove();
    _adFailed.remove();
    _adPresented.remove();
}

ads::AdMobAsV3* GameRoot::adManager() const { return adMob.get(); }

std::shared_ptr<rt::PropertyHost> GameRoot::getHostProperty(std::string_view name) {
    if (name == "adMob" && adMob) return adMob;
    return MovieClip::getHostProperty(name);
}

bool GameRoot::adsSupported() const { return adMob && adMob->isSupported(); }

bool GameRoot::adBannerSupported() const { return adsSupported(); }

void GameRoot::setAdBannerVisibility(bool on) {
    if (adMob) adMob->setVisibility(on);
}

void GameRoot::waitForInterstitial(void (GameRoot::*then)()) {
    activateSound(false);
    preloaderActive = true;
    endAdWait();
    std::weak_ptr<GameRoot> w = weakSelf();
    auto shown = std::make_shared<bool>(false);
    auto end = [w, then](rt::Event&) {
        auto r = w.lock();
        if (!r) return;
        // Whichever comes first ends the wait; the other then finds no listener.
        r->endAdWait();
        r->preloaderActive = false;
        if (r->leaveui && r->leaveui->backgroundMode) {
            // Closed while the child is away (they followed the ad out): back in front, the resume
            // panel greets them as after any trip away, and its tap brings the sound back.
            r->leaveui->displayResumeUI();
        } else {
            r->activateSound(true);
        }
        ((*r).*then)();
    };
    _adDismissed = adMob->addEventListener(ads::AdMobAsV3::SCREEN_DISMISSED, end);
    _adPresented = adMob->addEventListener(ads::AdMobAsV3::SCREEN_PRESENTED, [shown](rt::Event&) { *shown = true; });
    // Once the ad is up only its closing ends the wait: a failure of the next preload (the limit
    // reached, no fill after the child tapped the ad's link) would start the level behind it.
    _adFailed = adMob->addEventListener(ads::AdMobAsV3::FAILED_LOAD, [shown, end](rt::Event& e) {
        if (!*shown) end(e);
    });
    // While the manager is not showing (the app is leaving) it would answer nothing: the game
    // goes on at once rather than wait for ever.
    if (!adMob->showAds) {
        rt::Event none(ads::AdMobAsV3::FAILED_LOAD);
        end(none);
        return;
    }
    adMob->showInterstitialAd(true);
}

void GameRoot::playGame() {
    rt::log("that button");
    if (adsSupported()) waitForInterstitial(&GameRoot::playHd);
    else playHd();
}

void GameRoot::playHd() {
    if (adsSupported() && _adDismissed.active()) {
        endAdWait();
        preloaderActive = false;
        activateSound(true);
    }
    gotoAndStop(rt::Value("game"));
}

bool GameRoot::replayWaitsForAd() {
    if (adsSupported() && countPlay % 3 == 0) {
        waitForInterstitial(&GameRoot::adMobClosed2);
        return true;
    }
    if (adsSupported() && countPlay % 5 == 0) adMob->setVisibility(false);
    return false;
}

void GameRoot::adMobClosed2() {
    initGame();
    if (auto p = panel()) p->showPage(GamePanel::BLANK);
    closeOverlay();
}

bool GameRoot::nextWaitsForAd() {
    if (adsSupported() && countPlay % 3 == 0) {
        waitForInterstitial(&GameRoot::adMobClosed);
        return true;
    }
    return false;
}

void GameRoot::adMobClosed() { initGame(); }

}  // namespace game
