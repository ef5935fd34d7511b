#pragma once
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/Value.h"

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

// The desktop's own answers for the maker's plug-in "com.kelvantor.Plugin".
// deviceUniqueId is a SHA-256 of the machine id, the app id and the kind, truncated to 32 hex
// characters: stable per machine and app, and never the machine id itself.
class DesktopExtensions : public NativeExtensions {
public:
    explicit DesktopExtensions(std::string applicationId, std::string machineIdPath = "/etc/machine-id");
    std::unique_ptr<NativeExtensionContext> createContext(const std::string& contextId) override;

    // Package-removed notices on the desktop come from the driver (nothing removes games here);
    // delivered to contexts that asked for them.
    void notifyPackageRemoved(const std::string& packageName);

    static constexpr const char* PLUGIN_CONTEXT_ID = "com.kelvantor.Plugin";
    static constexpr const char* NATIVE_VERSION = "1.0.119-desktop";

    struct Shared;

private:
    std::shared_ptr<Shared> _shared;
};

// Test double: a test sets the answers per call name (or makes a call fail) and sends status
// messages, which arrive later on the loop.
class ScriptedExtensions : public NativeExtensions {
public:
    class Context : public NativeExtensionContext, public std::enable_shared_from_this<Context> {
    public:
        Value call(const std::string& name, const std::vector<Value>& args) override;
        void sendStatus(const std::string& code, const std::string& text);
        std::string contextId;
        std::map<std::string, Value> answers;
        std::set<std::string> failing;
        std::vector<std::pair<std::string, std::vector<Value>>> calls;
        bool disposed = false;
    };
    std::unique_ptr<NativeExtensionContext> createContext(const std::string& contextId) override;

    bool failCreate = false;
    std::map<std::string, Value> defaultAnswers;
    // Every context made, also after the app released it (disposed then).
    std::vector<std::shared_ptr<Context>> contexts;
};

}  // namespace rt
