// Interstitials, the loading cover with its fades, and rewarded ads.
#include <cmath>
#include <stdexcept>

#include "ads/AdMobAsV3.h"
#include "runtime/ClipLibrary.h"
#include "runtime/Log.h"
#include "runtime/MovieClip.h"
#include "runtime/TextField.h"
#include "runtime/Value.h"

namespace ads {

namespace {
void say(const std::string& message) { rt::log("[AdMob] " + message); }

constexpr const char* NOT_READY = "interstitial not ready or loadinterstitial was set autodisplay to true";
// Multiplied by the stage's frame rate in countdownTick: at 30 frames a second the cover waits 90
// frames.
constexpr double COUNTDOWN_SECONDS = 3;
}  // namespace

// Runs fn once after ms milliseconds, unless the manager has been destroyed by then. The
// destructor resets _alive, which expires the weak pointer; callers can therefore capture this in
// fn without a check of their own.
void AdMobAsV3::after(double ms, std::function<void()> fn) {
    std::weak_ptr<bool> alive = _alive;
    rt::Runtime::instance().setTimeout(
        [alive, fn = std::move(fn)] {
            if (!alive.expired()) fn();
        },
        ms);
}

// ---------------------------------------------------------------- loading

bool AdMobAsV3::requestInterstitialLoad() {
    // The interstitial exists only once start has created it, so a load asked for before consent
    // is known returns false and the caller reports FAILED_LOAD.
    if (!_interstitial) return false;
    return _interstitial->load(buildRequest());
}

// These arguments select the preload branch: a load request with no timer, no show and no change
// to the show count.
void AdMobAsV3::requestPreload() { loadInterstitialAd(false, 0, true); }

// Works in three ways. A preload just requests the ad; without autoDisplay a timer polls until the
// ad can be shown or the wait runs out; with autoDisplay the load is requested and counted at
// once, with no timer.
void AdMobAsV3::loadInterstitialAd(bool autoDisplay, int maxDelaySecond, bool preload) {
    // Returns without an event, so a caller that waits for FAILED_LOAD gets nothing while showAds
    // is false.
    if (!showAds) return;
    if (!isSupported() || !_env.service->interstitialsSupported()) {
        say("Interstitials Ad not supported");
        dispatch(FAILED_LOAD);
        return;
    }
    // The limit is tested on loading, not on showing. With a maximum of 8, a count of 7 still
    // loads and a count of 8 is refused.
    if (interstialShowedUp >= interstialShowedUpMax) {
        say("reached Maximum Interstitial Limit");
        dispatch(FAILED_LOAD);
        return;
    }
    if (!autoDisplay && preload) {
        if (!requestInterstitialLoad()) dispatch(FAILED_LOAD);
        return;
    }
    if (!autoDisplay) {
        if (isInterstitialReady()) {
            say("interstitial ready");
            // An ad that is already loaded is shown by the single tick after three seconds,
            // through the same handler as the polling case.
            replaceTimer(rt::Timer::create(3000, 1));
        } else {
            // The old timer goes before the load is tried, so a refused load leaves no earlier
            // wait running.
            clearTimer();
            if (!requestInterstitialLoad()) {
                dispatch(FAILED_LOAD);
                return;
            }
            // Polls once a second: a maxDelaySecond of 10 gives ten tries. Zero means no limit,
            // and a negative value is raised to zero.
            replaceTimer(rt::Timer::create(1000, std::max(maxDelaySecond, 0)));
        }
        std::weak_ptr<bool> alive = _alive;
        _timerTick = _timer->addEventListener(rt::TimerEvent::TIMER, [this, alive](rt::Event&) {
            if (!alive.expired()) timerHandlerEndShowInterstitial();
        });
        // Reached when the ticks run out with no ad shown; a tick that shows the ad removes this
        // listener through clearTimer first.
        _timerComplete = _timer->addEventListener(rt::TimerEvent::TIMER_COMPLETE, [this, alive](rt::Event&) {
            if (!alive.expired()) timerHandlerEndShowInterstitialStopped();
        });
        _timer->start();
        return;
    }
    if (!requestInterstitialLoad()) {
        dispatch(FAILED_LOAD);
        return;
    }
    ++interstialShowedUp;
}

bool AdMobAsV3::isInterstitialReady() {
    if (!showAds) return false;
    bool ready = _interstitial && _interstitial->isLoaded();
    say(ready ? "pending interstitial ready!" : "pending interstitial not ready!");
    return ready;
}

// One poll of the wait that loadInterstitialAd started. It shows a loaded ad without the cover,
// lengthens the wait while the app is in the background, and otherwise just logs and lets the
// timer go on.
void AdMobAsV3::timerHandlerEndShowInterstitial() {
    if (_interstitial && _interstitial->isLoaded() && showAds) {
        // Clearing comes before showing, so the completion handler cannot report a failure for a
        // wait that has ended in a show.
        clearTimer();
        showInterstitialAd(false);
        say("timer interstitial stopped");
    } else if (!showAds && deactivateMode) {
        say("timer is extended");
        // One more tick, so that ticks in the background do not count; unlimited stays unlimited.
        if (_timer && _timer->repeatCount > 0) {
            // A count of 5 with three background ticks becomes 8. This keeps the timer running
            // until onActivate, which ends the wait with its own events.
            _timer->repeatCount += 1;
            if (!_timer->running()) _timer->start();
        }
    } else {
        say("timer interstitial not ready");
    }
}

// The wait ran out. The slot is emptied before the events go out, so a listener may start a new
// load and its timer is left alone.
void AdMobAsV3::timerHandlerEndShowInterstitialStopped() {
    clearTimer();
    dispatch(FAILED_LOAD);
    dispatch(TIMER_ENDED);
    say("Timer interstitial ended");
}

// ---------------------------------------------------------------- showing

bool AdMobAsV3::showLoadedInterstitial() {
    // Besides a loaded ad, this needs more than ACTIVATE_TIME_DELAY milliseconds since the app
    // last became active, so an ad cannot appear right after a return to the app.
    if (!_interstitial || !_interstitial->isLoaded() || !showAds || !timeSinceActivationOver(ACTIVATE_TIME_DELAY))
        return false;
    // A show the service refuses counts as nothing shown, so the caller is released.
    if (!_interstitial->show()) return false;
    ++interstialShowedUp;
    return true;
}

// Shows at once, or puts up the cover and leaves the show to countdownTick. With the cover,
// whether an ad is loaded is looked at when the countdown ends, which gives a late ad time to
// arrive.
void AdMobAsV3::showInterstitialAd(bool withCover) {
    if (!showAds) return;
    if (!isSupported() || !_env.service->interstitialsSupported()) {
        say("Interstitials not supported");
        dispatch(FAILED_LOAD);
        return;
    }
    say("pending interstitial showed!");
    // The banner goes first, and DESTROY_BANNER is sent even if the interstitial then fails to
    // show.
    destroyAd();
    if (withCover) {
        placeCover();
        return;
    }
    if (!showLoadedInterstitial()) {
        say(NOT_READY);
        dispatch(FAILED_LOAD);
    }
}

// ---------------------------------------------------------------- the loading cover

bool AdMobAsV3::coverOnRoot() const { return _cover && _cover->parentRaw() && _cover->parentRaw() == rootRaw(); }

// Ends the countdown and drops the cover. When coverOnRoot is true the root is still alive, so the
// locked pointer can be used without a test.
void AdMobAsV3::takeCoverOff() {
    endCountdown();
    if (coverOnRoot()) _root.lock()->removeChild(_cover);
    _cover.reset();
}

void AdMobAsV3::endCountdown() { _countdown.remove(); }

void AdMobAsV3::placeCover() {
    // A cover still up from an earlier show goes; its countdown ends with it.
    takeCoverOff();
    try {
        _cover = _env.makeCover ? _env.makeCover() : rt::ClipLibrary::instance().create("Loading");
        // Turning a null cover into an exception sends a missing cover and a failing factory down
        // the same path.
        if (!_cover) throw std::runtime_error("no cover");
    } catch (...) {
        say("showLoadingCallBack error");
        try {
            // With no cover on the root, this sends the two failure events and starts no fade.
            coverFailurePath();
        } catch (...) {
            say("showLoadingCallBack error sublevel");
        }
        return;
    }
    _cover->x = 0;
    _cover->y = 0;
    // Measured in the cover's own coordinates, so its present scale does not count. A cover 640
    // wide on a root 1280 wide gets scaleX 2; an empty one keeps its scale, which avoids a
    // division by zero.
    rt::Rect b = _cover->getBounds(_cover.get());
    if (b.width > 0 && b.height > 0) {
        _cover->scaleX = _width / b.width;
        _cover->scaleY = _height / b.height;
    }
    _cover->name = COVER_NAME;
    auto root = _root.lock();
    if (!root) return;
    root->addChild(_cover);
    _frameLoaded = 0;
    _percentage = 0;
    std::weak_ptr<bool> alive = _alive;
    _countdown = _cover->addEventListener(rt::Event::ENTER_FRAME, [this, alive](rt::Event&) {
        if (!alive.expired()) countdownTick();
    });
}

// Runs once per frame while the cover is up, fills the bar, and tries the show when it is full. A
// successful show leaves the cover in place until onInterstitialClosed fades it; a failed one goes
// to coverFailurePath.
void AdMobAsV3::countdownTick() {
    // Taken off the root by someone else: the countdown ends with it and reports nothing.
    if (!coverOnRoot()) {
        endCountdown();
        return;
    }
    bool failed = false;
    try {
        double framesToCount = rt::Runtime::instance().stage()->frameRate * COUNTDOWN_SECONDS;
        // Frames in the background are not counted, so the bar stands still until the app returns.
        if (!deactivateMode) _frameLoaded += 1;
        // At 30 frames a second, frame 45 of 90 gives 0.5. A frame rate of zero gives 1, which
        // ends the countdown on this tick instead of dividing by zero.
        _percentage = framesToCount > 0 ? _frameLoaded / framesToCount : 1;
        if (auto* c = dynamic_cast<rt::DisplayObjectContainer*>(_cover.get()))
            if (auto bar = c->child<rt::DisplayObjectContainer>("progress_bar"))
                if (auto fill = bar->getChildByName("bar")) fill->scaleX = std::min(_percentage, 1.0);
        // Frame 89 of 90 rounds down to 98 and waits; frame 90 gives 100 and goes on.
        if (std::floor(_percentage * 100) < 100) return;
        endCountdown();
        if (!_interstitial) throw std::runtime_error("the interstitial does not exist yet");
        if (showLoadedInterstitial()) return;
    } catch (...) {
        say("showLoadingCallBack error");
        endCountdown();
        failed = true;
    }
    // The failure path has its own try because it calls event listeners; what they throw ends here
    // and does not reach the frame event.
    try {
        coverFailurePath();
    } catch (...) {
        if (failed) say("showLoadingCallBack error sublevel");
        else say("showLoadingCallBack error");
    }
}

// Releases the caller with both events, then fades the cover out. Callers of the cover mode rely
// on these events to learn that no ad will come.
void AdMobAsV3::coverFailurePath() {
    say(NOT_READY);
    dispatch(FAILED_LOAD);
    dispatch(TIMER_ENDED);
    // Tested after the events, since a listener may have removed the cover.
    if (!coverOnRoot()) return;
    rt::DisplayPtr cover = _cover;
    after(_transitionStartDelay, [this, cover] {
        // The cover may have been replaced during the delay. Comparing it with the captured one
        // keeps an old fade from closing a newer cover; the same test is repeated when the fade
        // ends.
        if (_cover != cover || !coverOnRoot()) return;
        fadeOut(cover, [this, cover] {
            if (_cover == cover) closeMcLoading();
        });
    });
}

// Fades obj from opaque to transparent and then calls done. _transitionDelay is in seconds and is
// turned into milliseconds here (0.5 gives 500), while _transitionStartDelay goes to after as
// milliseconds unchanged.
void AdMobAsV3::fadeOut(const rt::DisplayPtr& obj, std::function<void()> done) {
    auto tween = rt::Tween::create(obj, "alpha", rt::Easing::Linear, 1, 0, _transitionDelay * 1000);
    std::weak_ptr<bool> alive = _alive;
    tween->addEventListener(rt::Tween::MOTION_FINISH, [alive, done = std::move(done)](rt::Event&) {
        if (!alive.expired() && done) done();
    });
}

// Removes the cover now and fades the black rectangle after one more delay. Without an earlier ad
// there is no rectangle, and fadeTransitionRec just logs that.
void AdMobAsV3::closeMcLoading() {
    say("closeMcLoading called");
    try {
        after(_transitionStartDelay, [this] { fadeTransitionRec(); });
    } catch (...) {
        say("error closeMcLoading");
    }
    takeCoverOff();
}

void AdMobAsV3::fadeTransitionRec() {
    // The local copy ties the fade to this rectangle: if another ad opens meanwhile and replaces
    // _transitionRec, the new one is not removed.
    auto rec = _transitionRec;
    if (!rec) {
        say("transitionRec doesnt exist");
        return;
    }
    fadeOut(rec, [this, rec] {
        if (rec->parentRaw() && rec->parentRaw() == rootRaw()) _root.lock()->removeChild(rec);
        else say("transitionRec doesnt exist");
    });
}

// ---------------------------------------------------------------- interstitial events

void AdMobAsV3::onInterstitialError(int code) {
    say("ERROR receiving Interstitial Ad, error code: '" + std::to_string(code) + "'");
    dispatch(FAILED_LOAD);
    // A cover still waiting for this ad is removed at once, without a fade, and its countdown
    // stops with it.
    if (coverOnRoot()) takeCoverOff();
}

void AdMobAsV3::onInterstitialOpened() {
    say("Interstitial Opened");
    // While this is set, onConsentChange leaves the interstitial alone, so the closing event still
    // arrives.
    _interstitialOpen = true;
    dispatch(SCREEN_PRESENTED);
    say("Adding black transition scene");
    auto root = _root.lock();
    if (!root) return;
    double w = _width, h = _height;
    // A stage is covered by its stage size and any other root by its current width and height,
    // read now and not taken from the constructor's values.
    if (auto* stage = dynamic_cast<rt::Stage*>(root.get())) w = stage->stageWidth, h = stage->stageHeight;
    else w = root->width(), h = root->height();
    _transitionRec = std::make_shared<rt::Shape>();
    _transitionRec->name = "transitionRec";
    _transitionRec->graphics.beginFill(0x000000);
    _transitionRec->graphics.drawRect(0, 0, w, h);
    root->addChild(_transitionRec);
    if (!coverOnRoot()) return;
    if (auto* c = dynamic_cast<rt::DisplayObjectContainer*>(_cover.get()))
        for (const auto& child : c->children()) {
            auto* clip = dynamic_cast<rt::MovieClip*>(child.get());
            // Texts and clips of more than one frame are hidden, which leaves the still parts of
            // the cover for the fade after the ad. A clip with a single frame stays visible.
            if (dynamic_cast<rt::TextField*>(child.get()) || (clip && clip->totalFrames() > 1)) child->visible = false;
        }
}

void AdMobAsV3::onInterstitialClosed() {
    say("Interstitial Closed.");
    _interstitialOpen = false;
    dispatch(SCREEN_DISMISSED);
    if (_preloadInterstitial) {
        // onDeactivate may have lowered showAds while the ad was up, and loadInterstitialAd would
        // then return without loading.
        showAds = true;
        say("preloading next interstitial");
        requestPreload();
    }
    if (coverOnRoot()) {
        rt::DisplayPtr cover = _cover;
        // With a cover the order is delay, cover fade, delay, rectangle fade. Without one, the
        // rectangle fades after a single delay.
        after(_transitionStartDelay, [this, cover] {
            rt::log("start tweening");
            fadeOut(cover, [this, cover] {
                if (_cover == cover) closeMcLoading();
            });
        });
    } else {
        after(_transitionStartDelay, [this] { fadeTransitionRec(); });
    }
}

void AdMobAsV3::onInterstitialLeft() {
    say("Leave Application.");
    dispatch(LEAVE_APPLICATION);
    if (_preloadInterstitial) {
        say("preloading next interstitial");
        requestPreload();
    }
}

// ---------------------------------------------------------------- rewarded ads

void AdMobAsV3::requestRewardedLoad() {
    if (!_rewarded) return;
    // A refusal is reported here at once; a load that fails later is reported by the error
    // handler.
    if (!_rewarded->load(_rewardedUnit, buildRequest())) dispatch(FAILED_LOAD);
}

void AdMobAsV3::showRewardAd() {
    if (!showAds) return;
    if (!isSupported() || !_env.service->rewardedSupported()) {
        say("Reward Ad not supported");
        dispatch(FAILED_LOAD);
        return;
    }
    // The rewarded ad has its own delay after activation and does not touch the interstitial
    // count. A show that the service refuses falls through to FAILED_LOAD.
    if (_rewarded && _rewarded->isLoaded() && showAds && timeSinceActivationOver(ACTIVATE_TIME_DELAY_REWARD)) {
        say("Show Reward Ad");
        if (_rewarded->show()) return;
    }
    dispatch(FAILED_LOAD);
    say("The rewarded video is not yet preloaded!");
}

// Connects the ad's callbacks to events. Opening and starting clear _rewardReceived, the reward
// sets it and closing leaves it, so didReceiveReward can still be read after the ad has closed.
void AdMobAsV3::wireRewarded() {
    std::weak_ptr<bool> alive = _alive;
    auto live = [alive] { return !alive.expired(); };
    auto& ev = _rewarded->events;
    ev.loaded = [live] {
        if (live()) say("Reward Received");
    };
    ev.error = [this, live](int code) {
        if (!live()) return;
        say("ERROR receiving Reward Ad, error code: '" + std::to_string(code) + "'");
        dispatch(FAILED_LOAD);
    };
    ev.opened = [this, live] {
        if (!live()) return;
        say("Reward Opened");
        dispatch(REWARDED_OPENED);
        _rewardReceived = false;
    };
    ev.videoStarted = [this, live] {
        if (!live()) return;
        say("Reward video started.");
        dispatch(REWARDED_STARTED);
        _rewardReceived = false;
    };
    ev.reward = [this, live](double amount, const std::string& type) {
        if (!live()) return;
        say("Reward amount " + rt::numberToText(amount) + " won for type " + type);
        dispatch(REWARDED_REWARDED);
        // Set after the dispatch, so a REWARDED_REWARDED listener should rely on the event itself
        // and not on didReceiveReward.
        _rewardReceived = true;
    };
    ev.closed = [this, live] {
        if (!live()) return;
        say("Rewarded video closed.");
        dispatch(REWARDED_CLOSED);
        // Lifts the block that onDeactivate may have set during the video, so later show calls are
        // not turned away; the reload below does not depend on it.
        showAds = true;
        say("Preloading next reward");
        requestRewardedLoad();
    };
    ev.leftApplication = [this, live] {
        if (!live()) return;
        say("Leave Application.");
        dispatch(LEAVE_APPLICATION);
        say("preloading next reward");
        requestRewardedLoad();
    };
}

}  // namespace ads
