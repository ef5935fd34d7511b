#pragma once
#include <functional>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rt {

// Reads the members of one settings file, each with the handler its owner gave for its name.
// Unknown names and wrong types are errors, each a line "settings: ..." naming the key.
class SettingsReader {
public:
    using Field = std::function<void(const nlohmann::json&, const std::string& key)>;
    using Fields = std::map<std::string, Field>;

    explicit SettingsReader(std::vector<std::string>& errs) : _errs(errs) {}
    void err(const std::string& m) { _errs.push_back("settings: " + m); }

    void text(const nlohmann::json& j, const std::string& key, std::string& out);
    void boolean(const nlohmann::json& j, const std::string& key, bool& out);
    void number(const nlohmann::json& j, const std::string& key, double& out);
    void integer(const nlohmann::json& j, const std::string& key, int& out);
    // Applies each member of j with the handler of its name; prefix is the key of j ("" at the top).
    void object(const nlohmann::json& j, const std::string& prefix, const Fields& fields);
    Field textField(std::string& out);

    // The file's text as JSON, or none with the error added.
    std::optional<nlohmann::json> parse(std::string_view jsonText);

private:
    std::vector<std::string>& _errs;
};

// A settings file longer than this is refused unread; past this many errors the rest are counted.
constexpr size_t MAX_SETTINGS_BYTES = 1u << 20;
constexpr size_t MAX_SETTINGS_ERRORS = 20;
// Keeps the first MAX_SETTINGS_ERRORS errors and a line that counts the others.
void capSettingsErrors(std::vector<std::string>& errs);

// The whole text of a settings file, or none with the error added.
std::optional<std::string> readSettingsText(const std::string& path, std::vector<std::string>& errs);

// Why a file named on the command line cannot be read as one (a folder, a FIFO, a device, missing,
// no permission), or empty when it can.
std::string unreadableFileReason(const std::string& path);

// Checks shared with other parts of the services.
bool isAdUnitId(std::string_view s);
bool isServiceBaseUrl(std::string_view s);
// The origin a web page was served from ("http://192.168.1.20:8080"), set by the web host: a plain
// http base address on it is allowed too, as the page itself came over it. Empty elsewhere.
void setPageOrigin(std::string origin);
const std::string& pageOrigin();

}  // namespace rt
