// Any bytes as a settings file: a result or settings errors, never an exception.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "host/desktop/DesktopSettings.h"
#include "platform/Settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto r = rt::desktopSettingsFromJson(std::string_view(reinterpret_cast<const char*>(data), size));
    for (auto& e : r.errors)
        if (e.rfind("settings: ", 0) != 0 || e.find('\n') != std::string::npos) std::abort();
    if (r.ok() && !rt::host::validateSettings(r.settings).empty()) std::abort();
    return 0;
}
