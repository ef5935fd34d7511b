/*
 * Converts promoted-game records between JSON and GameInfo, and compares version texts.
 * obj2GameInfo reads loosely typed fields through jsonInteger, which passes strings on to
 * decimalInteger; a value that does not convert becomes a default instead of an error. toInfoJson
 * writes the record back under the same field names.
 */
#include "crosspromo/GameInfo.h"

#include <charconv>
#include <cmath>

namespace crosspromo {

// Campaign 12 and game 7 give "12_7".
std::string GameInfo::key() const { return std::to_string(campaign_id) + "_" + std::to_string(id_game); }

nlohmann::json GameInfo::toInfoJson() const {
    using nlohmann::json;
    // A missing text is written as null, so its field is still present.
    auto text = [](const std::optional<std::string>& s) { return s ? json(*s) : json(nullptr); };
    return json{{"icon_bmp", nullptr},
                {"icon_loaded", true},
                {"icon_load_try", icon_load_try},
                {"icon_load_timer", icon_load_timer},
                {"campaign_id", campaign_id},
                {"id_game", id_game},
                {"title", text(title)},
                {"icon_url", text(icon_url)},
                {"icon_last_update", text(icon_last_update)},
                {"market_url", text(market_url)},
                {"featured", featured},
                {"priority", priority}};
}

std::optional<int64_t> decimalInteger(const std::string& s) {
    size_t i = (!s.empty() && s[0] == '-') ? 1 : 0;
    // Rejects the empty text and a lone "-".
    if (i >= s.size()) return std::nullopt;
    for (size_t k = i; k < s.size(); ++k)
        if (s[k] < '0' || s[k] > '9') return std::nullopt;
    int64_t v = 0;
    auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    // Overflow shows up here: 9223372036854775808, one past the largest int64_t, gives none.
    if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
    return v;
}

std::optional<int64_t> jsonInteger(const nlohmann::json& v) {
    if (v.is_number_integer()) {
        // Converting a larger unsigned value would wrap to a negative one.
        if (v.is_number_unsigned() && v.get<uint64_t>() > uint64_t(INT64_MAX)) return std::nullopt;
        return v.get<int64_t>();
    }
    if (v.is_number_float()) {
        double d = v.get<double>();
        // Below 9e15 a double holds whole numbers exactly. 3.0 gives 3, while 3.5, infinity and
        // NaN give none.
        if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9e15) return int64_t(d);
        return std::nullopt;
    }
    if (v.is_string()) return decimalInteger(v.get<std::string>());
    return std::nullopt;
}

std::shared_ptr<GameInfo> obj2GameInfo(const nlohmann::json& o) {
    auto g = std::make_shared<GameInfo>();
    // The result is never null: a source that is no object gives a record of defaults.
    if (!o.is_object()) return g;
    auto integer = [&](const char* name) -> int64_t {
        auto it = o.find(name);
        if (it == o.end()) return 0;
        return jsonInteger(*it).value_or(0);
    };
    auto text = [&](const char* name) -> std::optional<std::string> {
        auto it = o.find(name);
        if (it == o.end() || it->is_null()) return std::nullopt;
        if (it->is_string()) return it->get<std::string>();
        if (it->is_number_integer()) return std::to_string(it->get<int64_t>());
        // Other kinds, such as booleans or arrays, are kept as their JSON text.
        return it->dump();
    };
    g->campaign_id = integer("campaign_id");
    g->id_game = integer("id_game");
    g->title = text("title");
    g->icon_url = text("icon_url");
    g->icon_last_update = text("icon_last_update");
    g->market_url = text("market_url");
    g->priority = integer("priority");
    g->featured = integer("featured");
    auto loaded = o.find("icon_loaded");
    g->icon_loaded = loaded != o.end() && loaded->is_boolean() && loaded->get<bool>();
    return g;
}

bool isNewVersion(const std::string& newer, const std::string& old) {
    // Dots and positions past the end count as 0, so "1.2.1" is newer than "1.2": at index 4 it
    // has 1 against 0.
    auto digit = [](const std::string& s, size_t i) { return i < s.size() && s[i] >= '0' && s[i] <= '9' ? s[i] - '0' : 0; };
    for (size_t i = 0; i < newer.size(); ++i) {
        int a = digit(newer, i), b = digit(old, i);
        if (a > b) return true;
        if (a < b) return false;
    }
    // No digit differed, so equal texts are not newer.
    return false;
}

}  // namespace crosspromo
