#include "platform/Settings.h"

#include "platform/Url.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

namespace rt {

namespace {

bool allOf(std::string_view s, bool (*pred)(char)) {
    for (char c : s)
        if (!pred(c)) return false;
    return true;
}
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLowerHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f'); }
bool isUpperHex(char c) { return isDigit(c) || (c >= 'A' && c <= 'F'); }
bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool isApplicationId(std::string_view s) {
    // reverse-domain form: at least two segments, each a letter followed by letters, digits or '_'
    int segments = 0;
    size_t i = 0;
    while (true) {
        size_t j = s.find('.', i);
        std::string_view seg = s.substr(i, j == std::string_view::npos ? std::string_view::npos : j - i);
        if (seg.empty() || !isAlpha(seg[0])) return false;
        for (char c : seg)
            if (!isAlpha(c) && !isDigit(c) && c != '_') return false;
        ++segments;
        if (j == std::string_view::npos) break;
        i = j + 1;
    }
    return segments >= 2;
}

}  // namespace

std::string unreadableFileReason(const std::string& path) {
    // non-blocking, so a FIFO cannot hold the check
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return std::string("cannot be read: ") + std::strerror(errno);
    struct stat st {};
    bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    bool folder = S_ISDIR(st.st_mode);
    ::close(fd);
    if (folder) return "is a folder, not a file";
    if (!regular) return "is not a regular file";
    return "";
}

bool isAdUnitId(std::string_view s) {
    constexpr std::string_view prefix = "ca-app-pub-";
    if (s.size() != prefix.size() + 16 + 1 + 10 || s.substr(0, prefix.size()) != prefix) return false;
    std::string_view rest = s.substr(prefix.size());
    return allOf(rest.substr(0, 16), isDigit) && rest[16] == '/' && allOf(rest.substr(17), isDigit);
}

bool isServiceBaseUrl(std::string_view s) {
    if (s.empty() || s.back() != '/') return false;
    std::string_view rest;
    bool plain = false;
    if (s.substr(0, 8) == "https://") rest = s.substr(8);
    else if (s.substr(0, 7) == "http://") rest = s.substr(7), plain = true;
    else return false;
    size_t slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    if (authority.empty()) return false;
    for (char c : s)
        if (static_cast<unsigned char>(c) <= ' ' || c == '\x7f' || c == '?' || c == '#') return false;
    if (authority.find('@') != std::string_view::npos) return false;
    // host without the port
    std::string_view host = authority;
    if (host.front() == '[') {
        size_t close = host.find(']');
        if (close == std::string_view::npos) return false;
        host = host.substr(0, close + 1);
    } else if (size_t colon = host.rfind(':'); colon != std::string_view::npos) {
        host = host.substr(0, colon);
    }
    if (host.empty()) return false;
    if (host.size() < authority.size()) {
        // a port, when given, is a number from 1 to 65535
        std::string_view port = authority.substr(host.size());
        if (port.size() < 2 || port[0] != ':' || port.size() > 6 || !allOf(port.substr(1), isDigit)) return false;
        long n = std::stol(std::string(port.substr(1)));
        if (n < 1 || n > 65535) return false;
    }
    return !plain || isLoopbackHost(host);
}

Settings Settings::defaults() {
    Settings s;
    s.gameKey = "4f9c2a7e1b3d5c8a6e0f2b4d7a9c1e3f";
    s.consentBaseUrl = "https://consent.frostlane-games.com/";
    s.promotionBaseUrl = "https://promo.frostlane-games.com/";
    s.applicationId = "com.frostlane.cupcakeshop";
    s.iosStoreId = "1459032716";
    s.adUnits.androidBanner = "ca-app-pub-0000000000000000/1000000001";
    s.adUnits.androidInterstitial = "ca-app-pub-0000000000000000/1000000002";
    s.adUnits.iosBanner = "ca-app-pub-0000000000000000/2000000001";
    s.adUnits.iosInterstitial = "ca-app-pub-0000000000000000/2000000002";
    s.testDeviceIds = {"3B1F6E0A9C24D57B8E03A6F1C29D4B70", "A7D20C5E81F94B36D0E7259C4A1B8F63"};
    return s;
}

std::vector<std::string> validateSettings(const Settings& s) {
    std::vector<std::string> errs;
    auto err = [&](const std::string& m) { errs.push_back("settings: " + m); };
    if (s.gameKey.size() != 32 || !allOf(s.gameKey, isLowerHex))
        err("gameKey must be 32 lowercase hexadecimal characters");
    if (!isServiceBaseUrl(s.consentBaseUrl))
        err("consentBaseUrl must be an https address (plain http only on a loopback host) ending in \"/\"");
    if (!isServiceBaseUrl(s.promotionBaseUrl))
        err("promotionBaseUrl must be an https address (plain http only on a loopback host) ending in \"/\"");
    if (!isApplicationId(s.applicationId))
        err("applicationId must be a reverse-domain identifier such as \"com.example.game\"");
    if (s.iosStoreId.size() != 10 || !allOf(s.iosStoreId, isDigit)) err("iosStoreId must be 10 digits");
    const std::pair<const char*, const std::string*> units[] = {
        {"androidBanner", &s.adUnits.androidBanner},
        {"androidInterstitial", &s.adUnits.androidInterstitial},
        {"iosBanner", &s.adUnits.iosBanner},
        {"iosInterstitial", &s.adUnits.iosInterstitial},
    };
    for (auto& [name, v] : units)
        if (!isAdUnitId(*v))
            err(std::string("adUnits.") + name + " must be \"ca-app-pub-\", 16 digits, \"/\" and 10 digits");
    if (s.testDeviceIds.size() != 2) {
        err("testDeviceIds must list exactly two identifiers");
    } else {
        for (size_t i = 0; i < 2; ++i)
            if (s.testDeviceIds[i].size() != 32 || !allOf(s.testDeviceIds[i], isUpperHex))
                err("testDeviceIds[" + std::to_string(i) + "] must be 32 uppercase hexadecimal characters");
    }
    if (!(s.ads.fill >= 0 && s.ads.fill <= 1)) err("ads.fill must be a number from 0 to 1");
    if (s.ads.latencyMs < 0 || s.ads.latencyMs > 60000) err("ads.latencyMs must be a whole number from 0 to 60000");
    if (s.ads.failEvery < 0) err("ads.failEvery must be a whole number, 0 or more");
    return errs;
}

namespace {

using json = nlohmann::json;

// A key from the file as it may stand in a one-line error: control characters escaped.
std::string printable(const std::string& key) {
    std::string out;
    for (unsigned char c : key) {
        if (c < 0x20 || c == 0x7f) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        } else {
            out += char(c);
        }
    }
    return out;
}

struct Reader {
    std::vector<std::string>& errs;
    void err(const std::string& m) { errs.push_back("settings: " + m); }

