/*
 * Builds the list of known keys by merging up to three files and a local store, then adds the
 * caller's own key. The constructor does all of this: a probe of the documents folder decides
 * which files take part, the load fills the list in memory, and a key not found there causes the
 * whole list to be saved to the same places.
 */
#include "crosspromo/StorageInstalledGames.h"

#include <algorithm>

#include "crosspromo/PromoEnv.h"
#include "runtime/Log.h"

namespace crosspromo {

StorageInstalledGames::StorageInstalledGames(const std::string& key) {
    // Must come first: readPlace and saveInstalledGames leave out the documents and home files
    // while this is false.
    _externalWrite = supportExternalWrite();
    loadInstalledGames();
    installedGamesAddThis(key);
}

std::string StorageInstalledGames::filePath() { return std::string(DIRECTORY) + "/" + FILE_NAME; }

rt::Folder StorageInstalledGames::folderOf(int place) {
    return place == DIR_DOC ? rt::Folder::Documents : place == DIR_USER ? rt::Folder::Home : rt::Folder::App;
}

bool StorageInstalledGames::supportExternalWrite() {
    auto& files = promoEnv().files;
    if (!files) return false;
    // This one probe decides for the home folder as well as for the documents folder.
    auto probe = files->probeWritable(rt::Folder::Documents, std::string(DIRECTORY) + "/support.tss");
    promoLinkRefused(probe);
    return probe.ok;
}

std::string StorageInstalledGames::istalledGames() const {
    std::string out;
    for (size_t i = 0; i < _istalledGames.size(); ++i) {
        if (i) out += ",";
        out += _istalledGames[i];
    }
    return out;
}

void StorageInstalledGames::addFromString(const std::optional<std::string>& text) {
    if (!text || text->empty()) return;
    std::vector<std::string> items;
    size_t pos = 0;
    for (;;) {
        size_t comma = text->find(',', pos);
        items.push_back(text->substr(pos, comma == std::string::npos ? std::string::npos : comma - pos));
        if (comma == std::string::npos) break;
        pos = comma + 1;
    }
    // With an empty list, "abc,de,fgh" adds fgh, then abc, and drops de for having fewer than 3
    // characters. Keys found in an earlier place keep their position.
    for (auto it = items.rbegin(); it != items.rend(); ++it)
        if (it->size() >= 3 && std::find(_istalledGames.begin(), _istalledGames.end(), *it) == _istalledGames.end())
            _istalledGames.push_back(*it);
}

std::optional<std::string> StorageInstalledGames::readPlace(int place) const {
    // An empty text is skipped by addFromString just like a missing one, so a place left out adds
    // nothing.
    if (place != DIR_APP && !_externalWrite) return std::string();
    auto& files = promoEnv().files;
    if (!files) return std::string();
    return files->readText(folderOf(place), filePath());
}

void StorageInstalledGames::loadInstalledGames() {
    _istalledGames.clear();
    for (int place : {DIR_APP, DIR_DOC, DIR_USER}) addFromString(readPlace(place));
    auto entry = promoStore(DIRECTORY).get(STORE_KEY);
    if (entry)
        if (auto* v = std::get_if<rt::Value>(&*entry); v && v->isText()) addFromString(v->toText());
}

void StorageInstalledGames::installedGamesAddThis(const std::string& key) {
    // A known key ends here, so a start that adds no key writes nothing.
    if (std::find(_istalledGames.begin(), _istalledGames.end(), key) != _istalledGames.end()) return;
    _istalledGames.push_back(key);
    saveInstalledGames();
}

void StorageInstalledGames::saveInstalledGames() {
    std::string text = istalledGames();
    auto& files = promoEnv().files;
    for (int place : {DIR_APP, DIR_DOC, DIR_USER}) {
        if (place != DIR_APP && !_externalWrite) continue;
        // A failed place does not stop the loop: each place gets the full list, so the others
        // remain usable alone.
        rt::FileResult written = files ? files->writeText(folderOf(place), filePath(), text) : rt::FileResult{};
        promoLinkRefused(written);
        if (!written.ok) rt::log("[KelVantor] ERROR in StorageInstalledGames function saveStringFile");
    }
    auto& store = promoStore(DIRECTORY);
    store.set(STORE_KEY, rt::Value(text));
    store.flush();
}

}  // namespace crosspromo
