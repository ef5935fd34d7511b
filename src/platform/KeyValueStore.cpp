/*
 * Keeps named key-value stores in memory and writes their changes to one SQLite file. Changes go
 * into _entries, which answers reads, and into _pending, which flush hands to Stores::commit to be
 * written in one transaction. The stores share one connection, its prepared statements and the
 * last error text in _why. When the file cannot be opened or written, the stores go on in memory
 * and a later flush tries again. A file confirmed as corrupt is read for what it still gives,
 * moved aside and replaced by a fresh one.
 */
#include "platform/KeyValueStore.h"

#include <cstdio>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <sys/stat.h>
#include <sqlite3.h>

#include "runtime/Log.h"

namespace fs = std::filesystem;

namespace rt {

namespace {

// These numbers are stored in the kind column, so changing one would make existing files read
// wrongly. KIND_MAP marks an entries row whose items sit in map_items; readValue turns it down, so
// loadStore tests for it first.
enum Kind { KIND_NONE = 0, KIND_BOOL = 1, KIND_NUMBER = 2, KIND_INT = 3, KIND_TEXT = 4, KIND_MAP = 5 };

// One transaction: a new file's tables cost one synced commit, not one each.
const char* SCHEMA =
    "BEGIN;"
    "CREATE TABLE IF NOT EXISTS entries(store TEXT NOT NULL, key TEXT NOT NULL, kind INTEGER NOT NULL,"
    " value, PRIMARY KEY(store, key)) WITHOUT ROWID;"
    "CREATE TABLE IF NOT EXISTS map_items(store TEXT NOT NULL, key TEXT NOT NULL, name TEXT NOT NULL,"
    " kind INTEGER NOT NULL, value, PRIMARY KEY(store, key, name)) WITHOUT ROWID;"
    "COMMIT;";

// The two positions are SQLite parameter numbers, counted from 1: an entries row passes 3 and 4, a
// map item 4 and 5. readValue is the reverse and takes result columns, counted from 0.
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
            // SQLITE_TRANSIENT makes SQLite copy the bytes, which it needs because d is gone
            // before the statement is stepped.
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
            // The size test guards the memcpy: a NULL or a blob of another length is turned down
            // as a bad row instead of being read past its end.
            if (sqlite3_column_bytes(st, valueCol) != sizeof(double)) return false;
            double d;
            std::memcpy(&d, sqlite3_column_blob(st, valueCol), sizeof d);
            out = Value(d);
            return true;
        }
        case KIND_INT: out = Value(static_cast<int32_t>(sqlite3_column_int(st, valueCol))); return true;
        case KIND_TEXT: {
            const unsigned char* t = sqlite3_column_text(st, valueCol);
            // The length comes from SQLite and not from a terminator, so text with zero bytes
            // inside keeps its full length. It is asked for after the text call, so that it counts
            // the UTF-8 form.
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

// Local time to the second. Two calls within one second give the same text, so the callers add a
// counter when the name is taken.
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
    // Copied here and moved on the next line; the other way round, _entries would get an emptied
    // entry.
    _entries[key] = entry;
    _pending[key] = std::move(entry);
}

void KeyValueStore::remove(const std::string& key) {
    // An empty optional in _pending stands for a removal, which write turns into deletes.
    if (_entries.erase(key) > 0) _pending[key] = std::nullopt;
}

void KeyValueStore::clear() {
    // The removals are noted before _entries is emptied, since its keys are the list of what to
    // delete. A key that was set but not yet flushed gets one too; its deletes then match no row,
    // which is no error.
    for (auto& [k, _] : _entries) _pending[k] = std::nullopt;
    _entries.clear();
}

std::vector<std::string> KeyValueStore::keys() const {
    std::vector<std::string> out;
    for (auto& [k, _] : _entries) out.push_back(k);
    return out;
}

bool KeyValueStore::flush() {
    // With nothing pending this succeeds without touching the file, even when there is no
    // connection.
    if (_pending.empty()) return true;
    return _owner.commit(*this);
}

// ---- Stores ----

namespace {

// Extended result codes keep the primary code in the low byte, so the mask lets one test cover all
// variants: SQLITE_BUSY_SNAPSHOT is 517, and 517 & 0xFF is 5, SQLITE_BUSY.
bool isBusy(int rc) { return (rc & 0xFF) == SQLITE_BUSY || (rc & 0xFF) == SQLITE_LOCKED; }
bool isCorrupt(int rc) { return (rc & 0xFF) == SQLITE_CORRUPT || (rc & 0xFF) == SQLITE_NOTADB; }

std::string columnText(sqlite3_stmt* st, int col) {
    const unsigned char* t = sqlite3_column_text(st, col);
    return std::string(t ? reinterpret_cast<const char*>(t) : "", static_cast<size_t>(sqlite3_column_bytes(st, col)));
}

}  // namespace

// Failure is logged and not reported to the caller: the object can be used either way. When the
// folder cannot be made, _folderOk tells reconnect to try making it again before it opens the
// file.
Stores::Stores(const fs::path& appFolder, StoresOptions options)
    : _file(appFolder / FILE_NAME), _options(options), _waitMs(options.busyWaitMs) {
    std::error_code ec;
    fs::create_directories(appFolder, ec);
    if (ec) {
        _folderOk = false;
        log("[services] stores: cannot create " + appFolder.string() + " (" + ec.message() + "); stores kept in memory only");
        return;
    }
    connect();
}

Stores::~Stores() {
    // Must come before the close, as it writes through the shared connection. It is the last
    // chance for pending changes, hence a wait of its own for locks.
    flushAll(EXIT_WAIT_MS);
    closeDatabase();
}

// Statements go first, because sqlite3_close refuses a connection that still has some. Finalizing
// a null statement does nothing, so this may be called at any time and more than once. The
// pointers are set to null because other methods test them.
void Stores::closeDatabase() {
    for (sqlite3_stmt** st : {&_selectEntries, &_selectItems, &_upsertEntry, &_deleteEntry, &_deleteItems, &_insertItem}) {
        sqlite3_finalize(*st);
        *st = nullptr;
    }
    if (_db) sqlite3_close(_db);
    _db = nullptr;
}

// Works down from best to worst: read-write, then recovery of a corrupt file, then read-only, then
// read-only without locks, then memory alone.
void Stores::connect() {
    Opened r = Opened::Failed;
    // Another try is made just for a busy file, as waiting cures nothing else. The max gives one
    // try even when openAttempts is 0 or less.
    for (int attempt = 0; attempt < std::max(1, _options.openAttempts); ++attempt) {
        r = openDatabase(false);
        if (r != Opened::Busy) break;
        log("[services] stores: " + _file.string() + " is busy (" + _why + "); trying again");
    }
    if (r == Opened::Ok) return;
    if (r == Opened::Corrupt && confirmedCorrupt()) return recover(_why);
    // Kept aside because the opens below overwrite _why, and the log should name the reason the
    // writable open failed.
    std::string why = _why;
    std::error_code ec;
    // Still worth reading: the level and the consent on record must not fall back to defaults.
    // Read as the file stands only when no log beside it holds commits (an open that failed may
    // have left an empty one).
    auto walSize = fs::file_size(_file.string() + "-wal", ec);
    // Immutable mode ignores the log, so commits in it would go unseen. A missing log or one of 0
    // bytes allows that mode; one of 4096 bytes, or one whose size cannot be read for another
    // reason, rules it out.
    bool noLog = ec ? ec == std::errc::no_such_file_or_directory : walSize == 0;
    if (openDatabase(true) == Opened::Ok || (noLog && openDatabase(true, true) == Opened::Ok)) {
        log("[services] stores: " + _file.string() + " cannot be written (" + why +
            "); read it read-only, changes kept in memory and tried again at each flush");
        return;
    }
    closeDatabase();
    log("[services] stores: " + _file.string() + " cannot be opened (" + why +
        "); stores kept in memory only, tried again at each flush");
}

Stores::Opened Stores::failed(int rc) {
    // The message belongs to the connection, so this has to run before closeDatabase. With no
    // connection at all, the text for the bare code is used.
    _why = _db ? sqlite3_errmsg(_db) : sqlite3_errstr(rc);
    if (isBusy(rc)) return Opened::Busy;
    if (isCorrupt(rc)) return Opened::Corrupt;
    return Opened::Failed;
}

// Any earlier connection is closed first, so this can be called again and again. A failure after
// SQLite has opened the file leaves _db set; callers then close it or open anew. _readOnly turns
// true just on success of a read-only open.
Stores::Opened Stores::openDatabase(bool readOnly, bool immutable) {
    closeDatabase();
    _readOnly = false;
    // a FIFO would hold the open for ever, a folder as the log would hide the file's commits
    if (!onlyRegularFiles()) {
        _why = "not a regular file";
        return Opened::Failed;
    }
    int flags = readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    std::string name = _file.string();
    if (immutable) {
        // a folder that cannot take the lock files: read the file as it stands
        std::string uri = "file:";
        for (char c : name) {
            // These three have a meaning in a URI: an escape, the start of the query and the start
            // of the fragment. A folder named a?b becomes a%3Fb; unescaped, the path would end at
            // a.
            if (c == '%' || c == '?' || c == '#') {
                char buf[4];
                std::snprintf(buf, sizeof buf, "%%%02X", static_cast<unsigned char>(c));
                uri += buf;
            } else {
                uri += c;
            }
        }
        name = uri + "?immutable=1";
        flags |= SQLITE_OPEN_URI;
    }
    int rc = sqlite3_open_v2(name.c_str(), &_db, flags, nullptr);
    // SQLite mostly hands out a connection even when the open fails. Its message is read first,
    // then it is closed.
    if (rc != SQLITE_OK) {
        Opened r = failed(rc);
        closeDatabase();
        return r;
    }
    // Set before the first statement, so that the check below already waits for another process's
    // lock.
    sqlite3_busy_timeout(_db, _waitMs);
    sqlite3_extended_result_codes(_db, 1);
    // Keeps the first column of the first row and passes over later ones. The text is copied
    // because SQLite's pointers last just for the callback, and 0 is returned because any other
    // value would abort the statement.
    auto grab = [](void* out, int, char** vals, char**) {
        if (!*static_cast<char**>(out)) *static_cast<char**>(out) = vals[0] ? sqlite3_mprintf("%s", vals[0]) : nullptr;
        return 0;
    };
    auto pragma = [&](const char* sql, std::string& out) {
        char* v = nullptr;
        int rc = sqlite3_exec(_db, sql, grab, &v, nullptr);
        out = v ? v : "";
        sqlite3_free(v);
        return rc;
    };
    std::string value;
    // The first statement reads the header, so a file that is no database fails here. The check
    // comes before anything is written (the switch to the log rewrites the header), and is the
    // full one: rows out of key order pass the quick check, yet lookups miss them and writes
    // then fail on the key for ever.
    if ((rc = pragma("PRAGMA integrity_check(1)", value)) != SQLITE_OK) return failed(rc);
    if (value != "ok") {
        _why = "integrity check: " + value;
        return Opened::Corrupt;
    }
    if (!readOnly) {
        // SQLite may open a write-protected file read-only and still report success, although
        // writing was asked for. Asking here finds that out at open time and not at the first
        // flush.
        if (sqlite3_db_readonly(_db, "main") == 1) {
            _why = "the file is read-only";
            return Opened::Failed;
        }
        if ((rc = pragma("PRAGMA journal_mode=WAL", value)) != SQLITE_OK) return failed(rc);
        if (value != "wal") {
            _why = "cannot use a write-ahead log";
            return Opened::Failed;
        }
        // A flush is a durable commit: the WAL is synced at every commit.
        if ((rc = sqlite3_exec(_db, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr)) != SQLITE_OK) return failed(rc);
        if ((rc = sqlite3_exec(_db, SCHEMA, nullptr, nullptr, nullptr)) != SQLITE_OK) return failed(rc);
    }
    // The write flag keeps the last four statements unprepared on a read-only connection. They
    // stay null there, so write must not be reached while _readOnly is set; commit sees to that.
    struct {
        sqlite3_stmt** st;
        const char* sql;
        bool write;
    } stmts[] = {
        {&_selectEntries, "SELECT key, kind, value FROM entries WHERE store = ?1", false},
        {&_selectItems, "SELECT key, name, kind, value FROM map_items WHERE store = ?1", false},
        {&_upsertEntry, "INSERT OR REPLACE INTO entries(store, key, kind, value) VALUES(?1, ?2, ?3, ?4)", true},
        {&_deleteEntry, "DELETE FROM entries WHERE store = ?1 AND key = ?2", true},
        {&_deleteItems, "DELETE FROM map_items WHERE store = ?1 AND key = ?2", true},
        {&_insertItem, "INSERT INTO map_items(store, key, name, kind, value) VALUES(?1, ?2, ?3, ?4, ?5)", true},
    };
    for (auto& st : stmts) {
        if (readOnly && st.write) continue;
        rc = sqlite3_prepare_v2(_db, st.sql, -1, st.st, nullptr);
        // a read-only file made before the tables holds nothing
        if (rc != SQLITE_OK && readOnly && (rc & 0xFF) == SQLITE_ERROR) {
            // Both are dropped, as the first may have been prepared when just the second table is
            // absent. A null _selectEntries beside an open _db tells loadStore that the file holds
            // no rows.
            sqlite3_finalize(_selectEntries);
            sqlite3_finalize(_selectItems);
            _selectEntries = _selectItems = nullptr;
            break;
        }
        if (rc != SQLITE_OK) return failed(rc);
    }
    _readOnly = readOnly;
    return Opened::Ok;
}

// SQLite said corrupt: only a full integrity check on a connection of its own may confirm it.
bool Stores::confirmedCorrupt() {
    std::string why = _why;
    // The shared connection stays closed whatever the answer, so afterwards _db and the prepared
    // statements are null.
    closeDatabase();
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(_file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    bool corrupt = false;
    if (rc == SQLITE_OK) {
        sqlite3_busy_timeout(db, _waitMs);
        sqlite3_stmt* st = nullptr;
        rc = sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &st, nullptr);
        if (rc == SQLITE_OK) {
            rc = sqlite3_step(st);
            // A sound file gives the single row "ok", a damaged one gives its problems, so the
            // first row decides. Codes such as busy do not count as corruption, which keeps a
            // passing lock from getting the file moved away.
            if (rc == SQLITE_ROW) corrupt = columnText(st, 0) != "ok";
            else corrupt = isCorrupt(rc);
        } else {
            corrupt = isCorrupt(rc);
        }
        sqlite3_finalize(st);
    } else {
        corrupt = isCorrupt(rc);
    }
    sqlite3_close(db);
    _why = why;
    if (!corrupt) log("[services] stores: " + _file.string() + " reported \"" + why + "\" but passes the integrity check");
    return corrupt;
}

void Stores::moveAside(const std::string& why) {
    // Closed before the renames: an open connection would go on using the file under its new name.
    closeDatabase();
    std::error_code ec;
    if (fs::exists(_file, ec)) {
        std::string base = _file.string() + ".unreadable-" + timestamp();
        std::string target = base;
        // The first free name wins: base, then base-1, base-2 and so on, so an earlier file set
        // aside is not overwritten.
        for (int i = 1; fs::exists(target, ec); ++i) target = base + "-" + std::to_string(i);
        // On failure _db is left null, which makes recover skip restore.
        if (::rename(_file.c_str(), target.c_str()) != 0) {
            // never write over what could not be read
            log("[services] stores: " + _file.string() + " could not be read (" + why +
                ") nor moved aside; stores kept in memory only");
            return;
        }
        // SQLite finds the log by the database's name plus the suffix. Moving it under the new
        // name keeps its commits with the old file and keeps it away from the fresh one.
        for (const char* suffix : {"-wal", "-shm"}) {
            std::string side = _file.string() + suffix;
            if (fs::exists(side, ec)) ::rename(side.c_str(), (target + suffix).c_str());
        }
        log("[services] stores: " + _file.string() + " could not be read (" + why + "), moved aside to " + target);
    } else {
        // With the database itself gone, leftover side files belong to nothing and must not lie
        // beside the new file.
        for (const char* suffix : {"-wal", "-shm"}) fs::remove(_file.string() + suffix, ec);
    }
    if (openDatabase(false) != Opened::Ok) {
        log("[services] stores: cannot create " + _file.string() + "; stores kept in memory only");
        closeDatabase();
    }
}

namespace {
const char* whatItIs(mode_t m) {
    if (S_ISFIFO(m)) return "a named pipe";
    if (S_ISDIR(m)) return "a folder";
    if (S_ISSOCK(m)) return "a socket";
    if (S_ISCHR(m) || S_ISBLK(m)) return "a device";
    return "a special file";
}

std::string freeName(const std::string& base) {
    std::error_code ec;
    std::string target = base;
    // symlink_status does not follow links, so a link that points nowhere also counts as taken;
    // rename would replace it.
    for (int i = 1; fs::exists(fs::symlink_status(target, ec)); ++i) target = base + "-" + std::to_string(i);
    return target;
}
}  // namespace

// Clears the way for SQLite by renaming whatever stands at the database's path or a side file's
// path and is no regular file. The result is false just when such a rename fails.
bool Stores::onlyRegularFiles() {
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        std::string path = _file.string() + suffix;
        struct stat st {};
        // A path that cannot be examined, such as a missing one, is passed over. stat follows
        // links, so a link to a regular file passes too.
        if (::stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) continue;
        std::string target = freeName(path + ".unusable-" + timestamp());
        if (::rename(path.c_str(), target.c_str()) != 0) {
            log("[services] stores: " + path + " is " + whatItIs(st.st_mode) +
                ", not a regular file, and cannot be renamed (" + std::strerror(errno) + "); stores kept in memory only");
            return false;
        }
        log("[services] stores: " + path + " is " + whatItIs(st.st_mode) + ", not a regular file; renamed to " + target);
    }
    return true;
}

