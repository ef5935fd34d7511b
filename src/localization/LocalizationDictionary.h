#pragma once
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace localization {

// One string table: key=text lines parsed from a table file, with a reserve table for lookups
// that the current one cannot answer.
class LocalizationDictionary {
  public:
    static constexpr std::string_view ERROR_PREFIX = "[!!!LOCALISATION ERROR!!!] ";

    LocalizationDictionary() = default;
    virtual ~LocalizationDictionary() = default;
    LocalizationDictionary(const LocalizationDictionary&) = delete;
    LocalizationDictionary& operator=(const LocalizationDictionary&) = delete;

    // The text for a key. An absent or empty text is logged and looked up in the reserve table;
    // without one, an empty text comes back as "" and an unknown key as no text at all.
    std::optional<std::string> getTxt(std::string_view key) const;

    // A table file's bytes as text: UTF-8, the byte-order mark dropped, broken sequences replaced
    // by U+FFFD so that nothing downstream cuts a character in half.
    static std::string textFromFileBytes(std::string_view bytes);

  protected:
    // Replaces the whole table by the entries of one file's text.
    void parseAndFillDic(std::string_view text);

    // Fills the reserve table from a table file's bytes, replacing what it held.
    void reserveDictionary(std::string_view fileBytes);

    // Development aid: logs keys declared twice, declared keys without text and texts nobody declares.
    void checkForError(const std::vector<std::string>& keys) const;

    // When set, the next parse logs a declaration line per stored key, then clears itself.
    bool _generateConstByTrace = false;

  private:
    // Stored text for a key, or null; does not log.
    const std::string* find(std::string_view key) const;
    void store(std::string key, std::string text);

    std::unordered_map<std::string, std::string> _table;
    std::vector<std::string> _order;  // first-seen order of the keys, for the surplus check
    std::unique_ptr<LocalizationDictionary> _reserveDictionary;
};

}  // namespace localization
