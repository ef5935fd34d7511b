#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace rt {

// Far above any answer a real server sends; deep enough nesting overflows the stack of every
// recursive walk (copy, destruction, our own readers), so outside JSON past it is no JSON.
constexpr size_t JSON_MAX_DEPTH = 64;

// Depth of the deepest array or object in the text, brackets inside strings not counted; stops
// counting once past `limit`. Linear, no allocation.
size_t jsonDepth(std::string_view text, size_t limit = JSON_MAX_DEPTH);

// Reads JSON that came from outside the program: nothing when the text is not JSON or nests
// deeper than JSON_MAX_DEPTH; `error`, when given, then says why in a few words.
std::optional<nlohmann::json> parseJson(std::string_view text, std::string* error = nullptr);

}  // namespace rt
