/*
 * Defines the rating service interface, the presenter that shows its dialog, the desktop service
 * and two test doubles. The app talks to RatingService and hears back through its events member.
 * The desktop service passes its texts to a RatingPresenter, which reports the user's choice
 * through a callback. RecordingRatingPresenter replaces the drawn dialog when that service is
 * tested, while ScriptedRatingService replaces the whole service when its callers are tested.
 */
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/services/KeyValueStore.h"
#include "platform/services/LinkOpener.h"

namespace rt {

enum class InstallStore { Amazon, GooglePlay, AppStore, Unknown, Other };
enum class RatingImplementation { Android, IOS };
enum class RatingChoice { Rate, Later, Never };

struct RatingEvents {
    std::function<void()> rateChosen;
    std::function<void()> laterChosen;
    std::function<void()> neverChosen;
    std::function<void()> dialogShown;
};

struct RatingDialogTexts {
    std::string title, message, rateLabel, laterLabel, neverLabel;
};

// The phone's app-rating service. Its events arrive later on the loop.
class RatingService {
public:
    virtual ~RatingService() = default;
    virtual bool isSupported() const = 0;
    virtual InstallStore installStore() const = 0;
    virtual void setApplicationId(const std::string& id, RatingImplementation kind) = 0;
    virtual std::string retrieveApplicationId() = 0;
    virtual void setAutoPrompt(bool on) = 0;
    virtual void setLaunchesUntilPrompt(int n) = 0;
    virtual void setDaysUntilPrompt(int days) = 0;          // negative: no day condition
    virtual void setTimeBeforeReminding(int days) = 0;
    virtual void setSignificantEventsUntilPrompt(int n) = 0;
    virtual void setDialogMessage(const std::string& s) = 0;
    virtual void setDialogTitle(const std::string& s) = 0;
    virtual void setRateLabel(const std::string& s) = 0;
    virtual void setLaterLabel(const std::string& s) = 0;
    virtual void setNeverLabel(const std::string& s) = 0;
    virtual void reportLaunch() = 0;
    virtual void reportSignificantEvent() = 0;
    virtual bool conditionsMet() const = 0;
    virtual bool inAppReviewSupported() const = 0;
    virtual void requestInAppReview() = 0;
    virtual void showRatingDialog() = 0;
    virtual void openStoreRatingPage() = 0;
    virtual void reset() = 0;
    // Clients assign their callbacks here directly. Fields left alone stay empty, so test them
    // before calling.
    RatingEvents events;
};

// Draws the three-button dialog (the display backend implements it).
class RatingPresenter {
public:
    virtual ~RatingPresenter() = default;
    // The choice may come long after this call has returned, so an implementation keeps its own
    // copy of onChoice and of the texts it needs later.
    virtual void showRatingDialog(const RatingDialogTexts& texts, std::function<void(RatingChoice)> onChoice) = 0;
};

// Plays the dialog without drawing it: showRatingDialog() keeps the texts and the callback, and
// choose() then acts as the user's tap.
class RecordingRatingPresenter : public RatingPresenter {
public:
    void showRatingDialog(const RatingDialogTexts& t, std::function<void(RatingChoice)> onChoice) override {
        ++shown;
        texts = t;
        // Showing again while a dialog is open replaces the callback, so the first one gets no
        // answer.
        _onChoice = std::move(onChoice);
    }
    void choose(RatingChoice c) {
        // The callback moves to a local before it runs, so one that shows the dialog again can
        // store a new callback without destroying the function being executed. With no dialog
        // open, choose() does nothing.
        if (auto f = std::move(_onChoice)) f(c);
    }
    bool open() const { return static_cast<bool>(_onChoice); }
    int shown = 0;
    RatingDialogTexts texts;

private:
    std::function<void(RatingChoice)> _onChoice;
};

// The desktop: counts launches, significant events and days in a local store; its dialog goes
// through the presenter; the store page opens as an https page through the link opener.
// No in-app review on the desktop.
class DesktopRatingService : public RatingService {
public:
    using DayClock = std::function<int64_t()>;  // days since the epoch
    // The stores, the link opener and the presenter are borrowed and must outlive the service.
    // resetPlatform() respects this by releasing the rating service before links and stores.
    DesktopRatingService(bool supported, Stores& stores, LinkOpener& links, RatingPresenter* presenter,
                         std::string defaultApplicationId, DayClock today = {});
    ~DesktopRatingService() override;

    bool isSupported() const override { return _supported; }
    InstallStore installStore() const override { return InstallStore::Other; }
    void setApplicationId(const std::string& id, RatingImplementation kind) override;
    std::string retrieveApplicationId() override;
    // This setter and those for limits and texts just change fields: they check no range, write
    // nothing to the store and do not start a prompt.
    void setAutoPrompt(bool on) override { _autoPrompt = on; }
    void setLaunchesUntilPrompt(int n) override { _launchesUntil = n; }
    void setDaysUntilPrompt(int days) override { _daysUntil = days; }
    void setTimeBeforeReminding(int days) override { _remindDays = days; }
    void setSignificantEventsUntilPrompt(int n) override { _eventsUntil = n; }
    void setDialogMessage(const std::string& s) override { _texts.message = s; }
    void setDialogTitle(const std::string& s) override { _texts.title = s; }
    void setRateLabel(const std::string& s) override { _texts.rateLabel = s; }
    void setLaterLabel(const std::string& s) override { _texts.laterLabel = s; }
    void setNeverLabel(const std::string& s) override { _texts.neverLabel = s; }
    void reportLaunch() override;
    void reportSignificantEvent() override;
    bool conditionsMet() const override;
    bool inAppReviewSupported() const override { return false; }
    // Does nothing and fires no event, so a caller that waits for a reaction must ask
    // inAppReviewSupported() first.
    void requestInAppReview() override {}
    void showRatingDialog() override;
    void openStoreRatingPage() override;
    void reset() override;

