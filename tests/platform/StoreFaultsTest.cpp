// Faults of the disk and of other processes: none of them may cost the saved level or the consent.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/TempDir.h"
#include "platform/KeyValueStore.h"
#include "runtime/Log.h"

using namespace rt;
namespace fs = std::filesystem;

namespace {

const ValueMap CONSENT{{"int_coppa", Value(int32_t(1))}, {"int_iba", Value(int32_t(0))}, {"int_age", Value(int32_t(7))}};

void writeRecord(const fs::path& dir, int level) {
    Stores stores(dir);
    stores.open("FrostLane").set("gameLevel", Value(int32_t(level)));
    stores.open("kelEU").set("level", CONSENT);
    ASSERT_TRUE(stores.flushAll());
}

int levelIn(Stores& stores) {
    auto e = stores.open("FrostLane").get("gameLevel");
    return e ? std::get<Value>(*e).toInt() : 0;
}

bool consentIn(Stores& stores) {
    auto e = stores.open("kelEU").get("level");
    return e && std::holds_alternative<ValueMap>(*e) && std::get<ValueMap>(*e) == CONSENT;
}

size_t movedAside(const fs::path& dir) {
    size_t n = 0;
    for (auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().find(".unreadable-") != std::string::npos) ++n;
    return n;
}

void exec(const fs::path& file, const char* sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    char* err = nullptr;
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &err), SQLITE_OK) << (err ? err : "");
    sqlite3_free(err);
    sqlite3_close(db);
}

