#pragma once
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "runtime/Value.h"

struct sqlite3;
struct sqlite3_stmt;

namespace rt {

// One entry of a local store: a plain value (none, bool, number, int, text) or a map of
// named plain values (the consent values).
using ValueMap = std::map<std::string, Value>;
using StoreEntry = std::variant<Value, ValueMap>;

class Stores;

// A named local store. Reads come from memory; writes stay in memory until flush(), which
// commits them durably. An unflushed write is lost if the process dies.
class KeyValueStore {
public:
    const std::string& name() const { return _name; }
    std::optional<StoreEntry> get(const std::string& key) const;
    void set(const std::string& key, StoreEntry entry);
    void remove(const std::string& key);
    void clear();
    std::vector<std::string> keys() const;
    bool hasPendingWrites() const { return !_pending.empty(); }
    // Commits this store's writes; false (with a log line) when the disk refused them, in which
    // case the writes stay pending and the next flush tries again.
    bool flush();

private:
    friend class Stores;
    KeyValueStore(Stores& owner, std::string name) : _owner(owner), _name(std::move(name)) {}
    Stores& _owner;
    std::string _name;
    std::map<std::string, StoreEntry> _entries;
    // key -> new entry, or none for a removal
    std::map<std::string, std::optional<StoreEntry>> _pending;
    // False while the file could not be read (busy, unavailable): read again before the next
    // commit, with this store's own changes laid over what the file holds.
    bool _loaded = true;
};

struct StoresOptions {
    int busyWaitMs = 2000;  // how long one statement waits for another process's lock
    int openAttempts = 3;   // busy opens tried before the stores start in memory
};

// Every store of the app in one SQLite file in the app folder. Only a file that SQLite reports
// corrupt, confirmed by an integrity check, is renamed aside with a timestamp (the stores then
// start empty). A busy, full, unwritable or otherwise unavailable file is never moved: it is read
// read-only where it can be, the stores keep their values in memory, and every flush tries the
// file again. A bad row is skipped (logged); the rest is read.
class Stores {
public:
    explicit Stores(const std::filesystem::path& appFolder, StoresOptions options = {});
    ~Stores();  // flushes what is pending
    Stores(const Stores&) = delete;
    Stores& operator=(const Stores&) = delete;

    KeyValueStore& open(const std::string& name);
    // Flushes every store with pending writes.
    bool flushAll();
    // False when the stores could not be put on disk at all and live in memory only.
    bool persistent() const { return _db != nullptr; }
    // The file could be read but not written.
    bool readOnly() const { return _db != nullptr && _readOnly; }
    const std::filesystem::path& file() const { return _file; }

    static constexpr const char* FILE_NAME = "stores.sqlite";

private:
    friend class KeyValueStore;
    enum class Opened { Ok, Busy, Corrupt, Failed };
    enum class Loaded { Ok, Unavailable, Corrupt };
    void connect();
    Opened openDatabase(bool readOnly, bool immutable = false);
    Opened failed(int rc);
    bool confirmedCorrupt();
    void closeDatabase();
    Loaded loadStore(KeyValueStore& s);
    // Opens the file again for writing, and reads the stores that could not be read; false when
    // the file still cannot take a commit.
    bool reconnect();
    bool commit(KeyValueStore& s);
    void moveAside(const std::string& why);
    void rewriteAllLater();

    std::filesystem::path _file;
    StoresOptions _options;
    bool _folderOk = true;
    bool _readOnly = false;
    bool _inFlushAll = false, _reconnectTried = false;
    std::string _why;  // the last failure, for the log
    sqlite3* _db = nullptr;
    sqlite3_stmt* _selectEntries = nullptr;
    sqlite3_stmt* _selectItems = nullptr;
    sqlite3_stmt* _upsertEntry = nullptr;
    sqlite3_stmt* _deleteEntry = nullptr;
    sqlite3_stmt* _deleteItems = nullptr;
    sqlite3_stmt* _insertItem = nullptr;
    std::map<std::string, std::unique_ptr<KeyValueStore>> _stores;
};

}  // namespace rt