// Reads the damaged file through a connection of its own while it still has its old name. Values
// are kept by SQLite's storage type and not turned into Value, so a row of a kind unknown here
// also goes back as it was.
std::vector<Stores::Row> Stores::salvage() {
    std::vector<Row> rows;
    sqlite3* db = nullptr;
    bool whole = sqlite3_open_v2(_file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK;
    // without a WHERE the read walks every page in file order, so rows out of key order are found too
    const char* reads[] = {"SELECT store, key, kind, value FROM entries", "SELECT store, key, name, kind, value FROM map_items"};
    for (int t = 0; whole && t < 2; ++t) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, reads[t], -1, &st, nullptr) != SQLITE_OK) {
            whole = false;
            break;
        }
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            Row r;
            r.item = t == 1;
            // The counter copes with the extra name column: an entries row has kind in column 2
            // and value in 3, a map_items row has them in 3 and 4.
            int c = 0;
            r.store = columnText(st, c++);
            r.key = columnText(st, c++);
            if (r.item) r.name = columnText(st, c++);
            r.kind = sqlite3_column_int(st, c++);
            r.valueType = sqlite3_column_type(st, c);
            if (r.valueType == SQLITE_INTEGER) r.i = sqlite3_column_int64(st, c);
            else if (r.valueType == SQLITE_FLOAT) r.d = sqlite3_column_double(st, c);
            else if (r.valueType == SQLITE_TEXT) r.bytes = columnText(st, c);
            else if (r.valueType == SQLITE_BLOB) {
                const char* b = static_cast<const char*>(sqlite3_column_blob(st, c));
                r.bytes.assign(b ? b : "", static_cast<size_t>(sqlite3_column_bytes(st, c)));
            }
            // Rows of a loaded store are left out: memory holds its newer state and
            // rewriteAllLater writes that. A store still being opened is not in _stores yet, so
            // its rows are kept.
            auto open = _stores.find(r.store);
            if (open == _stores.end() || !open->second->_loaded) rows.push_back(std::move(r));
        }
        // The loop also ends on an error; just SQLITE_DONE means the table was read to its end.
        if (rc != SQLITE_DONE) whole = false;
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    if (!whole) {
        // half a consent is worse than none: all or nothing
        log("[services] stores: nothing could be read back from " + _file.string());
        rows.clear();
    }
    return rows;
}

