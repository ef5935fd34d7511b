/*
 * Two independent fakes for rating prompts: one replaces the dialog's drawing and the other the
 * whole rating service. The presenter holds the caller's choice callback until a test answers with
 * choose(). The service returns preset answers, logs its non-const calls as text in order, and
 * posts events through fire(), so a test can check both the sequence of calls and the reaction to
 * a choice.
 */
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/desktop/DesktopRatingService.h"

#include "platform/native/RatingService.h"

namespace rt {

// Nothing is drawn: showRatingDialog() keeps the texts and callback for the test, and a new dialog
// replaces both.
class RecordingRatingPresenter : public RatingPresenter {
public:
    void showRatingDialog(const RatingDialogTexts& t, std::function<void(RatingChoice)> onChoice) override {
        ++shown;
        texts = t;
        _onChoice = std::move(onChoice);
    }
    void choose(RatingChoice c) {
        // Moved out before the call, so a handler that opens another dialog stores its callback
        // without destroying the one running.
        if (auto f = std::move(_onChoice)) f(c);
    }
    // Counts the request and leaves the choice callback alone, so open() is not affected by it.
    void closeRatingDialog() override { ++closed; }
    bool open() const { return static_cast<bool>(_onChoice); }
    int shown = 0;
    int closed = 0;
    RatingDialogTexts texts;

private:
    std::function<void(RatingChoice)> _onChoice;
};

// Test double: records every call; the test sets the answers and fires the events (later, on the loop).
class ScriptedRatingService : public RatingService {
public:
    // Events already posted hold a bare this; lowering the flag stops them from touching a
    // destroyed service.
    ~ScriptedRatingService() override { *_alive = false; }
    bool isSupported() const override { return supported; }
    InstallStore installStore() const override { return store; }
    void setApplicationId(const std::string& id, RatingImplementation kind) override {
        applicationId = id;
        implementation = kind;
        calls.push_back("setApplicationId");
    }
    std::string retrieveApplicationId() override { calls.push_back("retrieveApplicationId"); return applicationId; }
    // The argument is part of the entry, so a test can compare whole strings such as
    // "setAutoPrompt:false".
    void setAutoPrompt(bool on) override { autoPrompt = on; calls.push_back(std::string("setAutoPrompt:") + (on ? "true" : "false")); }
    // The number is kept in the log and nowhere else: 5 gives "setLaunchesUntilPrompt:5".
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
    // Const, and left out of calls; the answer is preset and does not follow from the launch or
    // event counts.
    bool conditionsMet() const override { return conditionsMetAnswer; }
    bool inAppReviewSupported() const override { return inAppReview; }
    void requestInAppReview() override { ++inAppReviewRequests; calls.push_back("requestInAppReview"); }
    // Counts the call without posting dialogShown; the test sends that with fireDialogShown().
    void showRatingDialog() override { ++dialogsShown; calls.push_back("showRatingDialog"); }
    void openStoreRatingPage() override { ++storePagesOpened; calls.push_back("openStoreRatingPage"); }
    // Counts the call and clears nothing: the stored texts, counters and log keep their values.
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
    bool autoPrompt = true;
    RatingDialogTexts texts;
    int launches = 0, significantEvents = 0, inAppReviewRequests = 0, dialogsShown = 0, storePagesOpened = 0, resets = 0;
    std::vector<std::string> calls;

private:
    // Takes a pointer to a RatingEvents member so the four public fire methods share one posting
    // routine.
    void fire(std::function<void()> RatingEvents::*which);
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

}  // namespace rt