    void text(const json& j, const std::string& key, std::string& out) {
        if (j.is_string()) out = j.get<std::string>();
        else err(key + " must be a text");
    }
    void boolean(const json& j, const std::string& key, bool& out) {
        if (j.is_boolean()) out = j.get<bool>();
        else err(key + " must be true or false");
    }
    void number(const json& j, const std::string& key, double& out) {
        if (j.is_number()) out = j.get<double>();
        else err(key + " must be a number");
    }
    void integer(const json& j, const std::string& key, int& out) {
        if (j.is_number_integer() && !(j.is_number_unsigned() && j.get<uint64_t>() > uint64_t(INT32_MAX)) &&
            j.get<int64_t>() >= INT32_MIN && j.get<int64_t>() <= INT32_MAX)
            out = static_cast<int>(j.get<int64_t>());
        else err(key + " must be a whole number");
    }
    // Applies each member of j with the handler of its name; unknown names are errors.
    void object(const json& j, const std::string& prefix,
                const std::map<std::string, std::function<void(const json&, const std::string&)>>& fields) {
        if (!j.is_object()) {
            err((prefix.empty() ? std::string("the settings file") : prefix) + " must be a JSON object");
            return;
        }
        for (auto it = j.begin(); it != j.end(); ++it) {
            std::string key = prefix.empty() ? printable(it.key()) : prefix + "." + printable(it.key());
            auto f = fields.find(it.key());
            if (f == fields.end()) err("unknown key \"" + key + "\"");
            else f->second(it.value(), key);
        }
    }
};

void applyJson(const json& j, SettingsResult& r);

}  // namespace

