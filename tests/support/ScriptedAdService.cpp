/*
 * Turns a test's scripted answers into ad events that reach the app through the loop. A load
 * records its request and passes the object's answer to startLoad(), which refuses, posts a loaded
 * or error event, or leaves the load waiting for the test to call answerLoaded() or answerError().
 * Events go through later(), so handlers run after the triggering call has returned. The create
 * functions hand the app an object that the service also keeps, which lets a test reach it.
 */
#include "support/ScriptedAdService.h"

namespace rt {

namespace {

// Posts f(object) to the loop; dropped if the object is gone by then.
template <class T, class F>
void later(const std::shared_ptr<T>& self, F f) {
    // A weak pointer keeps a queued event from extending the object's life; lock() then holds the
    // object for as long as f runs, even if the handler drops the last other reference.
    std::weak_ptr<T> w = self;
    postToLoop([w, f]() {
        if (auto s = w.lock()) f(*s);
    });
}

// Wait, Fill and Fail all return true, since a load that fails later was still accepted;
// RefuseAtOnce returns false and posts no event.
template <class T>
bool startLoad(T& ad, const ScriptedAdService::Answer& a) {
    using A = ScriptedAdService::Answer;
    if (a.kind == A::RefuseAtOnce) return false;
    if (a.kind == A::Fill) ad.answerLoaded();
    else if (a.kind == A::Fail) ad.answerError(a.code);
    return true;
}

}  // namespace

// ---- interstitial ----

bool ScriptedAdService::Interstitial::load(const AdRequest& request) {
    requests.push_back(request);
    return startLoad(*this, answer);
}

bool ScriptedAdService::Interstitial::show() {
    if (!loaded) return false;
    // One load pays for one show: a second show() returns false until another loaded event has
    // run.
    loaded = false;
    ++shows;
    if (openOnShow) fireOpened();
    return true;
}

void ScriptedAdService::Interstitial::answerLoaded() {
    later(shared_from_this(), [](Interstitial& s) {
        // Set when the event runs and not when it is posted, so after a first load() with a Fill
        // answer isLoaded() is still false until the loop gets here.
        s.loaded = true;
        if (s.events.loaded) s.events.loaded();
    });
}
void ScriptedAdService::Interstitial::answerError(int code) {
    later(shared_from_this(), [code](Interstitial& s) { if (s.events.error) s.events.error(code); });
}
void ScriptedAdService::Interstitial::fireOpened() {
    later(shared_from_this(), [](Interstitial& s) { if (s.events.opened) s.events.opened(); });
}
void ScriptedAdService::Interstitial::fireClosed() {
    later(shared_from_this(), [](Interstitial& s) { if (s.events.closed) s.events.closed(); });
}
void ScriptedAdService::Interstitial::fireLeftApplication() {
    later(shared_from_this(), [](Interstitial& s) { if (s.events.leftApplication) s.events.leftApplication(); });
}

// ---- rewarded ----

bool ScriptedAdService::Rewarded::load(const std::string& unit, const AdRequest& request) {
    units.push_back(unit);
    requests.push_back(request);
    return startLoad(*this, answer);
}

// Unlike the interstitial, a shown rewarded ad posts nothing by itself; the test fires opened,
// video, reward and closed in the order it wants.
bool ScriptedAdService::Rewarded::show() {
    if (!loaded) return false;
    loaded = false;
    ++shows;
    return true;
}

void ScriptedAdService::Rewarded::answerLoaded() {
    later(shared_from_this(), [](Rewarded& s) {
        s.loaded = true;
        if (s.events.loaded) s.events.loaded();
    });
}
void ScriptedAdService::Rewarded::answerError(int code) {
    later(shared_from_this(), [code](Rewarded& s) { if (s.events.error) s.events.error(code); });
}
void ScriptedAdService::Rewarded::fireOpened() {
    later(shared_from_this(), [](Rewarded& s) { if (s.events.opened) s.events.opened(); });
}
void ScriptedAdService::Rewarded::fireVideoStarted() {
    later(shared_from_this(), [](Rewarded& s) { if (s.events.videoStarted) s.events.videoStarted(); });
}
void ScriptedAdService::Rewarded::fireReward(double amount, const std::string& type) {
    // amount and type are captured by value because the caller's string may be gone when the event
    // runs.
    later(shared_from_this(), [amount, type](Rewarded& s) { if (s.events.reward) s.events.reward(amount, type); });
}
void ScriptedAdService::Rewarded::fireClosed() {
    later(shared_from_this(), [](Rewarded& s) { if (s.events.closed) s.events.closed(); });
}
void ScriptedAdService::Rewarded::fireLeftApplication() {
    later(shared_from_this(), [](Rewarded& s) { if (s.events.leftApplication) s.events.leftApplication(); });
}

// ---- banner ----

bool ScriptedAdService::Banner::load(const AdRequest& request) {
    requests.push_back(request);
    return startLoad(*this, answer);
}

void ScriptedAdService::Banner::answerLoaded() {
    later(shared_from_this(), [](Banner& s) {
        s.loaded = true;
        if (s.events.loaded) s.events.loaded();
    });
}
void ScriptedAdService::Banner::answerError(int code) {
    later(shared_from_this(), [code](Banner& s) { if (s.events.error) s.events.error(code); });
}
void ScriptedAdService::Banner::fireOpened() {
    later(shared_from_this(), [](Banner& s) { if (s.events.opened) s.events.opened(); });
}
void ScriptedAdService::Banner::fireLeftApplication() {
    later(shared_from_this(), [](Banner& s) { if (s.events.leftApplication) s.events.leftApplication(); });
}
void ScriptedAdService::Banner::fireClosed() {
    later(shared_from_this(), [](Banner& s) { if (s.events.closed) s.events.closed(); });
}

// ---- service ----

std::shared_ptr<AdInterstitial> ScriptedAdService::createInterstitial() {
    if (!interstitialsSupported()) return nullptr;
    auto i = std::make_shared<Interstitial>();
    // The answer is copied, so changing defaultAnswer afterwards affects later objects and not
    // this one.
    i->answer = defaultAnswer;
    createdInterstitials.push_back(i);
    return i;
}

std::shared_ptr<AdRewarded> ScriptedAdService::createRewarded() {
    if (!rewardedSupported()) return nullptr;
    auto r = std::make_shared<Rewarded>();
    r->answer = defaultAnswer;
    createdRewarded.push_back(r);
    return r;
}

std::shared_ptr<AdBannerView> ScriptedAdService::createBannerView() {
    if (!supported) return nullptr;
    auto b = std::make_shared<Banner>();
    b->answer = defaultAnswer;
    createdBanners.push_back(b);
    return b;
}

}  // namespace rt
