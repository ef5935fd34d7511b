#pragma once
#include <string>

namespace privacy {

// What the controller asks of everything in a popup's registry.
class IPopupElement {
public:
    virtual ~IPopupElement() = default;
    // Releases the element's handlers.
    virtual void dispose() = 0;
};

// An element with a tick script, run by the controller every tick while it is registered.
class IPopupEnterFramable : public IPopupElement {
public:
    virtual std::string onEf() const = 0;
    virtual void setOnEf(const std::string& script) = 0;
};

}  // namespace privacy
