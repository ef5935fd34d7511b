#pragma once
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <cstdint>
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
    // How long one statement waits for another process's lock: not at all, as a flush runs on
    // the loop; a busy file is tried again at the next flush.
    int busyWaitMs = 0;
    int openAttempts = 3;   // busy opens tried before the stores start in memory
};

// Every store of the app in one SQLite file in the app folder. Only a file that SQLite reports
// corrupt (an integrity check at open, or a flush refused on a constraint), confirmed by a second
// integrity check, is renamed aside with a timestamp; the stores then start from every row a full
// read of it still gives. A busy, full, unwritable or otherwise unavailable file is never moved:
// it is read read-only where it can be, the stores keep their values in memory, and every flush
// tries the file again without waiting for another process's lock. Only regular files are opened:
// anything else in the place of the file or of its log is renamed aside first. A bad row is
// skipped (logged); the rest is read.
class Stores {
public:
    explicit Stores(const std::filesystem::path& appFolder, StoresOptions options = {});
    ~Stores();  // flushes what is pending
    Stores(const Stores&) = delete;
    Stores& operator=(const Stores&) = delete;

    KeyValueStore& open(const std::string& name);
    // Flushes every store with pending writes, waiting up to waitMs for another process's lock
    // (only where the loop is no longer running, as at exit).
    bool flushAll(int waitMs = 0);
    // False when the stores could not be put on disk at all and live in memory only.
    bool persistent() const { return _db != nullptr; }
    // The file could be read but not written.
    bool readOnly() const { return _db != nullptr && _readOnly; }
    const std::filesystem::path& file() const { return _file; }

    static constexpr const char* FILE_NAME = "stores.sqlite";
    static constexpr int EXIT_WAIT_MS = 1000;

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
    // Renames aside what stands in the place of the file or its side files and is no regular
    // file; false when something is left that must not be opened.
    bool onlyRegularFiles();
    struct Row {
        bool item = false;  // a row of map_items, with a name
        std::string store, key, name;
        int kind = 0;
        int valueType = 0;  // SQLite's column type of the value
        int64_t i = 0;
        double d = 0;
        std::string bytes;  // text or blob
    };
    // Every row a full read of the damaged file gives, all or nothing, leaving out the stores
    // whose values this run holds in memory.
    std::vector<Row> salvage();
    void restore(const std::vector<Row>& rows);
    // The file is damaged: moved aside with what could still be read put into a fresh one.
    void recover(const std::string& why);
    bool write(KeyValueStore& s, std::string& why, bool& constraint);

    std::filesystem::path _file;
    StoresOptions _options;
    bool _folderOk = true;
    bool _readOnly = false;
    bool _inFlushAll = false, _reconnectTried = false;
    int _waitMs = 0;  // the busy wait of the connection now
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
