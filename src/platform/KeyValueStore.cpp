#include "platform/KeyValueStore.h"

#include <cstring>
#include <ctime>
#include <sqlite3.h>

#include "runtime/Log.h"

namespace fs = std::filesystem;

namespace rt {

namespace {

enum Kind { KIND_NONE = 0, KIND_BOOL = 1, KIND_NUMBER = 2, KIND_INT = 3, KIND_TEXT = 4, KIND_MAP = 5 };

const char* SCHEMA =
    "CREATE TABLE IF NOT EXISTS entries(store TEXT NOT NULL, key TEXT NOT NULL, kind INTEGER NOT NULL,"
    " value, PRIMARY KEY(store, key)) WITHOUT ROWID;"
    "CREATE TABLE IF NOT EXISTS map_items(store TEXT NOT NULL, key TEXT NOT NULL, name TEXT NOT NULL,"
    " kind INTEGER NOT NULL, value, PRIMARY KEY(store, key, name)) WITHOUT ROWID;";

void bindValue(sqlite3_stmt* st, int kindCol, int valueCol, const Value& v) {
    switch (v.type()) {
        case ValueType::None:
            sqlite3_bind_int(st, kindCol, KIND_NONE);
            sqlite3_bind_null(st, valueCol);
            break;
        case ValueType::Bool:
            sqlite3_bind_int(st, kindCol, KIND_BOOL);
            sqlite3_bind_int(st, valueCol, v.toBool() ? 1 : 0);
            break;
        case ValueType::Number: {
            // the bits themselves, so NaN and -0 come back as they went in
            double d = v.toNumber();
            sqlite3_bind_int(st, kindCol, KIND_NUMBER);
            sqlite3_bind_blob(st, valueCol, &d, sizeof d, SQLITE_TRANSIENT);
            break;
        }
        case ValueType::Int:
            sqlite3_bind_int(st, kindCol, KIND_INT);
            sqlite3_bind_int(st, valueCol, v.toInt());
            break;
        case ValueType::Text: {
            std::string t = v.toText();
            sqlite3_bind_int(st, kindCol, KIND_TEXT);
            sqlite3_bind_text(st, valueCol, t.data(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
            break;
        }
    }
}

// False when the row holds something this code never writes.
bool readValue(sqlite3_stmt* st, int kindCol, int valueCol, Value& out) {
    int kind = sqlite3_column_int(st, kindCol);
    switch (kind) {
        case KIND_NONE: out = Value(); return true;
        case KIND_BOOL: out = Value(sqlite3_column_int(st, valueCol) != 0); return true;
        case KIND_NUMBER: {
            if (sqlite3_column_bytes(st, valueCol) != sizeof(double)) return false;
            double d;
            std::memcpy(&d, sqlite3_column_blob(st, valueCol), sizeof d);
            out = Value(d);
            return true;
        }
        case KIND_INT: out = Value(static_cast<int32_t>(sqlite3_column_int(st, valueCol))); return true;
        case KIND_TEXT: {
            const unsigned char* t = sqlite3_column_text(st, valueCol);
            int n = sqlite3_column_bytes(st, valueCol);
            out = Value(std::string(reinterpret_cast<const char*>(t ? t : reinterpret_cast<const unsigned char*>("")), static_cast<size_t>(n)));
            return true;
        }
        default: return false;
    }
}

void bindText(sqlite3_stmt* st, int col, const std::string& s) {
    sqlite3_bind_text(st, col, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
}

std::string timestamp() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
    return buf;
}

}  // namespace

// ---- KeyValueStore ----

std::optional<StoreEntry> KeyValueStore::get(const std::string& key) const {
    auto it = _entries.find(key);
    if (it == _entries.end()) return std::nullopt;
    return it->second;
}

void KeyValueStore::set(const std::string& key, StoreEntry entry) {
    _entries[key] = entry;
    _pending[key] = std::move(entry);
}

void KeyValueStore::remove(const std::string& key) {
    if (_entries.erase(key) > 0) _pending[key] = std::nullopt;
}

void KeyValueStore::clear() {
    for (auto& [k, _] : _entries) _pending[k] = std::nullopt;
    _entries.clear();
}

std::vector<std::string> KeyValueStore::keys() const {
    std::vector<std::string> out;
    for (auto& [k, _] : _entries) out.push_back(k);
    return out;
}

bool KeyValueStore::flush() {
    if (_pending.empty()) return true;
    return _owner.commit(*this);
}

// ---- Stores ----

Stores::Stores(const fs::path& appFolder) : _file(appFolder / FILE_NAME) {
    std::error_code ec;
    fs::create_directories(appFolder, ec);
    if (ec) {
        log("[services] stores: cannot create " + appFolder.string() + " (" + ec.message() + "); stores kept in memory only");
        return;
    }
    if (!openDatabase()) {
        if (_db) moveAside(sqlite3_errmsg(_db));
        else moveAside("cannot open");
    }
}

Stores::~Stores() {
    flushAll();
    closeDatabase();
}

void Stores::closeDatabase() {
    for (sqlite3_stmt** st : {&_selectEntries, &_selectItems, &_upsertEntry, &_deleteEntry, &_deleteItems, &_insertItem}) {
        sqlite3_finalize(*st);
        *st = nullptr;
    }
    if (_db) sqlite3_close(_db);
    _db = nullptr;
}

bool Stores::openDatabase() {
    closeDatabase();
    if (sqlite3_open_v2(_file.c_str(), &_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
        return false;
    sqlite3_busy_timeout(_db, 2000);
    sqlite3_extended_result_codes(_db, 1);
    // The first statement reads the header, so a file that is no database fails here.
    char* mode = nullptr;
    bool wal = false;
    auto grab = [](void* out, int, char** vals, char**) {
        *static_cast<char**>(out) = vals[0] ? sqlite3_mprintf("%s", vals[0]) : nullptr;
        return 0;
    };
    if (sqlite3_exec(_db, "PRAGMA journal_mode=WAL", grab, &mode, nullptr) != SQLITE_OK) {
        sqlite3_free(mode);
        return false;
    }
    wal = mode && std::strcmp(mode, "wal") == 0;
    sqlite3_free(mode);
    if (!wal) return false;
    char* check = nullptr;
    if (sqlite3_exec(_db, "PRAGMA quick_check", grab, &check, nullptr) != SQLITE_OK || !check ||
        std::strcmp(check, "ok") != 0) {
        sqlite3_free(check);
        return false;
    }
    sqlite3_free(check);
    // A flush is a durable commit: the WAL is synced at every commit.
    if (sqlite3_exec(_db, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr) != SQLITE_OK) return false;
    if (sqlite3_exec(_db, SCHEMA, nullptr, nullptr, nullptr) != SQLITE_OK) return false;
    struct {
        sqlite3_stmt** st;
        const char* sql;
    } stmts[] = {
        {&_selectEntries, "SELECT key, kind, value FROM entries WHERE store = ?1"},
        {&_selectItems, "SELECT key, name, kind, value FROM map_items WHERE store = ?1"},
        {&_upsertEntry, "INSERT OR REPLACE INTO entries(store, key, kind, value) VALUES(?1, ?2, ?3, ?4)"},
        {&_deleteEntry, "DELETE FROM entries WHERE store = ?1 AND key = ?2"},
        {&_deleteItems, "DELETE FROM map_items WHERE store = ?1 AND key = ?2"},
        {&_insertItem, "INSERT INTO map_items(store, key, name, kind, value) VALUES(?1, ?2, ?3, ?4, ?5)"},
    };
    for (auto& s : stmts)
        if (sqlite3_prepare_v2(_db, s.sql, -1, s.st, nullptr) != SQLITE_OK) return false;
    return true;
}

void Stores::moveAside(const std::string& why) {
    closeDatabase();
    std::error_code ec;
    if (fs::exists(_file, ec)) {
        std::string base = _file.string() + ".unreadable-" + timestamp();
        std::string target = base;
        for (int i = 1; fs::exists(target, ec); ++i) target = base + "-" + std::to_string(i);
        if (::rename(_file.c_str(), target.c_str()) != 0) {
            // never write over what could not be read
            log("[services] stores: " + _file.string() + " could not be read (" + why +
                ") nor moved aside; stores kept in memory only");
            return;
        }
        for (const char* suffix : {"-wal", "-shm"}) {
            std::string side = _file.string() + suffix;
            if (fs::exists(side, ec)) ::rename(side.c_str(), (target + suffix).c_str());
        }
        log("[services] stores: " + _file.string() + " could not be read (" + why + "), moved aside to " + target);
    } else {
        for (const char* suffix : {"-wal", "-shm"}) fs::remove(_file.string() + suffix, ec);
    }
    if (!openDatabase()) {
        log("[services] stores: cannot create " + _file.string() + "; stores kept in memory only");
        closeDatabase();
    }
}

bool Stores::loadStore(KeyValueStore& s) {
    if (!_db) return true;
    std::map<std::string, StoreEntry> entries;
    bool ok = true;
    sqlite3_reset(_selectEntries);
    bindText(_selectEntries, 1, s._name);
    int rc;
    while ((rc = sqlite3_step(_selectEntries)) == SQLITE_ROW) {
        std::string key(reinterpret_cast<const char*>(sqlite3_column_text(_selectEntries, 0)),
                        static_cast<size_t>(sqlite3_column_bytes(_selectEntries, 0)));
        if (sqlite3_column_int(_selectEntries, 1) == KIND_MAP) {
            entries[key] = ValueMap{};
            continue;
        }
        Value v;
        if (!readValue(_selectEntries, 1, 2, v)) ok = false;
        entries[key] = v;
    }
    if (rc != SQLITE_DONE) ok = false;
    sqlite3_reset(_selectEntries);
    sqlite3_reset(_selectItems);
    bindText(_selectItems, 1, s._name);
    while (ok && (rc = sqlite3_step(_selectItems)) == SQLITE_ROW) {
        std::string key(reinterpret_cast<const char*>(sqlite3_column_text(_selectItems, 0)),
                        static_cast<size_t>(sqlite3_column_bytes(_selectItems, 0)));
        std::string name(reinterpret_cast<const char*>(sqlite3_column_text(_selectItems, 1)),
                         static_cast<size_t>(sqlite3_column_bytes(_selectItems, 1)));
        auto it = entries.find(key);
        Value v;
        if (it == entries.end() || !std::holds_alternative<ValueMap>(it->second) || !readValue(_selectItems, 2, 3, v)) {
            ok = false;
            break;
        }
        std::get<ValueMap>(it->second)[name] = v;
    }
    if (ok && rc != SQLITE_DONE) ok = false;
    sqlite3_reset(_selectItems);
    if (ok) s._entries = std::move(entries);
    return ok;
}

KeyValueStore& Stores::open(const std::string& name) {
    auto it = _stores.find(name);
    if (it != _stores.end()) return *it->second;
    auto store = std::unique_ptr<KeyValueStore>(new KeyValueStore(*this, name));
    if (!loadStore(*store)) {
        std::string why = _db ? sqlite3_errmsg(_db) : "unreadable";
        moveAside("store \"" + name + "\": " + why);
        // The fresh file lacks what the open stores hold: write them again at their next flush.
        for (auto& [_, other] : _stores)
            for (auto& [k, e] : other->_entries) other->_pending[k] = e;
        store->_entries.clear();
    }
    return *_stores.emplace(name, std::move(store)).first->second;
}

bool Stores::flushAll() {
    bool ok = true;
    for (auto& [_, s] : _stores)
        if (!s->flush()) ok = false;
    return ok;
}

bool Stores::commit(KeyValueStore& s) {
    if (!_db) {
        log("[services] stores: flush of \"" + s._name + "\" failed: no store file");
        return false;
    }
    auto step = [&](sqlite3_stmt* st) {
        int rc = sqlite3_step(st);
        sqlite3_reset(st);
        sqlite3_clear_bindings(st);
        return rc == SQLITE_DONE;
    };
    bool ok = sqlite3_exec(_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
    for (auto it = s._pending.begin(); ok && it != s._pending.end(); ++it) {
        const std::string& key = it->first;
        bindText(_deleteItems, 1, s._name);
        bindText(_deleteItems, 2, key);
        ok = step(_deleteItems);
        if (!ok) break;
        if (!it->second) {
            bindText(_deleteEntry, 1, s._name);
            bindText(_deleteEntry, 2, key);
            ok = step(_deleteEntry);
            continue;
        }
        bindText(_upsertEntry, 1, s._name);
        bindText(_upsertEntry, 2, key);
        if (const Value* v = std::get_if<Value>(&*it->second)) {
            bindValue(_upsertEntry, 3, 4, *v);
            ok = step(_upsertEntry);
        } else {
            sqlite3_bind_int(_upsertEntry, 3, KIND_MAP);
            sqlite3_bind_null(_upsertEntry, 4);
            ok = step(_upsertEntry);
            for (const auto& [name, v] : std::get<ValueMap>(*it->second)) {
                if (!ok) break;
                bindText(_insertItem, 1, s._name);
                bindText(_insertItem, 2, key);
                bindText(_insertItem, 3, name);
                bindValue(_insertItem, 4, 5, v);
                ok = step(_insertItem);
            }
        }
    }
    if (ok) ok = sqlite3_exec(_db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    if (!ok) {
        std::string why = sqlite3_errmsg(_db);
        sqlite3_exec(_db, "ROLLBACK", nullptr, nullptr, nullptr);
        log("[services] stores: flush of \"" + s._name + "\" failed: " + why);
        return false;
    }
    s._pending.clear();
    return true;
}

}  // namespace rt
