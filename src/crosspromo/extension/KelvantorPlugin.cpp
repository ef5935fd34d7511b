/*
 * Wraps the native plug-in's context in a single event dispatcher. service() creates the instance
 * on demand, calls go down through the context, and status messages come back through onStatus(),
 * which turns them into events. dispose() or reset() empties the slot, after which the next
 * service() call opens a new context.
 */
#include "crosspromo/extension/KelvantorPlugin.h"

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "crosspromo/PromoEnv.h"
#include "crosspromo/extension/PackageManagerEvent.h"
#include "runtime/Json.h"
#include "runtime/Log.h"
#include "runtime/Loop.h"

namespace crosspromo {

namespace {
std::unique_ptr<KelvantorPlugin>& slot() {
    static std::unique_ptr<KelvantorPlugin> s;
    return s;
}
// True just while service() is constructing. The public constructor checks it together with the
// token, so a direct call throws even with the right token.
bool& creating() {
    static bool c = false;
    return c;
}
constexpr int TOKEN = 0x4b454c;
}  // namespace

KelvantorPlugin::KelvantorPlugin(int token) {
    if (token != TOKEN || !creating())
        throw std::logic_error("The singleton has already been created. Use Kelvantor.service to access the functionality");
    // No extension host, a null context and a failing createContext all reach the caller as the
    // same runtime_error.
    try {
        auto& ext = promoEnv().extensions;
        if (!ext) throw rt::NativeCallError("no native extensions");
        _context = ext->createContext(EXT_CONTEXT_ID);
        if (!_context) throw rt::NativeCallError("no context");
    } catch (const std::exception&) {
        throw std::runtime_error("The native extension context could not be created");
    }
    // The callback holds a bare this, so it first checks a flag owned by the instance. Once the
    // instance is destroyed the weak pointer no longer locks, and a late status message is
    // ignored.
    std::weak_ptr<bool> alive = _alive;
    _context->onStatus = [this, alive](const std::string& code, const std::string& text) {
        if (auto a = alive.lock(); a && *a) onStatus(code, text);
    };
}

KelvantorPlugin::~KelvantorPlugin() {
    *_alive = false;
    if (_context) _context->onStatus = nullptr;
}

// If construction throws, the flag is lowered again and the slot stays empty, so a later call
// makes a fresh attempt.
KelvantorPlugin& KelvantorPlugin::service() {
    auto& s = slot();
    if (!s) {
        creating() = true;
        try {
            s = std::make_unique<KelvantorPlugin>(TOKEN);
        } catch (...) {
            creating() = false;
            throw;
        }
        creating() = false;
    }
    return *s;
}

void KelvantorPlugin::init(const std::string&) { service(); }

bool KelvantorPlugin::isSupported() { return service()._context->call("isSupported", {}).toBool(); }

// Looks at the slot without creating the instance, unlike init() and isSupported(), which go
// through service().
bool KelvantorPlugin::exists() { return slot() != nullptr; }

void KelvantorPlugin::reset() { slot().reset(); }

std::string KelvantorPlugin::nativeVersion() {
    try {
        return _context->call("version", {}).toText();
    } catch (const std::exception&) {
        return VERSION_DEFAULT;
    }
}

std::string KelvantorPlugin::implementation() {
    try {
        return _context->call("implementation", {}).toText();
    } catch (const std::exception&) {
        return IMPLEMENTATION_DEFAULT;
    }
}

std::string KelvantorPlugin::uniqueId(const std::string& type) {
    return _context->call("deviceUniqueId", {rt::Value(type)}).toText();
}

// The listener is registered here first, then the native side is asked to send removal notices. If
// that request throws, the error is swallowed and the caller still gets a working handle.
rt::ListenerHandle KelvantorPlugin::addEventListener(const std::string& type, rt::Listener fn, bool useCapture,
                                               int priority) {
    auto h = rt::EventDispatcher::addEventListener(type, std::move(fn), useCapture, priority);
    if (type == PackageManagerEvent::PACKAGE_REMOVED && _context) {
        try {
            _context->call("addEventListener", {rt::Value(type)});
        } catch (const std::exception&) {
        }
    }
    return h;
}

void KelvantorPlugin::dispose() {
    if (_context) _context->onStatus = nullptr;
    // The instance goes with the channel; nothing of it may be used after this call.
    auto mine = std::move(slot());
    // Destruction is put off to the loop because dispose() may be called from a listener this
    // object is still dispatching to. The shared_ptr makes the lambda copyable, which a captured
    // unique_ptr would not.
    if (mine.get() == this) {
        _context.reset();
        rt::postToLoop([dead = std::shared_ptr<KelvantorPlugin>(std::move(mine))] {});
    }
}

void KelvantorPlugin::onStatus(const std::string& code, const std::string& text) {
    try {
        if (code == "extension:error") {
            PluginErrorEvent e(text);
            dispatchEvent(e);
        } else if (code == PackageManagerEvent::PACKAGE_REMOVED) {
            std::string why;
            auto j = rt::parseJson(text, &why);
            if (!j) {
                rt::log("[KelVantor] package-removed notice of the plug-in refused: " + why);
                return;
            }
            // Valid JSON without a string packageName still raises the event, with no name in it;
            // text that does not parse raises none.
            std::optional<std::string> name;
            if (j->is_object() && j->contains("packageName") && (*j)["packageName"].is_string())
                name = (*j)["packageName"].get<std::string>();
            PackageManagerEvent e(PackageManagerEvent::PACKAGE_REMOVED, name);
            dispatchEvent(e);
        }
    } catch (const std::exception&) {
        // A message that cannot be handled is dropped.
    }
}

}  // namespace crosspromo