// Runs fn in a child process, as an unprivileged user when we are root (root ignores file
// modes); the child's exit code, 0 when every check in it held.
int inChild(const std::function<int()>& fn, bool unprivileged = true) {
    pid_t pid = ::fork();
    if (pid == 0) {
        if (unprivileged && ::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) _exit(90);
        _exit(fn());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

}  // namespace

TEST(StoreFaults, ABadRowIsSkippedAndTheRestIsRead) {
    TempDir dir;
    writeRecord(dir.path(), 5);
    auto file = dir.path() / Stores::FILE_NAME;
    // a kind this code never writes, a number of the wrong width, an item of no map
    exec(file, "INSERT INTO entries VALUES('FrostLane', 'odd', 42, 'x');"
               "INSERT INTO entries VALUES('FrostLane', 'short', 2, x'0102');"
               "INSERT INTO map_items VALUES('kelEU', 'nomap', 'int_x', 3, 1);"
               "INSERT INTO map_items VALUES('kelEU', 'level', 'int_bad', 77, 1);");
    LogCapture logs;
    Stores stores(dir.path());
    EXPECT_EQ(levelIn(stores), 5);
    EXPECT_TRUE(consentIn(stores));
    EXPECT_FALSE(stores.open("FrostLane").get("odd"));
    EXPECT_EQ(logs.count("[services] stores: skipped a bad row of"), 4u);
    EXPECT_EQ(movedAside(dir.path()), 0u);
    EXPECT_TRUE(stores.open("FrostLane").flush());
}

// Another process holds the file locked: nothing waits for it on the loop, the stores start in
// memory, the file is left alone, and once the lock goes the next flush reads the file and writes over it only what
// this run changed.
TEST(StoreFaults, ALockedFileIsTriedAgainAtTheNextFlushAndNeverMovedAside) {
    TempDir dir;
    writeRecord(dir.path(), 4);
    auto file = dir.path() / Stores::FILE_NAME;
    sqlite3* locker = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &locker), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(locker, "PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE; "
                                   "INSERT OR REPLACE INTO entries VALUES('other', 'k', 3, 1);",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    LogCapture logs;
    {
        Stores stores(dir.path());
        EXPECT_TRUE(logs.contains("is busy"));
        auto& level = stores.open("FrostLane");
        level.set("coins", Value(int32_t(12)));
        EXPECT_FALSE(level.flush());
        EXPECT_TRUE(level.hasPendingWrites());
        EXPECT_EQ(movedAside(dir.path()), 0u);

        ASSERT_EQ(sqlite3_exec(locker, "COMMIT; PRAGMA locking_mode=NORMAL; SELECT 1 FROM entries;", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(locker);
        EXPECT_TRUE(level.flush());
        EXPECT_EQ(levelIn(stores), 4);  // read back from the file once it could be
        EXPECT_TRUE(consentIn(stores));
    }
    Stores again(dir.path());
    EXPECT_EQ(levelIn(again), 4);
    EXPECT_TRUE(consentIn(again));
    EXPECT_EQ(std::get<Value>(*again.open("FrostLane").get("coins")).toInt(), 12);
    EXPECT_FALSE(logs.contains("moved aside"));
}

// A file that cannot be written is read; the changes wait in memory and reach the file when it
// can be written again.
TEST(StoreFaults, AReadOnlyFileIsStillReadAndWritesWait) {
    TempDir dir;
    writeRecord(dir.path(), 6);
    auto file = dir.path() / Stores::FILE_NAME;
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
    ::chmod(file.c_str(), 0444);
    int rc = inChild([&] {
        LogCapture logs;
        Stores stores(dir.path(), StoresOptions{20, 1});
        if (!stores.readOnly()) return 1;
        if (levelIn(stores) != 6 || !consentIn(stores)) return 2;
        stores.open("FrostLane").set("gameLevel", Value(int32_t(7)));
        if (stores.open("FrostLane").flush()) return 3;
        if (!stores.open("FrostLane").hasPendingWrites() || levelIn(stores) != 7) return 4;
        if (!logs.contains("cannot be written")) return 5;
        return 0;
    });
    EXPECT_EQ(rc, 0);
    // the folder itself read-only too: the lock files cannot be made, the file is read as it is
    ::chmod(dir.path().c_str(), 0555);
    rc = inChild([&] {
        Stores stores(dir.path(), StoresOptions{20, 1});
        return levelIn(stores) == 6 && consentIn(stores) ? 0 : 1;
    });
    EXPECT_EQ(rc, 0);
    ::chmod(dir.path().c_str(), 0755);
    ::chmod(file.c_str(), 0644);
    EXPECT_EQ(movedAside(dir.path()), 0u);

    // the same store made writable while the run goes on
    Stores stores(dir.path());
    EXPECT_EQ(levelIn(stores), 6);
}

// A full disk (here a file-size limit) fails the flush; the values stay, and the next flush that
// has room writes them.
TEST(StoreFaults, AFullDiskKeepsTheValuesAndTheNextFlushWritesThem) {
    TempDir dir;
    writeRecord(dir.path(), 3);
    int rc = inChild([&] {
        ::signal(SIGXFSZ, SIG_IGN);
        struct rlimit lim {};
        ::getrlimit(RLIMIT_FSIZE, &lim);
        rlimit small = lim;
        small.rlim_cur = 64 * 1024;
        LogCapture logs;
        Stores stores(dir.path(), StoresOptions{20, 1});
        if (levelIn(stores) != 3) return 1;
        ::setrlimit(RLIMIT_FSIZE, &small);
        auto& level = stores.open("FrostLane");
        level.set("gameLevel", Value(int32_t(4)));
        level.set("padding", Value(std::string(256 * 1024, 'p')));
        if (level.flush()) return 2;
        if (levelIn(stores) != 4 || !level.hasPendingWrites()) return 3;
        ::setrlimit(RLIMIT_FSIZE, &lim);
        if (!level.flush()) return 4;
        return logs.contains("moved aside") ? 5 : 0;
    }, false);
    ASSERT_EQ(rc, 0);
    Stores stores(dir.path());
    EXPECT_EQ(levelIn(stores), 4);
    EXPECT_TRUE(consentIn(stores));
    EXPECT_EQ(movedAside(dir.path()), 0u);
}

namespace {
// Rows out of key order: the declared order of map_items turned round under rows written in the
// other order. The quick check passes such a file; lookups of the consent miss its rows.
void disorder(const fs::path& file) {
    exec(file, "PRAGMA writable_schema=ON;"
               "UPDATE sqlite_schema SET sql = replace(sql, 'PRIMARY KEY(store, key, name)', 'PRIMARY KEY(store DESC, key, name)')"
               " WHERE name = 'map_items';");
}

std::string check(const fs::path& file, const char* pragma) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    std::string out;
    if (sqlite3_prepare_v2(db, pragma, -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
        out = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    sqlite3_finalize(st);
    sqlite3_close(db);
    return out;
}
}  // namespace

// The damage is seen at open, before anything is written to the file: it is kept aside as it
// was, and a fresh file holds every row a full read of it gives, so neither the level nor the
// consent is lost and the next flush writes.
TEST(StoreFaults, RowsOutOfKeyOrderAreSeenAndReadBackIntoAFreshFile) {
    TempDir dir;
    {
        Stores stores(dir.path());
        for (const char* name : {"FrostLane", "desktopRating", "kelEU", "kelvantor", "zz"}) {
            stores.open(name).set("level", CONSENT);
            stores.open(name).set("gameLevel", Value(int32_t(20)));
        }
        ASSERT_TRUE(stores.flushAll());
    }
    auto file = dir.path() / Stores::FILE_NAME;
    disorder(file);
    ASSERT_EQ(check(file, "PRAGMA quick_check"), "ok");
    ASSERT_NE(check(file, "PRAGMA integrity_check"), "ok");
    std::error_code ec;
    auto damagedSize = fs::file_size(file, ec);
    LogCapture logs;
    {
        Stores stores(dir.path());
        EXPECT_EQ(levelIn(stores), 20);
        EXPECT_TRUE(consentIn(stores));
        EXPECT_TRUE(logs.contains("rows read back from the damaged file"));
        size_t aside = 0;
        for (auto& e : fs::directory_iterator(dir.path())) {
            std::string n = e.path().filename().string();
            if (n.find(".unreadable-") == std::string::npos || n.find("-wal") != std::string::npos ||
                n.find("-shm") != std::string::npos)
                continue;
            ++aside;
            EXPECT_EQ(fs::file_size(e.path()), damagedSize);
        }
        EXPECT_EQ(aside, 1u);
        ValueMap answer = CONSENT;
        answer["int_age"] = Value(int32_t(9));
        stores.open("kelEU").set("level", answer);
        EXPECT_TRUE(stores.open("kelEU").flush());
    }
    EXPECT_EQ(check(file, "PRAGMA integrity_check"), "ok");
    Stores again(dir.path());
    EXPECT_EQ(std::get<ValueMap>(*again.open("kelEU").get("level")).at("int_age").toInt(), 9);
    EXPECT_TRUE(consentIn(again) == false);
    EXPECT_EQ(std::get<ValueMap>(*again.open("zz").get("level")), CONSENT);
    EXPECT_FALSE(logs.contains("UNIQUE constraint failed"));
}

// What stands in the place of the file or its log and is no regular file is renamed aside with a
// line: a named pipe no longer holds the start, a folder as the log no longer hides the file.
TEST(StoreFaults, OnlyRegularFilesAreOpened) {
    struct Case {
        const char* suffix;
        bool pipe;
        bool recordKept;
    } cases[] = {{"", true, false}, {"", false, false}, {"-wal", false, true}, {"-wal", true, true}, {"-shm", false, true}};
    for (const auto& c : cases) {
        TempDir dir;
        auto file = dir.path() / Stores::FILE_NAME;
        if (c.recordKept) writeRecord(dir.path(), 7);
        std::string odd = file.string() + c.suffix;
        if (c.pipe) ASSERT_EQ(::mkfifo(odd.c_str(), 0600), 0);
        else fs::create_directory(odd);
        LogCapture logs;
        {
            Stores stores(dir.path());
            EXPECT_TRUE(stores.persistent()) << odd;
            EXPECT_FALSE(stores.readOnly()) << odd;
            EXPECT_EQ(levelIn(stores), c.recordKept ? 7 : 0) << odd;
            EXPECT_EQ(consentIn(stores), c.recordKept) << odd;
            stores.open("FrostLane").set("gameLevel", Value(int32_t(8)));
            EXPECT_TRUE(stores.flushAll()) << odd;
        }
        EXPECT_TRUE(logs.contains(odd + " is " + (c.pipe ? "a named pipe" : "a folder") + ", not a regular file; renamed to " + odd +
                                  ".unusable-"))
            << odd;
        EXPECT_TRUE(fs::is_regular_file(file));
        Stores again(dir.path());
        EXPECT_EQ(levelIn(again), 8) << odd;
    }
}

// The damage comes while the stores are open: the flush that breaks the key on it repairs the
// file (kept aside, a fresh one written from what this run holds) and writes again, and the next
// launch reads every store back.
TEST(StoreFaults, AFlushRefusedOnTheKeyRepairsTheFileAndWritesAgain) {
    TempDir dir;
    const char* names[] = {"FrostLane", "desktopRating", "kelEU", "kelvantor", "zz"};
    LogCapture logs;
    {
        Stores stores(dir.path());
        for (const char* name : names) stores.open(name).set("level", CONSENT);
        ASSERT_TRUE(stores.flushAll());
        auto file = dir.path() / Stores::FILE_NAME;
        disorder(file);
        int version = 0;
        {
            sqlite3* db = nullptr;
            sqlite3_open(file.c_str(), &db);
            sqlite3_stmt* st = nullptr;
            sqlite3_prepare_v2(db, "PRAGMA schema_version", -1, &st, nullptr);
            if (sqlite3_step(st) == SQLITE_ROW) version = sqlite3_column_int(st, 0);
            sqlite3_finalize(st);
            sqlite3_close(db);
        }
        exec(file, ("PRAGMA schema_version = " + std::to_string(version + 1)).c_str());
        ValueMap answer = CONSENT;
        answer["int_age"] = Value(int32_t(11));
        for (const char* name : names) stores.open(name).set("level", answer);
        EXPECT_TRUE(stores.flushAll());
        EXPECT_TRUE(logs.contains("UNIQUE constraint failed")) << "the damage was not met";
        EXPECT_TRUE(logs.contains("moved aside"));
        EXPECT_EQ(check(file, "PRAGMA integrity_check"), "ok");
    }
    Stores again(dir.path());
    for (const char* name : names) {
        auto e = again.open(name).get("level");
        ASSERT_TRUE(e) << name;
        EXPECT_EQ(std::get<ValueMap>(*e), (ValueMap{{"int_coppa", Value(int32_t(1))}, {"int_iba", Value(int32_t(0))}, {"int_age", Value(int32_t(11))}})) << name;
    }
}