    int launches() const;
    int significantEvents() const;
    std::string storePageUrl() const;

    static constexpr const char* STORE_NAME = "desktopRating";

private:
    int intOf(const char* key, int fallback) const;
    void put(const char* key, Value v);
    // The pointer to member selects one of the RatingEvents callbacks, so a single method serves
    // them all: &RatingEvents::laterChosen picks the one for Later.
    void fire(std::function<void()> RatingEvents::*which);
    void choose(RatingChoice c);
    void maybeAutoPrompt();

    bool _supported;
    KeyValueStore& _store;
    LinkOpener& _links;
    // Not owned, and possibly null, since DesktopOptions leaves its presenter null by default.
    RatingPresenter* _presenter;
    std::string _defaultAppId;
    DayClock _today;
    std::string _appId;
    RatingImplementation _kind = RatingImplementation::Android;
    bool _autoPrompt = false;
    // Limits in force until the setters are called: two launches, one significant event and one
    // day before reminding. The -1 is negative and so means no day condition.
    int _launchesUntil = 2, _daysUntil = -1, _remindDays = 1, _eventsUntil = 1;
    RatingDialogTexts _texts;
    // Held by shared_ptr so that work queued on the loop can keep a copy and learn whether the
    // service still exists without touching the service itself.
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

// Test double: records every call; the test sets the answers and fires the events (later, on the loop).
class ScriptedRatingService : public RatingService {
public:
    // Lowers the flag for whoever still holds a copy of the pointer; the flag itself outlives this
    // object.
    ~ScriptedRatingService() override { *_alive = false; }
    bool isSupported() const override { return supported; }
    InstallStore installStore() const override { return store; }
    void setApplicationId(const std::string& id, RatingImplementation kind) override {
        applicationId = id;
        implementation = kind;
        // Records the name alone; the arguments are in applicationId and implementation.
        calls.push_back("setApplicationId");
    }
    std::string retrieveApplicationId() override { calls.push_back("retrieveApplicationId"); return applicationId; }
    void setAutoPrompt(bool on) override { autoPrompt = on; calls.push_back(std::string("setAutoPrompt:") + (on ? "true" : "false")); }
    // The limits are kept nowhere but in calls, as name, colon and value: a limit of 5 is found as
    // "setLaunchesUntilPrompt:5".
    void setLaunchesUntilPrompt(int n) override { calls.push_back("setLaunchesUntilPrompt:" + std::to_string(n)); }
    void setDaysUntilPrompt(int n) override { calls.push_back("setDaysUntilPrompt:" + std::to_string(n)); }
    void setTimeBeforeReminding(int n) override { calls.push_back("setTimeBeforeReminding:" + std::to_string(n)); }
    void setSignificantEventsUntilPrompt(int n) override { calls.push_back("setSignificantEventsUntilPrompt:" + std::to_string(n)); }
    void setDialogMessage(const std::string& s) override { texts.message = s; calls.push_back("setDialogMessage:" + s); }
    void setDialogTitle(const std::string& s) override { texts.title = s; calls.push_back("setDialogTitle:" + s); }
    void setRateLabel(const std::string& s) override { texts.rateLabel = s; calls.push_back("setRateLabel:" + s); }
    void setLaterLabel(const std::string& s) override { texts.laterLabel = s; calls.push_back("setLaterLabel:" + s); }
    void setNeverLabel(const std::string& s) override { texts.neverLabel = s; calls.push_back("setNeverLabel:" + s); }
    void reportLaunch() override { ++launches; calls.push_back("reportLaunch"); }
    void reportSignificantEvent() override { ++significantEvents; calls.push_back("reportSignificantEvent"); }
    // Reported launches and events do not influence this answer; the test sets it. Like the other
    // const questions, it leaves no entry in calls.
    bool conditionsMet() const override { return conditionsMetAnswer; }
    bool inAppReviewSupported() const override { return inAppReview; }
    void requestInAppReview() override { ++inAppReviewRequests; calls.push_back("requestInAppReview"); }
    // Counts the request but fires nothing. A test that needs the event calls fireDialogShown()
    // itself.
    void showRatingDialog() override { ++dialogsShown; calls.push_back("showRatingDialog"); }
    void openStoreRatingPage() override { ++storePagesOpened; calls.push_back("openStoreRatingPage"); }
    // Counts the call and leaves the recorded texts, counters and calls as they are.
    void reset() override { ++resets; calls.push_back("reset"); }

    void fireRateChosen() { fire(&RatingEvents::rateChosen); }
    void fireLaterChosen() { fire(&RatingEvents::laterChosen); }
    void fireNeverChosen() { fire(&RatingEvents::neverChosen); }
    void fireDialogShown() { fire(&RatingEvents::dialogShown); }

    bool supported = true;
    InstallStore store = InstallStore::GooglePlay;
    bool conditionsMetAnswer = false;
    bool inAppReview = false;
    std::string applicationId;
    RatingImplementation implementation = RatingImplementation::Android;
    // Starts true, whereas the desktop service starts false, so a test can see the app turn it
    // off.
    bool autoPrompt = true;
    RatingDialogTexts texts;
    int launches = 0, significantEvents = 0, inAppReviewRequests = 0, dialogsShown = 0, storePagesOpened = 0, resets = 0;
    std::vector<std::string> calls;

private:
    void fire(std::function<void()> RatingEvents::*which);
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

}  // namespace rt
