/*
 * Binds one object to the rating service in the app's environment: the constructor does the whole
 * setup and the other methods pass their call on to that service. With no service, or one that
 * reports no support, the constructor returns early, `_service` stays null and those methods do
 * nothing. Otherwise a listener reports a launch on each activation until the destructor removes
 * it, and `_ins` points to the newest object whose setup was completed.
 */
#include "services/RateBoxExample.h"

#include "localization/TextCase.h"
#include "platform/native/RatingService.h"
#include "runtime/Log.h"
#include "runtime/Runtime.h"
#include "services/LeaveRateEnv.h"

namespace services {

RateBoxExample* RateBoxExample::_ins = nullptr;

namespace {
void say(const std::string& s) { rt::log("[RateBox] " + s); }

// The first character in upper case, the rest as it is.
std::string upperFirst(const std::string& s) {
    // For an empty string n would be 1, past its end, and s.substr(1) would throw
    // std::out_of_range.
    if (s.empty()) return s;
    // UTF-8 continuation bytes have 10 as their top bits. For "é", bytes C3 A9, the loop takes A9
    // as well and n becomes 2, so the character is not cut in half.
    size_t n = 1;
    while (n < s.size() && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) ++n;
    return localization::toUpperCase(s.substr(0, n)) + s.substr(n);
}

// The game's own text for the key where its table has a non-empty one, else the argument.
std::string gameText(const LeaveRateEnv& env, const char* key, const std::string& fallback) {
    std::optional<std::string> t = env.gameTitleText(key);
    return upperFirst(t && !t->empty() ? *t : fallback);
}

// An unknown store counts as iOS; whatever is not named here, including a value added to the enum
// later, falls to Android.
rt::RatingImplementation kindFor(rt::InstallStore store) {
    switch (store) {
        case rt::InstallStore::AppStore:
        case rt::InstallStore::Unknown: return rt::RatingImplementation::IOS;
        default: return rt::RatingImplementation::Android;
    }
}
}  // namespace

RateBoxExample::RateBoxExample(std::string applicationId, std::string title, std::string message,
                               std::string rateLabel, std::string laterLabel, std::string neverLabel,
                               int launchesUntilPrompt, int eventsUntilPrompt, int daysUntilPrompt,
                               int timeBeforeReminding) {
    const LeaveRateEnv& env = leaveRateEnv();
    std::shared_ptr<rt::RatingService> service = env.rating;
    // Leaving here keeps the text members empty and `_ins` as it was, and registers no listener.
    if (!service || !service->isSupported()) {
        say("RateBox is not supported on this platform (not android or ios!)");
        return;
    }
    // gameText calls this hook without testing it, so it may run only in this branch. Here even a
    // fallback gets its first letter in upper case; in the other branch the arguments are taken as
    // they are.
    if (env.gameTitleText) {
        Title = gameText(env, "IDS_TR_RATE_US", title);
        Message = gameText(env, "IDS_TR_RATE_AND_COMMENT", message);
        LabelRate = gameText(env, "IDS_TR_RATE_NOW", rateLabel);
        AskMeLater = gameText(env, "IDS_TR_NOT_NOW", laterLabel);
        NeverAskAgain = gameText(env, "IDS_TR_DO_NOT_ASK_AGAIN", neverLabel);
    } else {
        Title = std::move(title);
        Message = std::move(message);
        LabelRate = std::move(rateLabel);
        AskMeLater = std::move(laterLabel);
        NeverAskAgain = std::move(neverLabel);
    }
    _service = service;
    service->setApplicationId(applicationId, kindFor(service->installStore()));
    service->setAutoPrompt(false);
    service->retrieveApplicationId();
    service->setLaunchesUntilPrompt(launchesUntilPrompt);
    service->setDaysUntilPrompt(daysUntilPrompt);
    service->setTimeBeforeReminding(timeBeforeReminding);
    service->setSignificantEventsUntilPrompt(eventsUntilPrompt);
    // The texts come from the members, because the arguments may have been moved from above.
    service->setDialogMessage(Message);
    service->setDialogTitle(Title);
    service->setRateLabel(LabelRate);
    service->setLaterLabel(AskMeLater);
    service->setNeverLabel(NeverAskAgain);
    // Every return to the front counts as a launch.
    std::weak_ptr<rt::RatingService> ws = service;
    _activate = rt::Runtime::instance().nativeApp().addEventListener(rt::Event::ACTIVATE, [ws](rt::Event&) {
        if (auto s = ws.lock()) s->reportLaunch();
    });
    // These handlers capture nothing, so they stay valid in the service after this object is gone.
    service->events.rateChosen = [] { say("User did rate!"); };
    service->events.laterChosen = [] { say("user declined to rate."); };
    service->events.neverChosen = [] { say("user will never rate!"); };
    service->events.dialogShown = [] { say("Prompt is showing"); };
    _ins = this;
}

RateBoxExample::~RateBoxExample() {
    _activate.remove();
    // An older object destroyed after a newer one was built must leave the newer one registered.
    if (_ins == this) _ins = nullptr;
}

bool RateBoxExample::areRatingConditionsMet() const { return _service && _service->conditionsMet(); }

void RateBoxExample::showRatingDialog() {
    if (!_service) return;
    say("Showing dialog...");
    // The conditions are not tested in this method; a caller that cares asks
    // areRatingConditionsMet() first.
    if (_service->inAppReviewSupported()) _service->requestInAppReview();
    else _service->showRatingDialog();
}

void RateBoxExample::incrementEventCounter() {
    if (!_service) return;
    _service->reportSignificantEvent();
    say("incremented event count.");
}

void RateBoxExample::ratingToStore() {
    if (_service) _service->openStoreRatingPage();
}

void RateBoxExample::setAutoPrompt(bool flag) {
    if (_service) _service->setAutoPrompt(flag);
}

void RateBoxExample::resetRateBox() {
    if (!_service) return;
    _service->reset();
    say("Reset.");
}

}  // namespace services
