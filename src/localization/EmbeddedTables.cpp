/*
 * Finds a built-in string table by scanning the list for its name; the service lookup builds that
 * name from a language suffix.
 */
#include "localization/EmbeddedTables.h"

#include <string>

namespace localization {

std::optional<std::string_view> embeddedTable(std::string_view fileName) {
    constexpr std::string_view ext = ".txt";
    // The strict comparison leaves a bare ".txt" as it is, not cut to an empty name.
    if (fileName.size() > ext.size() && fileName.substr(fileName.size() - ext.size()) == ext)
        fileName.remove_suffix(ext.size());
    for (const auto& t : embeddedTables())
        if (t.name == fileName) return t.bytes;
    return std::nullopt;
}

std::optional<std::string_view> embeddedServiceTable(std::string_view suffix) {
    if (suffix.empty()) return std::nullopt;
    // "UK" looks up "LocKELVANTOR_UK". The temporary name may go afterwards, as the result views
    // the table's bytes.
    return embeddedTable("LocKELVANTOR_" + std::string(suffix));
}

}  // namespace localization
