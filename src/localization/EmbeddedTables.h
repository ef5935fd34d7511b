#pragma once
#include <optional>
#include <span>
#include <string_view>

namespace localization {

// A string table file built into the program, byte for byte as it stands in src/localization/tables.
struct EmbeddedTable {
    std::string_view name;   // the file name without extension, e.g. "LocKELVANTOR_UK"
    std::string_view bytes;  // the whole file, byte-order mark included
};

// Every embedded table, sorted by name.
std::span<const EmbeddedTable> embeddedTables();

// The table of that file name ("LocKELVANTOR_UK", with or without ".txt"), or nothing.
std::optional<std::string_view> embeddedTable(std::string_view fileName);

// The service table's file for a language suffix ("UK", "ARA", ...), or nothing.
std::optional<std::string_view> embeddedServiceTable(std::string_view suffix);

}  // namespace localization
