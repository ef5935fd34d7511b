// Any bytes as a play script: parsed or refused with one line naming the line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/PlayScript.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto r = app::parseScript(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!r.ok() && r.error.empty()) std::abort();
    return 0;
}
