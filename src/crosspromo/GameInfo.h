#pragma once
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "platform/Picture.h"

namespace crosspromo {

// One promoted game of the more-games list.
struct GameInfo {
    std::shared_ptr<rt::Picture> icon_bmp;
    bool icon_loaded = false;
    int icon_load_try = 0;
    int icon_load_timer = 0;
    int64_t campaign_id = 0;
    int64_t id_game = 0;
    std::optional<std::string> title;
    std::optional<std::string> icon_url;
    std::optional<std::string> icon_last_update;
    std::optional<std::string> market_url;
    int64_t featured = 0;
    int64_t priority = 0;

    // "campaign_game", both in decimal.
    std::string key() const;
    // The info file's object: the twelve fields, icon_bmp null, icon_loaded true.
    nlohmann::json toInfoJson() const;
};

// From a list entry of an answer or an info file: integers converted (absent or not integral: 0),
// texts copied (absent: none), icon_loaded only when the source says true.
std::shared_ptr<GameInfo> obj2GameInfo(const nlohmann::json& o);

// An integer of JSON: a whole number, or a text of decimal digits with an optional sign.
std::optional<int64_t> jsonInteger(const nlohmann::json& v);
// Only "-"? digits, nothing else, within 64 bits.
std::optional<int64_t> decimalInteger(const std::string& s);

// Is the version text `newer` newer than `old`, digit by digit over the length of `newer`.
bool isNewVersion(const std::string& newer, const std::string& old);

}  // namespace crosspromo
