#pragma once
#include <cstdint>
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
    // Counts every change of any element's tick script, so the controller need not look for
    // scripts every tick.
    static uint64_t scriptsVersion() { return s_scriptsVersion; }

protected:
    static void noteScriptChange() { ++s_scriptsVersion; }

private:
    static inline uint64_t s_scriptsVersion = 0;
};

}  // namespace privacy
