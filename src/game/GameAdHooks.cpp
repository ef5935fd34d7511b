#include "game/GameRoot.h"

#include "ads/AdMobAsV3.h"
#include "game/GameClips.h"
#include "game/GameServices.h"
#include "runtime/Log.h"
#include "runtime/Value.h"

namespace game {

void GameRoot::startAds() {
    if (_services) adMob = _services->makeAdManager();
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
    _adDismissed.remove();
    _adFailed.remove();
    std::weak_ptr<GameRoot> w = weakSelf();
    auto end = [w, then](rt::Event&) {
        auto r = w.lock();
        if (!r) return;
        // Whichever comes first ends the wait; the other then finds no listener.
        r->_adDismissed.remove();
        r->_adFailed.remove();
        r->preloaderActive = false;
        r->activateSound(true);
        ((*r).*then)();
    };
    _adDismissed = adMob->addEventListener(ads::AdMobAsV3::SCREEN_DISMISSED, end);
    _adFailed = adMob->addEventListener(ads::AdMobAsV3::FAILED_LOAD, end);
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
        _adDismissed.remove();
        _adFailed.remove();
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
