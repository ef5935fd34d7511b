/*
 * Declares the interface through which the app drives a rating prompt without knowing which
 * platform answers. Callers set the limits and dialog texts, report launches and significant
 * events, and then ask whether the conditions are met or show the dialog. Apart from the
 * destructor the methods are pure virtual, so the counting and the prompt rule belong to the
 * implementation. Results come back through the public events member, which the caller fills with
 * callbacks.
 */
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/KeyValueStore.h"
#include "platform/LinkOpener.h"

namespace rt {

enum class InstallStore { Amazon, GooglePlay, AppStore, Unknown, Other };
enum class RatingImplementation { Android, IOS };
enum class RatingChoice { Rate, Later, Never };

// A callback that was not set is an empty std::function, and calling one throws, so an
// implementation has to test it first.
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
    RatingEvents events;
};

}  // namespace rt
