/*
 * Stands in for the consent state in tests: the getters return plain fields that the test sets
 * directly. Setting a field tells nobody; code that registered through onChange() hears of it when
 * the test calls notify().
 */
#pragma once
#include <functional>
#include <optional>
#include <string>

#include "privacy/ConsentView.h"

namespace rt {

// Consent values set by the test; notify() is the end of a consent step.
class FakeConsentView : public privacy::ConsentView {
public:
    bool isKnown = true, iba = false, coppa = false, coppaEU = false, answered = true;
    std::string rating;
    // Left empty, it means that there is no advertiser id.
    std::optional<std::string> advertiser;

    bool known() const override { return isKnown; }
    bool isIBA() const override { return iba; }
    bool isCoppa() const override { return coppa; }
    bool isCoppaEU() const override { return coppaEU; }
    std::string contentRating() const override { return rating; }
    bool fromAnswer() const override { return answered; }
    std::optional<std::string> advertiserId() const override { return advertiser; }
    ListenerHandle onChange(std::function<void()> fn) override {
        // The callback is moved into the listener, which drops the event argument; the returned
        // handle belongs to that registration.
        return _events.addEventListener("change", [fn = std::move(fn)](Event&) { fn(); });
    }
    void notify() {
        // Set before the event goes out, so that a listener asking known() already gets true.
        isKnown = true;
        Event e("change");
        _events.dispatchEvent(e);
    }

private:
    EventDispatcher _events;
};

}  // namespace rt
