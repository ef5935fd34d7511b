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
};

// Every store of the app in one SQLite file in the app folder. A file that cannot be opened or
// read is renamed aside with a timestamp and the stores start empty.
class Stores {
public:
    explicit Stores(const std::filesystem::path& appFolder);
    ~Stores();  // flushes what is pending
    Stores(const Stores&) = delete;
    Stores& operator=(const Stores&) = delete;

    KeyValueStore& open(const std::string& name);
    // Flushes every store with pending writes.
    bool flushAll();
    // False when the stores could not be put on disk at all and live in memory only.
    bool persistent() const { return _db != nullptr; }
    const std::filesystem::path& file() const { return _file; }

    static constexpr const char* FILE_NAME = "stores.sqlite";

private:
    friend class KeyValueStore;
    bool openDatabase();
    void closeDatabase();
    bool loadStore(KeyValueStore& s);
    bool commit(KeyValueStore& s);
    void moveAside(const std::string& why);

    std::filesystem::path _file;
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
