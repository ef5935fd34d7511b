#pragma once
#include <memory>
#include <string>

#include "runtime/Events.h"

namespace rt {
class RatingService;
}

namespace services {

// Asks the player now and then to rate the game: configures the phone's rating service with the
// texts and conditions, reports launches and significant events, and shows the prompt when the
// service says the conditions are met. The service keeps the counters and the player's answers.
class RateBoxExample {
public:
    static constexpr const char* DEFAULT_TITLE = "RATE US";
    static constexpr const char* DEFAULT_MESSAGE = "Rate and/or Comment this game if you like it!";
    static constexpr const char* DEFAULT_RATE = "Rate Now";
    static constexpr const char* DEFAULT_LATER = "Not Now";
    static constexpr const char* DEFAULT_NEVER = "Don't ask again";

    // The rating service is the one in the app's environment.
    explicit RateBoxExample(std::string applicationId = "", std::string title = DEFAULT_TITLE,
                            std::string message = DEFAULT_MESSAGE, std::string rateLabel = DEFAULT_RATE,
                            std::string laterLabel = DEFAULT_LATER, std::string neverLabel = DEFAULT_NEVER,
                            int launchesUntilPrompt = 2, int eventsUntilPrompt = 1, int daysUntilPrompt = -1,
                            int timeBeforeReminding = 1);
    ~RateBoxExample();
    RateBoxExample(const RateBoxExample&) = delete;
    RateBoxExample& operator=(const RateBoxExample&) = delete;

    // The last prompt built where the service is supported; none before.
    static RateBoxExample* ins() { return _ins; }

    bool supported() const { return _service != nullptr; }

    bool areRatingConditionsMet() const;
    bool didRateCurrentVersion() const { return false; }
    void showRatingDialog();
    void incrementEventCounter();
    void ratingToStore();
    void setAutoPrompt(bool flag = true);
    void resetRateBox();
    void enableInlineStoreView() {}

    std::string Title, Message, LabelRate, AskMeLater, NeverAskAgain;

private:
    std::shared_ptr<rt::RatingService> _service;  // none where unsupported
    rt::ListenerHandle _activate;
    static RateBoxExample* _ins;
};

}  // namespace services
