#pragma once
#include <memory>
#include <string>

#include "platform/native/NativeExtension.h"

namespace rt {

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

}  // namespace rt
