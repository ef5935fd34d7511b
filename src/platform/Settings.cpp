/*
 * Turns a settings file into checked values in steps: readSettingsText loads a bounded number of
 * bytes, parse makes JSON of them and refuses repeated keys, and object hands each member to the
 * handler of its name. Problems are appended as lines to the caller's error list, so one bad
 * member does not hide the next. The checks for ad unit ids and service base addresses stand apart
 * from that path; the address check also depends on the origin last given to setPageOrigin.
 */
#include "platform/Settings.h"

#include "platform/Url.h"
#include "runtime/Json.h"
#include "runtime/Log.h"

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>
#include <nlohmann/json.hpp>
#include <set>

namespace rt {

namespace {

// True for an empty view, so callers must check the length themselves.
bool allOf(std::string_view s, bool (*pred)(char)) {
    for (char c : s)
        if (!pred(c)) return false;
    return true;
}
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A key from the file as it may stand in a one-line error: control characters escaped, cut.
std::string printable(const std::string& key) { return logSafe(key, 100); }

// Finds the keys that stand twice in one object, which the parser would silently merge. One
// pass over the text; the nesting is already known to be within the limit.
class DuplicateKeys : public nlohmann::json_sax<nlohmann::json> {
public:
    explicit DuplicateKeys(std::vector<std::string>& found) : _found(found) {}
    // Values do not matter here; returning true keeps the parser going, while false would stop it.
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override {
        // childPath() runs before the push, so it still sees the parent's frame.
        _frames.push_back({true, childPath(), {}});
        return true;
    }
    bool key(string_t& k) override {
        Frame& f = _frames.back();
        // In {"a":{"b":1,"b":2}} the inner frame has the path "a", the second insert of "b" fails,
        // and "a.b" is recorded. Each further repeat is recorded again.
        if (!f.keys.insert(k).second) _found.push_back((f.path.empty() ? "" : f.path + ".") + printable(k));
        _lastKey = k;
        return true;
    }
    bool end_object() override {
        _frames.pop_back();
        return true;
    }
    bool start_array(std::size_t) override {
        _frames.push_back({false, childPath(), {}});
        return true;
    }
    bool end_array() override {
        _frames.pop_back();
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    // One open object or array. The keys of an array's frame stay empty.
    struct Frame {
        bool object;
        std::string path;
        std::set<std::string> keys;
    };
    std::string childPath() const {
        if (_frames.empty()) return "";
        const Frame& p = _frames.back();
        // An element has no key of its own: an object inside the array "a" gets the path "a[]".
        if (!p.object) return p.path + "[]";
        return (p.path.empty() ? "" : p.path + ".") + printable(_lastKey);
    }
    std::vector<std::string>& _found;
    std::vector<Frame> _frames;
    // May be stale after a nested object closes, but the next key() sets it before another
    // member's value begins.
    std::string _lastKey;
};

}  // namespace

std::string unreadableFileReason(const std::string& path) {
    // non-blocking, so a FIFO cannot hold the check
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return std::string("cannot be read: ") + std::strerror(errno);
    struct stat st {};
    // A folder can be opened for reading, so a successful open proves nothing about the type.
    bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    bool folder = S_ISDIR(st.st_mode);
    ::close(fd);
    // Tested first, since a folder is also not a regular file and would get the vaguer message.
    if (folder) return "is a folder, not a file";
    if (!regular) return "is not a regular file";
    return "";
}

bool isAdUnitId(std::string_view s) {
    constexpr std::string_view prefix = "ca-app-pub-";
    // The exact length, 11 + 16 + 1 + 10 = 38, makes the fixed positions below valid: 16 digits, a
    // slash at index 16, then 10 digits.
    if (s.size() != prefix.size() + 16 + 1 + 10 || s.substr(0, prefix.size()) != prefix) return false;
    std::string_view rest = s.substr(prefix.size());
    return allOf(rest.substr(0, 16), isDigit) && rest[16] == '/' && allOf(rest.substr(17), isDigit);
}

// Accepts https on any host, but plain http only on a loopback host or on the page's own origin.
// The final slash is required.
bool isServiceBaseUrl(std::string_view s) {
    if (s.empty() || s.back() != '/') return false;
    std::string_view rest;
    bool plain = false;
    if (s.substr(0, 8) == "https://") rest = s.substr(8);
    else if (s.substr(0, 7) == "http://") rest = s.substr(7), plain = true;
    else return false;
    // As s ends in a slash, none is found only when nothing follows the scheme; the authority is
    // then empty and refused.
    size_t slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    if (authority.empty()) return false;
    // The cast keeps bytes above 0x7f from turning negative where char is signed, which would
    // refuse them as control characters.
    for (char c : s)
        if (static_cast<unsigned char>(c) <= ' ' || c == '\x7f' || c == '?' || c == '#') return false;
    // Text before an "@" is user information, not the host. An "@" later in the path is allowed.
    if (authority.find('@') != std::string_view::npos) return false;
    // host without the port
    std::string_view host = authority;
    // An IPv6 address has colons of its own, so the port is looked for after the bracket:
    // "[::1]:8080" gives the host "[::1]".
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
        // At most a colon and five digits, so std::stol cannot overflow. A bare "host:" fails on
        // the length, and "[::1]x" on the missing colon.
        if (port.size() < 2 || port[0] != ':' || port.size() > 6 || !allOf(port.substr(1), isDigit)) return false;
        long n = std::stol(std::string(port.substr(1)));
        if (n < 1 || n > 65535) return false;
    }
    if (!plain || isLoopbackHost(host)) return true;
    std::string origin = "http://" + std::string(authority);
    for (char& c : origin) c = char(std::tolower(static_cast<unsigned char>(c)));
    return !pageOrigin().empty() && origin == pageOrigin();
}

namespace {
std::string& pageOriginSlot() {
    static std::string origin;
    return origin;
}
}  // namespace

void setPageOrigin(std::string origin) {
    // Lower-cased here as in isServiceBaseUrl, which compares the two as plain strings.
    for (char& c : origin) c = char(std::tolower(static_cast<unsigned char>(c)));
    pageOriginSlot() = std::move(origin);
}
const std::string& pageOrigin() { return pageOriginSlot(); }

using json = nlohmann::json;

void SettingsReader::text(const json& j, const std::string& key, std::string& out) {
    // On a wrong type out keeps its former value, so a default set beforehand survives; the other
    // typed readers do the same.
    if (j.is_string()) out = j.get<std::string>();
    else err(key + " must be a text");
}

void SettingsReader::boolean(const json& j, const std::string& key, bool& out) {
    if (j.is_boolean()) out = j.get<bool>();
    else err(key + " must be true or false");
}

void SettingsReader::number(const json& j, const std::string& key, double& out) {
    if (j.is_number()) out = j.get<double>();
    else err(key + " must be a number");
}

void SettingsReader::integer(const json& j, const std::string& key, int& out) {
    // The unsigned test must come first: 18446744073709551615 read as int64_t would become -1 and
    // pass the range check. A value written 1.0 is a float and is refused.
    if (j.is_number_integer() && !(j.is_number_unsigned() && j.get<uint64_t>() > uint64_t(INT32_MAX)) &&
        j.get<int64_t>() >= INT32_MIN && j.get<int64_t>() <= INT32_MAX)
        out = static_cast<int>(j.get<int64_t>());
    else err(key + " must be a whole number");
}

void SettingsReader::object(const json& j, const std::string& prefix, const Fields& fields) {
    if (!j.is_object()) {
        err((prefix.empty() ? std::string("the settings file") : prefix) + " must be a JSON object");
        return;
    }
    for (auto it = j.begin(); it != j.end(); ++it) {
        std::string key = prefix.empty() ? printable(it.key()) : prefix + "." + printable(it.key());
        // Looked up by the raw name; the escaped one is for messages. The handler receives the
        // full dotted key, which it can pass on as the prefix of a nested object. Members that are
        // absent cause no error.
        auto f = fields.find(it.key());
        if (f == fields.end()) err("unknown key \"" + key + "\"");
        else f->second(it.value(), key);
    }
}

SettingsReader::Field SettingsReader::textField(std::string& out) {
    // Holds this reader and out by reference, so both must outlive the returned handler.
    return [this, &out](const json& v, const std::string& k) { text(v, k, out); };
}

std::optional<json> SettingsReader::parse(std::string_view jsonText) {
    // an editor's byte order mark is no part of the JSON
    if (jsonText.substr(0, 3) == "\xEF\xBB\xBF") jsonText.remove_prefix(3);
    std::string why;
    auto j = parseJson(jsonText, &why);
    if (!j) {
        // Text nested too deeply keeps the reason from parseJson; otherwise a second parse is run
        // for its exception message.
        if (jsonDepth(jsonText) <= JSON_MAX_DEPTH) {
            // the parser's own words say where: a syntax error, or a number past what a double holds (1e400)
            try {
                json ignored = json::parse(jsonText);
                (void)ignored;
            } catch (const json::exception& e) {
                why = e.what();
            }
        }
        _errs.push_back("settings: not valid JSON: " + logSafe(why));
        return std::nullopt;
    }
    std::vector<std::string> twice;
    DuplicateKeys sax(twice);
    json::sax_parse(jsonText, &sax);
    for (auto& k : twice) err("duplicate key \"" + k + "\"");
    // One repeated key refuses the whole document, as the merged JSON no longer shows which value
    // was meant.
    if (!twice.empty()) return std::nullopt;
    return j;
}

void capSettingsErrors(std::vector<std::string>& errs) {
    if (errs.size() <= MAX_SETTINGS_ERRORS) return;
    // With 25 errors, 20 stay and the last line counts 5. Call it once, after all errors are in: a
    // second call would see 21 lines and cut the count line itself.
    size_t more = errs.size() - MAX_SETTINGS_ERRORS;
    errs.resize(MAX_SETTINGS_ERRORS);
    errs.push_back("settings: and " + std::to_string(more) + " more problems");
}

std::optional<std::string> readSettingsText(const std::string& path, std::vector<std::string>& errs) {
    // Comes before the stream is opened, because opening a FIFO there could block.
    std::string why = unreadableFileReason(path);
    std::ifstream in;
    if (why.empty()) {
        in.open(path, std::ios::binary);
        if (!in) why = "cannot be read";
    }
    std::string shownPath = logSafe(path);
    if (!why.empty()) {
        // missing or not permitted: the plain message; anything but a file says what it is
        errs.push_back(why.rfind("cannot be read", 0) == 0 ? "settings: cannot read the file " + shownPath
                                                           : "settings: the file " + shownPath + " " + why);
        return std::nullopt;
    }
    // judged on no more than the limit and a byte, however long the file
    std::string text(MAX_SETTINGS_BYTES + 1, '\0');
    // A shorter file sets the stream's fail state, which is expected; gcount() still gives the
    // bytes read. Exactly 1048576 bytes pass, and one more is refused.
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<size_t>(in.gcount()));
    if (text.size() > MAX_SETTINGS_BYTES) {
        errs.push_back("settings: the file " + shownPath + " is longer than " + std::to_string(MAX_SETTINGS_BYTES) + " bytes");
        return std::nullopt;
    }
    return text;
}

}  // namespace rt
