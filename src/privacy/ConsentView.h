#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "runtime/Events.h"

namespace privacy {

// The consent values as the ad manager and the promotion client read them, handed in by the app.
class ConsentView {
public:
    virtual ~ConsentView() = default;

    // The consent step has ended at least once in this run; before that the values mean nothing.
    virtual bool known() const = 0;
    virtual bool isIBA() const = 0;
    virtual bool isCoppa() const = 0;
    virtual bool isCoppaEU() const = 0;
    // "" when the values set none.
    virtual std::string contentRating() const = 0;
    // False while this run's values came from no answer of the family (the fallback or the
    // flow's recovery filled them).
    virtual bool fromAnswer() const = 0;
    virtual std::optional<std::string> advertiserId() const = 0;

    // Runs at every end of the consent step: the first, and each answer recorded later.
    virtual rt::ListenerHandle onChange(std::function<void()> fn) = 0;
};

class BootUp;

// The view over the consent bootstrap; knows nothing until the bootstrap is attached.
class BootUpConsentView : public ConsentView {
public:
    BootUpConsentView();
    ~BootUpConsentView() override;

    void attach(const std::shared_ptr<BootUp>& boot);

    bool known() const override { return _known; }
    bool isIBA() const override;
    bool isCoppa() const override;
    bool isCoppaEU() const override;
    std::string contentRating() const override;
    bool fromAnswer() const override;
    std::optional<std::string> advertiserId() const override;
    rt::ListenerHandle onChange(std::function<void()> fn) override;

private:
    std::shared_ptr<BootUp> boot() const { return _boot.lock(); }

    std::weak_ptr<BootUp> _boot;
    bool _known = false;
    rt::ListenerHandle _acquire;
    std::unique_ptr<rt::EventDispatcher> _changes;
};

}  // namespace privacy
