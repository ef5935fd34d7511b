#pragma once
#include <optional>
#include <string>

#include "runtime/Value.h"

namespace crosspromo {

// The device-id store: the local store "KelVantor_data".
struct Data {
    static constexpr const char* STORE = "KelVantor_data";
    // Sets the value and writes the store to disk; a failed write is ignored.
    static void save(const std::string& key, const rt::Value& value);
    // The value, or none when the key is missing.
    static std::optional<rt::Value> load(const std::string& key);
    static void clear();
};

}  // namespace crosspromo
