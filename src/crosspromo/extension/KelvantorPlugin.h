#pragma once
#include <memory>
#include <string>

#include "platform/native/NativeExtension.h"
#include "runtime/Events.h"

namespace crosspromo {

// The same text as KelvantorPlugin::VERSION.
struct Version {
    static constexpr const char* VERSION = "1.0.119";
};

// The maker's native plug-in behind the channel "com.kelvantor.Plugin": a device unique id, its
// versions, and notices of removed packages.
class KelvantorPlugin : public rt::EventDispatcher {
public:
    static constexpr const char* EXT_CONTEXT_ID = "com.kelvantor.Plugin";
    static constexpr const char* VERSION = Version::VERSION;
    static constexpr const char* VERSION_DEFAULT = "0";
    static constexpr const char* IMPLEMENTATION_DEFAULT = "unknown";
    static constexpr const char* VENDOR = "vendor";

    // The single instance, created on first use; throws when the channel cannot be opened.
    static KelvantorPlugin& service();
    static void init(const std::string& key = "");
    static bool isSupported();
    static bool exists();
    // Forgets the instance (tests).
    static void reset();

    std::string version() const { return VERSION; }
    std::string nativeVersion();
    std::string implementation();
    // Throws rt::NativeCallError when the plug-in does not answer.
    std::string uniqueId(const std::string& type = VENDOR);
    rt::ListenerHandle addEventListener(const std::string& type, rt::Listener fn, bool useCapture = false,
                                        int priority = 0);
    void dispose();

    // Only through service(); anything else ends with an error.
    explicit KelvantorPlugin(int token);
    ~KelvantorPlugin() override;

private:
    void onStatus(const std::string& code, const std::string& text);
    std::unique_ptr<rt::NativeExtensionContext> _context;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

}  // namespace crosspromo
