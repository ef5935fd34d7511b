/*
 * Answers a plug-in's native calls with the desktop's own values. DesktopExtensions creates
 * contexts for the one id it knows, and each context answers calls by name, throwing
 * NativeCallError for names it does not know. They share one record with the app id, the machine
 * id and the listening contexts; a context joins through addEventListener, and
 * notifyPackageRemoved() posts a notice for each entry.
 */
#include "host/desktop/DesktopNativeExtension.h"

#include <fstream>
#include <nlohmann/json.hpp>

#include "runtime/Loop.h"
#include "platform/Digest.h"

namespace rt {

namespace {

// Reads the first line only. A file that cannot be opened gives an empty string, which
// deviceUniqueId later refuses instead of hashing.
std::string readMachineId(const std::string& path) {
    std::ifstream in(path);
    std::string s;
    std::getline(in, s);
    return s;
}

class DesktopPluginContext;

}  // namespace

struct DesktopExtensions::Shared {
    std::string appId;
    std::string machineId;
    // contexts that asked for package-removed notices
    std::vector<std::weak_ptr<bool>> listenerAlive;
    // Entry i here belongs to entry i of listenerAlive, so the two must grow together. Entries
    // stay after a context dies; its flag marks them as dead.
    std::vector<NativeExtensionContext*> listeners;
};

namespace {

class DesktopPluginContext : public NativeExtensionContext {
public:
    explicit DesktopPluginContext(std::shared_ptr<DesktopExtensions::Shared> shared) : _shared(std::move(shared)) {}
    ~DesktopPluginContext() override { *_alive = false; }

    Value call(const std::string& name, const std::vector<Value>& args) override {
        if (name == "isSupported") return Value(true);
        if (name == "version") return Value(DesktopExtensions::NATIVE_VERSION);
        if (name == "implementation") return Value("desktop");
        if (name == "deviceUniqueId") {
            // No argument and "vendor" give the same identifier; any other kind changes the hashed
            // text and so the result.
            std::string kind = args.empty() ? "vendor" : args[0].toText();
            if (_shared->machineId.empty()) throw NativeCallError("deviceUniqueId: no machine identity");
            return Value(sha256Hex("kelvantor-device\n" + _shared->machineId + "\n" + _shared->appId + "\n" + kind).substr(0, 32));
        }
        if (name == "addEventListener") {
            if (args.empty() || !args[0].isText()) throw NativeCallError("addEventListener: an event type is needed");
            // Other event types are accepted without effect, and _listening keeps a repeated
            // request from doubling the notices.
            if (args[0].toText() == "packagemanager:packageremoved" && !_listening) {
                _listening = true;
                _shared->listenerAlive.push_back(_alive);
                _shared->listeners.push_back(this);
            }
            return Value();
        }
        throw NativeCallError("unknown call \"" + name + "\"");
    }

private:
    std::shared_ptr<DesktopExtensions::Shared> _shared;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
    bool _listening = false;
};

}  // namespace

DesktopExtensions::DesktopExtensions(std::string applicationId, std::string machineIdPath)
    : _shared(std::make_shared<Shared>()) {
    _shared->appId = std::move(applicationId);
    _shared->machineId = readMachineId(machineIdPath);
}

std::unique_ptr<NativeExtensionContext> DesktopExtensions::createContext(const std::string& contextId) {
    if (contextId != PLUGIN_CONTEXT_ID) throw NativeCallError("no native plug-in \"" + contextId + "\"");
    return std::make_unique<DesktopPluginContext>(_shared);
}

void DesktopExtensions::notifyPackageRemoved(const std::string& packageName) {
    std::string text = nlohmann::json{{"packageName", packageName}}.dump();
    for (size_t i = 0; i < _shared->listeners.size(); ++i) {
        std::weak_ptr<bool> alive = _shared->listenerAlive[i];
        NativeExtensionContext* ctx = _shared->listeners[i];
        postToLoop([alive, ctx, text]() {
            auto a = alive.lock();
            // ctx may already be destroyed when this runs, so the flag must be tested before ctx
            // is touched.
            if (a && *a && ctx->onStatus) ctx->onStatus("packagemanager:packageremoved", text);
        });
    }
}

}  // namespace rt