void Stores::restore(const std::vector<Row>& rows) {
    sqlite3_stmt* ins[2] = {nullptr, nullptr};
    // The && chain stops at the first failure and leaves the remaining statements null, which the
    // finalize below accepts. OR IGNORE is there because a damaged file may hold the same key
    // twice; the first row read stays.
    bool ok = sqlite3_exec(_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK &&
              sqlite3_prepare_v2(_db, "INSERT OR IGNORE INTO entries(store, key, kind, value) VALUES(?1, ?2, ?3, ?4)", -1, &ins[0], nullptr) == SQLITE_OK &&
              sqlite3_prepare_v2(_db, "INSERT OR IGNORE INTO map_items(store, key, name, kind, value) VALUES(?1, ?2, ?3, ?4, ?5)", -1, &ins[1], nullptr) == SQLITE_OK;
    for (size_t n = 0; ok && n < rows.size(); ++n) {
        const Row& r = rows[n];
        sqlite3_stmt* st = ins[r.item ? 1 : 0];
        int c = 1;
        bindText(st, c++, r.store);
        bindText(st, c++, r.key);
        if (r.item) bindText(st, c++, r.name);
        sqlite3_bind_int(st, c++, r.kind);
        switch (r.valueType) {
            case SQLITE_INTEGER: sqlite3_bind_int64(st, c, r.i); break;
            case SQLITE_FLOAT: sqlite3_bind_double(st, c, r.d); break;
            case SQLITE_TEXT: bindText(st, c, r.bytes); break;
            case SQLITE_BLOB: sqlite3_bind_blob(st, c, r.bytes.data(), static_cast<int>(r.bytes.size()), SQLITE_TRANSIENT); break;
            default: sqlite3_bind_null(st, c); break;
        }
        ok = sqlite3_step(st) == SQLITE_DONE;
        // A statement must be reset before it can be bound again for the next row.
        sqlite3_reset(st);
        sqlite3_clear_bindings(st);
    }
    for (auto* st : ins) sqlite3_finalize(st);
    if (ok && sqlite3_exec(_db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK) {
        log("[services] stores: " + std::to_string(rows.size()) + " rows read back from the damaged file into " + _file.string());
        return;
    }
    log(std::string("[services] stores: the rows of the damaged file could not be written back: ") + sqlite3_errmsg(_db));
    sqlite3_exec(_db, "ROLLBACK", nullptr, nullptr, nullptr);
}

// The order matters: salvage needs the file under its old name, moveAside then puts an empty one
// there, and restore fills that. Without a writable new file the salvaged rows are not written.
void Stores::recover(const std::string& why) {
    closeDatabase();
    std::vector<Row> rows = salvage();
    moveAside(why);
    if (_db && !_readOnly && !rows.empty()) restore(rows);
    rewriteAllLater();
}

// The fresh file lacks what the open stores hold: write them again at their next flush.
void Stores::rewriteAllLater() {
    for (auto& [_, other] : _stores) {
        // Removals already pending stay, since their keys are not in _entries; in a fresh file
        // they match nothing.
        for (auto& [k, e] : other->_entries) other->_pending[k] = e;
        other->_loaded = true;
    }
}

Stores::Loaded Stores::loadStore(KeyValueStore& s) {
    if (!_db) return Loaded::Unavailable;
    // Rows are gathered here and moved into the store after both reads have ended well, so a read
    // that breaks off leaves the store's entries as they were.
    std::map<std::string, StoreEntry> entries;
    if (!_selectEntries) {
        s._entries.clear();
        return Loaded::Ok;
    }
    auto skipped = [&](const std::string& what) {
        log("[services] stores: skipped a bad row of \"" + s._name + "\": " + what);
    };
    sqlite3_reset(_selectEntries);
    bindText(_selectEntries, 1, s._name);
    int rc;
    while ((rc = sqlite3_step(_selectEntries)) == SQLITE_ROW) {
        std::string key = columnText(_selectEntries, 0);
        if (sqlite3_column_int(_selectEntries, 1) == KIND_MAP) {
            // An empty map is put in first: the second query fills it, and a map without items
            // still exists after loading.
            entries[key] = ValueMap{};
            continue;
        }
        Value v;
        if (!readValue(_selectEntries, 1, 2, v)) {
            skipped("key \"" + key + "\" of kind " + std::to_string(sqlite3_column_int(_selectEntries, 1)));
            // One bad row costs just its own key; the rest of the store still loads.
            continue;
        }
        entries[key] = v;
    }
    sqlite3_reset(_selectEntries);
    int rcItems = SQLITE_DONE;
    if (rc == SQLITE_DONE) {
        bindText(_selectItems, 1, s._name);
        while ((rcItems = sqlite3_step(_selectItems)) == SQLITE_ROW) {
            std::string key = columnText(_selectItems, 0);
            std::string name = columnText(_selectItems, 1);
            // Items need a map entry of the same key from the first query; stray ones are logged
            // and dropped.
            auto it = entries.find(key);
            Value v;
            if (it == entries.end() || !std::holds_alternative<ValueMap>(it->second)) {
                skipped("item \"" + name + "\" of \"" + key + "\", which is no map");
                continue;
            }
            if (!readValue(_selectItems, 2, 3, v)) {
                skipped("item \"" + name + "\" of \"" + key + "\" of kind " + std::to_string(sqlite3_column_int(_selectItems, 2)));
                continue;
            }
            std::get<ValueMap>(it->second)[name] = v;
        }
        sqlite3_reset(_selectItems);
    }
    // The first failure counts: rcItems keeps its starting SQLITE_DONE when the entries read
    // already broke off.
    int bad = rc != SQLITE_DONE ? rc : rcItems;
    if (bad != SQLITE_DONE) {
        _why = sqlite3_errmsg(_db);
        return isCorrupt(bad) ? Loaded::Corrupt : Loaded::Unavailable;
    }
    // What this run changed before the store could be read lies over what the file holds.
    for (auto& [k, p] : s._pending) {
        // With a=1 and b=2 in the file, and a=5 and the removal of b pending, the store ends up
        // holding a=5 alone.
        if (p) entries[k] = *p;
        else entries.erase(k);
    }
    s._entries = std::move(entries);
    s._loaded = true;
    return Loaded::Ok;
}

// The first call for a name reads the store; later ones return the same object. Stores sit behind
// unique_ptr, so a reference stays good when the map grows. A store that cannot be read is added
// as well, so its changes have a place in memory.
KeyValueStore& Stores::open(const std::string& name) {
    auto it = _stores.find(name);
    if (it != _stores.end()) return *it->second;
    auto store = std::unique_ptr<KeyValueStore>(new KeyValueStore(*this, name));
    Loaded r = loadStore(*store);
    if (r == Loaded::Corrupt && confirmedCorrupt()) {
        recover("store \"" + name + "\": " + _why);
        store->_entries.clear();
        r = loadStore(*store);
    }
    if (r != Loaded::Ok) {
        store->_loaded = false;
        if (_db) {
            log("[services] stores: store \"" + name + "\" cannot be read now (" + _why + "); read again at its next flush");
            if (r == Loaded::Corrupt) connect();  // the check closed the file
        }
    }
    return *_stores.emplace(name, std::move(store)).first->second;
}

bool Stores::flushAll(int waitMs) {
    bool ok = true;
    // Starts a new round: the stores flushed below share one attempt to reopen the file.
    _reconnectTried = false;
    _inFlushAll = true;
    // The longer wait applies: 200 asked with 1000 in the options gives 1000. The member is for
    // connections opened during the loop, the call below for the one already open. Both are put
    // back afterwards.
    _waitMs = std::max(waitMs, _options.busyWaitMs);
    if (_db) sqlite3_busy_timeout(_db, _waitMs);
    for (auto& [_, s] : _stores)
        if (!s->flush()) ok = false;
    _waitMs = _options.busyWaitMs;
    if (_db) sqlite3_busy_timeout(_db, _waitMs);
    _inFlushAll = false;
    return ok;
}

// Gets a writable connection if there is none, then reads the stores that could not be read
// earlier. True does not promise that a given store is loaded, so commit checks that again.
bool Stores::reconnect() {
    // one try per flush of all stores: each try may wait for a lock
    if (_inFlushAll && _reconnectTried && (!_db || _readOnly)) return false;
    _reconnectTried = true;
    if (!_folderOk) {
        std::error_code ec;
        fs::create_directories(_file.parent_path(), ec);
        if (ec) return false;
        _folderOk = true;
    }
    if (!_db || _readOnly) {
        // Noted now because openDatabase clears _readOnly before it tries anything.
        bool wasReadOnly = _readOnly;
        Opened r = openDatabase(false);
        if (r != Opened::Ok) {
            std::string why = _why.empty() ? "cannot open" : _why;
            closeDatabase();
            if (wasReadOnly && openDatabase(true) != Opened::Ok && openDatabase(true, true) != Opened::Ok)
                closeDatabase();  // keep reading what can be read
            // The read-only attempts may have replaced _why; the caller logs why writing failed.
            _why = why;
            return false;
        }
        log("[services] stores: " + _file.string() + " can be written again");
    }
    for (auto& [_, s] : _stores) {
        if (s->_loaded) continue;
        Loaded r = loadStore(*s);
        if (r == Loaded::Corrupt && confirmedCorrupt()) {
            recover("store \"" + s->_name + "\": " + _why);
            loadStore(*s);
        } else if (r == Loaded::Corrupt) {
            connect();
        }
        // Recovery or a new connect may have ended without a file, and then no further store can
        // be read.
        if (!_db) return false;
    }
    return true;
}

// Writing needs a writable connection and a loaded store; if either is absent, reconnect is tried
// first. On false the changes are still in _pending, so calling flush again is the way to retry.
bool Stores::commit(KeyValueStore& s) {
    if (!_db || _readOnly || !s._loaded) {
        if (!reconnect() || !s._loaded) {
            log("[services] stores: flush of \"" + s._name + "\" failed: " +
                (_db ? _why : "no store file (" + _why + ")") + "; kept in memory, tried again at the next flush");
            return false;
        }
    }
    std::string why;
    bool constraint = false;
    if (write(s, why, constraint)) return true;
    // Our writes cannot break a key of their own: the file is damaged where the reads did not see it.
    if (constraint && confirmedCorrupt()) {
        recover("flush of store \"" + s._name + "\": " + why);
        // After recovery _pending holds the whole store and not just the latest changes, so this
        // second write fills the fresh file with it.
        if (_db && !_readOnly && write(s, why, constraint)) {
            // The other loaded stores are absent from the fresh file as well, so they are written
            // at once. A failure here does not change the result for s; their entries stay
            // pending.
            for (auto& [_, other] : _stores)
                if (other.get() != &s && other->_loaded && !other->_pending.empty()) write(*other, why, constraint);
            return true;
        }
        if (!_db) why = "no store file";
    } else if (constraint && !_db) {
        connect();  // the check closed the file
    }
    log("[services] stores: flush of \"" + s._name + "\" failed: " + why + "; kept in memory, tried again at the next flush");
    return false;
}

// Writes the pending changes of one store in a single transaction, so the file gets all of them or
// none. constraint tells commit that a key clash stopped the write, which it takes as a hint of
// damage.
bool Stores::write(KeyValueStore& s, std::string& why, bool& constraint) {
    int failedRc = SQLITE_OK;
    auto step = [&](sqlite3_stmt* st) {
        int rc = sqlite3_step(st);
        // The code is taken at once, before the ROLLBACK further down replaces it. The reset
        // follows on failure too, since the statement is shared and must be free for its next use.
        if (rc != SQLITE_DONE) failedRc = sqlite3_extended_errcode(_db);
        sqlite3_reset(st);
        sqlite3_clear_bindings(st);
        return rc == SQLITE_DONE;
    };
    // IMMEDIATE takes the write lock here, so a competing writer shows up before any row is
    // changed.
    bool ok = sqlite3_exec(_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
    if (!ok) failedRc = sqlite3_extended_errcode(_db);
    for (auto it = s._pending.begin(); ok && it != s._pending.end(); ++it) {
        const std::string& key = it->first;
        // Old items go first whatever the new value is. A map shrinking from {a, b} to {a} loses
        // both rows and gets a back, a map replaced by a plain value leaves no items behind, and
        // the plain INSERT below meets no old row.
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
            // The map's own row carries no value; it records that the key is a map, even one
            // without items.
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
    if (ok) {
        ok = sqlite3_exec(_db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
        if (!ok) failedRc = sqlite3_extended_errcode(_db);
    }
    if (!ok) {
        // Read before the ROLLBACK, which would replace the message.
        why = sqlite3_errmsg(_db);
        constraint = (failedRc & 0xFF) == SQLITE_CONSTRAINT;
        sqlite3_exec(_db, "ROLLBACK", nullptr, nullptr, nullptr);
        return false;
    }
    // Cleared after the commit has succeeded and not earlier, so a failed write loses no change.
    s._pending.clear();
    return true;
}

}  // namespace rt
