/*
 * Parses JSON text without throwing on bad syntax, after a linear scan has measured its nesting,
 * so text that is too deep is turned down before the parser sees it.
 */
#include "runtime/Json.h"

namespace rt {

size_t jsonDepth(std::string_view text, size_t limit) {
    size_t depth = 0, deepest = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (inString) {
            // Skips the escaped character, so \" doesn't end the string.
            if (c == '\\') ++i;
            else if (c == '"') inString = false;
            continue;
        }
        switch (c) {
            case '"': inString = true; break;
            case '[':
            case '{':
                if (++depth > deepest) deepest = depth;
                // Stops early, so beyond the limit the result is limit + 1, not the full depth.
                if (deepest > limit) return deepest;
                break;
            case ']':
            case '}':
                // Stray closers must not wrap the unsigned depth.
                if (depth > 0) --depth;
                break;
            default: break;
        }
    }
    return deepest;
}

std::optional<nlohmann::json> parseJson(std::string_view text, std::string* error) {
    if (jsonDepth(text) > JSON_MAX_DEPTH) {
        if (error) *error = "nested deeper than " + std::to_string(JSON_MAX_DEPTH) + " levels";
        return std::nullopt;
    }
    auto j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_discarded()) {
        if (error) *error = "not JSON";
        return std::nullopt;
    }
    return j;
}

}  // namespace rt