SettingsResult settingsFromJson(std::string_view jsonText) {
    SettingsResult r;
    r.settings = Settings::defaults();
    json j;
    try {
        j = json::parse(jsonText);
    } catch (const json::exception& e) {
        // a syntax error, or a number past what a double holds (1e400)
        r.errors.push_back(std::string("settings: not valid JSON: ") + e.what());
        return r;
    }
    try {
        applyJson(j, r);
    } catch (const std::exception& e) {
        r.errors.push_back(std::string("settings: a value cannot be used: ") + e.what());
    }
    if (!r.errors.empty()) return r;
    r.errors = validateSettings(r.settings);
    return r;
}

namespace {

void applyJson(const json& j, SettingsResult& r) {
    Settings& s = r.settings;
    Reader rd{r.errors};
    using F = std::function<void(const json&, const std::string&)>;
    auto textField = [&](std::string& out) -> F { return [&rd, &out](const json& v, const std::string& k) { rd.text(v, k, out); }; };
    rd.object(j, "",
              {
                  {"gameKey", textField(s.gameKey)},
                  {"consentBaseUrl", textField(s.consentBaseUrl)},
                  {"promotionBaseUrl", textField(s.promotionBaseUrl)},
                  {"applicationId", textField(s.applicationId)},
                  {"iosStoreId", textField(s.iosStoreId)},
                  {"adUnits",
                   [&](const json& v, const std::string& k) {
                       rd.object(v, k,
                                 {{"androidBanner", textField(s.adUnits.androidBanner)},
                                  {"androidInterstitial", textField(s.adUnits.androidInterstitial)},
                                  {"iosBanner", textField(s.adUnits.iosBanner)},
                                  {"iosInterstitial", textField(s.adUnits.iosInterstitial)}});
                   }},
                  {"testDeviceIds",
                   [&](const json& v, const std::string& k) {
                       if (!v.is_array()) return rd.err(k + " must be a list of texts");
                       std::vector<std::string> ids;
                       for (const auto& e : v) {
                           if (!e.is_string()) return rd.err(k + " must be a list of texts");
                           ids.push_back(e.get<std::string>());
                       }
                       s.testDeviceIds = std::move(ids);
                   }},
                  {"ads",
                   [&](const json& v, const std::string& k) {
                       rd.object(v, k,
                                 {{"supported", [&](const json& x, const std::string& kk) { rd.boolean(x, kk, s.ads.supported); }},
                                  {"fill", [&](const json& x, const std::string& kk) { rd.number(x, kk, s.ads.fill); }},
                                  {"latencyMs", [&](const json& x, const std::string& kk) { rd.integer(x, kk, s.ads.latencyMs); }},
                                  {"failEvery", [&](const json& x, const std::string& kk) { rd.integer(x, kk, s.ads.failEvery); }}});
                   }},
                  {"limitAdTracking", [&](const json& v, const std::string& k) { rd.boolean(v, k, s.limitAdTracking); }},
                  {"rating",
                   [&](const json& v, const std::string& k) {
                       rd.object(v, k, {{"supported", [&](const json& x, const std::string& kk) { rd.boolean(x, kk, s.rating.supported); }}});
                   }},
              });
}

}  // namespace

SettingsResult loadSettingsFile(const std::string& path) {
    std::string why = unreadableFileReason(path);
    std::ifstream in;
    if (why.empty()) {
        in.open(path, std::ios::binary);
        if (!in) why = "cannot be read";
    }
    if (!why.empty()) {
        SettingsResult r;
        r.settings = Settings::defaults();
        r.errors.push_back("settings: the file " + path + " " + why);
        return r;
    }
    std::ostringstream ss;
    ss << in.rdbuf();
    return settingsFromJson(ss.str());
}

}  // namespace rt
