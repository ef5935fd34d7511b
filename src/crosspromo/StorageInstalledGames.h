#pragma once
#include <optional>
#include <string>
#include <vector>

#include "platform/Files.h"

namespace crosspromo {

// The installed-games registry: the keys of the maker's games that ran on this device with a
// device id, kept in the private folder, the shared documents and home folders and a local store,
// so that every game adds its own key and the union travels from game to game.
class StorageInstalledGames {
public:
    static constexpr const char* DIRECTORY = "kelvantorinstalledList";
    static constexpr const char* FILE_NAME = "installedGames.str";
    static constexpr int DIR_APP = 0, DIR_DOC = 1, DIR_USER = 2;
    static constexpr const char* STORE_KEY = "list";

    explicit StorageInstalledGames(const std::string& key);

    // The keys joined by ",".
    std::string istalledGames() const;
    const std::vector<std::string>& list() const { return _istalledGames; }
    bool externalWrite() const { return _externalWrite; }

    // Merges one place's text: its items from last to first, each of at least 3 characters and
    // not yet known.
    void addFromString(const std::optional<std::string>& text);

private:
    static std::string filePath();
    static rt::Folder folderOf(int place);
    bool supportExternalWrite();
    void loadInstalledGames();
    void installedGamesAddThis(const std::string& key);
    void saveInstalledGames();
    std::optional<std::string> readPlace(int place) const;

    bool _externalWrite = false;
    std::vector<std::string> _istalledGames;
};

}  // namespace crosspromo
