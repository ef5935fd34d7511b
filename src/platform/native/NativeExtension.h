#pragma once
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "runtime/Value.h"

namespace rt {

// A failed call to a native plug-in (unknown call, wrong arguments, the plug-in's own error).
class NativeCallError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The channel to one native plug-in, by context identifier: calls with plain-value arguments and
// answers, and status messages (code, text) that arrive later on the loop.
class NativeExtensionContext {
public:
    virtual ~NativeExtensionContext() = default;
    // Throws NativeCallError when the call fails.
    virtual Value call(const std::string& name, const std::vector<Value>& args) = 0;
    std::function<void(const std::string& code, const std::string& text)> onStatus;
};

class NativeExtensions {
public:
    virtual ~NativeExtensions() = default;
    // Throws NativeCallError when no plug-in answers to the identifier.
    virtual std::unique_ptr<NativeExtensionContext> createContext(const std::string& contextId) = 0;
};

}  // namespace rt
