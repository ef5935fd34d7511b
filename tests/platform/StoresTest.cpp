/*
 * Runs Stores, a key-value store saved in a folder, against the real file system. A Stores hands
 * out named stores by reference, and an entry holds either a single Value or a ValueMap. Most
 * tests write through one Stores, let it go out of scope, then build another on the same folder,
 * so the assertions see what reached the disk. The rest cover a damaged file, a folder that cannot
 * be created, and a child process killed in the middle of its flushes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <random>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "support/TempDir.h"
#include "runtime/Log.h"
#include "platform/KeyValueStore.h"

using namespace rt;

TEST(Stores, EveryEntryTypeSurvivesReopen) {
    TempDir dir;
    ValueMap consent{{"int_agree", Value(int32_t(1))}, {"str_country", Value("DE")},
                     {"bol_iba", Value(false)}, {"num_ratio", Value(0.75)}, {"int_age", Value()}};
    {
        Stores stores(dir.path());
        auto& s = stores.open("kelEU");
        s.set("level", consent);
        s.set("none", Value());
        s.set("flag", Value(true));
        // NaN is not equal to itself and -0.0 is equal to 0.0, so EXPECT_EQ cannot check either;
        // after reopening they are tested with isnan and signbit.
        s.set("nan", Value(std::nan("")));
        s.set("negzero", Value(-0.0));
        // The lowest int32_t is written as a subtraction because 2147483648 does not fit in an
        // int.
        s.set("int", Value(int32_t(-2147483647 - 1)));
        // The multi-byte UTF-8 sequence, the quote and the SQL text must come back byte for byte,
        // which holds only if text is stored as data and never as part of a statement.
        s.set("text", Value("zuckerguss \xE2\x9C\x93 '; DROP TABLE entries; --"));
        s.set("empty", ValueMap{});
        s.set("gone", Value(1));
        EXPECT_TRUE(s.flush());
        // The entry was already flushed, so the next flush has to carry a deletion to the file,
        // not just skip a key that was never written.
        s.remove("gone");
        stores.open("FrostLane").set("gameLevel", Value(int32_t(7)));
        EXPECT_TRUE(stores.flushAll());
    }
    Stores stores(dir.path());
    auto& s = stores.open("kelEU");
    EXPECT_EQ(std::get<ValueMap>(*s.get("level")), consent);
    EXPECT_TRUE(std::get<Value>(*s.get("none")).isNone());
    EXPECT_EQ(std::get<Value>(*s.get("flag")), Value(true));
    EXPECT_TRUE(std::isnan(std::get<Value>(*s.get("nan")).toNumber()));
    EXPECT_TRUE(std::signbit(std::get<Value>(*s.get("negzero")).toNumber()));
    EXPECT_EQ(std::get<Value>(*s.get("int")), Value(int32_t(-2147483647 - 1)));
    EXPECT_EQ(std::get<Value>(*s.get("text")).toText(), "zuckerguss \xE2\x9C\x93 '; DROP TABLE entries; --");
    EXPECT_TRUE(std::get<ValueMap>(*s.get("empty")).empty());
    EXPECT_FALSE(s.get("gone"));
    // Nine keys were set and one was removed. The empty Value and the empty map count as stored
    // entries, unlike a removed key.
    EXPECT_EQ(s.keys().size(), 8u);
    // stores are separate namespaces
    EXPECT_FALSE(s.get("gameLevel"));
    EXPECT_EQ(std::get<Value>(*stores.open("FrostLane").get("gameLevel")), Value(int32_t(7)));
}

TEST(Stores, ReplacingAMapDropsItsOldItems) {
    TempDir dir;
    {
        Stores stores(dir.path());
        auto& s = stores.open("kelEU");
        s.set("level", ValueMap{{"a", Value(1)}, {"b", Value(2)}});
        s.flush();
        s.set("level", ValueMap{{"c", Value(3)}});
        s.flush();
        // This entry is never flushed on its own: clear drops it while it is still pending, and
        // the later flush must not bring it back.
        s.set("other", ValueMap{{"x", Value(true)}});
        s.clear();
        s.set("level", ValueMap{{"d", Value(4)}});
        s.flush();
    }
    Stores stores(dir.path());
    auto& s = stores.open("kelEU");
    // Comparing the whole map also proves that a, b and c are gone, since a leftover item would
    // show up as an extra key.
    EXPECT_EQ(std::get<ValueMap>(*s.get("level")), (ValueMap{{"d", Value(4)}}));
    EXPECT_FALSE(s.get("other"));
}

TEST(Stores, UnreadableFileIsMovedAsideAndStoresStartEmpty) {
    // not a database at all; and a real store file whose pages were overwritten past the header
    for (int variant = 0; variant < 2; ++variant) {
        // Each variant gets its own folder, so the file moved aside by the first is not counted in
        // the second.
        TempDir dir;
        auto file = dir.path() / Stores::FILE_NAME;
        if (variant == 0) {
            std::ofstream f(file, std::ios::binary);
            for (int i = 0; i < 200; ++i) f << "this is not a database at all, just text. ";
        } else {
            {
                Stores stores(dir.path());
                // The values alone take 300 * 100 = 30000 bytes, so the 20000 bytes of junk
                // written below stay inside the file instead of extending it.
                for (int i = 0; i < 300; ++i) stores.open("FrostLane").set("k" + std::to_string(i), Value(std::string(100, 'v')));
                ASSERT_TRUE(stores.flushAll());
            }
            std::error_code ec;
            // The side files must go, or SQLite could replay intact pages from the log over the
            // damage. The error_code overload keeps a missing file from throwing.
            std::filesystem::remove(dir.path() / (std::string(Stores::FILE_NAME) + "-wal"), ec);
            std::filesystem::remove(dir.path() / (std::string(Stores::FILE_NAME) + "-shm"), ec);
            // Opening with both in and out keeps the existing content; out alone would truncate
            // the file.
            std::fstream f(file, std::ios::binary | std::ios::in | std::ios::out);
            // The SQLite header is 100 bytes long, so the file still looks like a database and the
            // damage only shows when its pages are read.
            f.seekp(100);
            std::string junk(20000, '\x5a');
            f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
        }
        std::string before;
        {
            std::ifstream in(file, std::ios::binary);
            before.assign(std::istreambuf_iterator<char>(in), {});
        }
        LogCapture logs;
        Stores stores(dir.path());
        EXPECT_TRUE(stores.persistent());
        EXPECT_TRUE(stores.open("FrostLane").keys().empty());
        ASSERT_EQ(logs.count("moved aside to"), 1u) << "variant " << variant;
        size_t aside = 0;
        for (auto& e : std::filesystem::directory_iterator(dir.path())) {
            std::string n = e.path().filename().string();
            // A find result of 0 means the name starts with this prefix. The log side files may be
            // moved under the same prefix and are skipped, so that only the main file is counted.
            if (n.find("stores.sqlite.unreadable-") == 0 && n.find("-wal") == std::string::npos &&
                n.find("-shm") == std::string::npos) {
                ++aside;
                std::ifstream in(e.path(), std::ios::binary);
                std::string kept(std::istreambuf_iterator<char>(in), {});
                EXPECT_EQ(kept, before);  // moved, not rewritten
            }
        }
        EXPECT_EQ(aside, 1u);
        // The store must be usable straight after the move, with a new file that accepts writes.
        stores.open("FrostLane").set("gameLevel", Value(2));
        EXPECT_TRUE(stores.open("FrostLane").flush());
    }
}

TEST(Stores, FolderThatCannotBeUsedGivesMemoryStores) {
    TempDir dir;
    // A regular file in the middle of the path makes creating the folder fail whatever the user's
    // permissions are. The temporary stream closes at the end of the statement.
    std::ofstream(dir.path() / "blocker") << "a file where the folder should be";
    LogCapture logs;
    Stores stores(dir.path() / "blocker" / "app");
    EXPECT_FALSE(stores.persistent());
    auto& s = stores.open("FrostLane");
    s.set("gameLevel", Value(3));
    EXPECT_EQ(std::get<Value>(*s.get("gameLevel")), Value(3));
    // In memory mode set and get still work, but flush returns false because nothing was made
    // durable.
    EXPECT_FALSE(s.flush());
    EXPECT_TRUE(logs.contains("memory only"));
}

namespace {

// Reads the counter in the shape flushForever writes it: a plain value in FrostLane, a map item in
// kelEU. A missing entry counts as 0, which is the state before the first flush.
int32_t counterOf(Stores& stores, const char* name) {
    auto e = stores.open(name).get(name == std::string("FrostLane") ? "gameLevel" : "level");
    if (!e) return 0;
    if (auto* v = std::get_if<Value>(&*e)) return v->toInt();
    return std::get<ValueMap>(*e).at("int_counter").toInt();
}

// The child: goes on from the highest stored counter, writes it into two stores, flushes each and
// reports every completed flush as (store index, value).
[[noreturn]] void flushForever(const std::filesystem::path& dir, int reportFd) {
    Stores stores(dir);
    auto& level = stores.open("FrostLane");
    auto& consent = stores.open("kelEU");
    // Both stores go on from the higher counter. If they hold 7 and 6, the next number is 8 for
    // both, so the second one skips 7; the parent works out its expected start the same way.
    int32_t n = std::max(counterOf(stores, "FrostLane"), counterOf(stores, "kelEU"));
    while (true) {
        ++n;
        level.set("gameLevel", Value(n));
        // A value is reported only after its flush returned true, so whatever the parent reads
        // from the pipe must be on disk.
        if (level.flush()) {
            int32_t msg[2] = {0, n};
            // Eight bytes are below the atomic pipe write limit, so the parent never reads half a
            // message. _exit skips the exit handlers and static destructors inherited from the
            // test process.
            if (::write(reportFd, msg, sizeof msg) != sizeof msg) _exit(3);
        }
        consent.set("level", ValueMap{{"int_counter", Value(n)}, {"str_pad", Value(std::string(300, 'x'))}});
        if (consent.flush()) {
            int32_t msg[2] = {1, n};
            if (::write(reportFd, msg, sizeof msg) != sizeof msg) _exit(3);
        }
    }
}

}  // namespace

// A store holds after a crash either the value of its last completed flush or the value it was
// flushing when it died: nothing older, nothing torn, never unreadable.
TEST(Stores, KilledWhileFlushingNeverLosesMoreThanTheLastFlush) {
    const int runs = 30;
    int kills = 0, storesChecked = 0, lost = 0;
    // The fixed seed repeats the same delays on each run; where the kill lands still depends on
    // scheduling.
    std::mt19937 rng(20240611);
    std::uniform_int_distribution<int> delayUs(0, 60000);
    TempDir dir;
    int32_t prev[2] = {0, 0};
    const char* names[2] = {"FrostLane", "kelEU"};
    for (int run = 0; run < runs; ++run) {
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(fds[0]);
            flushForever(dir.path(), fds[1]);
        }
        ::close(fds[1]);
        std::this_thread::sleep_for(std::chrono::microseconds(delayUs(rng)));
        if (::kill(pid, SIGKILL) == 0) ++kills;
        int status = 0;
        ::waitpid(pid, &status, 0);
        // A store with no report in this run must still hold at least what the previous run left
        // there.
        int32_t confirmed[2] = {prev[0], prev[1]};
        bool reported[2] = {false, false};
        int32_t msg[2];
        // Messages sent before the kill stay readable in the pipe. The loop ends at end of file,
        // which needs the parent's own write end to be closed already.
        while (::read(fds[0], msg, sizeof msg) == sizeof msg) {
            confirmed[msg[0]] = msg[1];
            reported[msg[0]] = true;
        }
        ::close(fds[0]);
        int32_t start = std::max(prev[0], prev[1]) + 1;

        // Both objects end with the iteration, so the parent has no database open when it forks
        // again; a SQLite connection must not be carried across a fork.
        LogCapture logs;
        Stores stores(dir.path());
        EXPECT_FALSE(logs.contains("could not be read")) << "run " << run;
        for (int s = 0; s < 2; ++s) {
            ++storesChecked;
            int32_t got = counterOf(stores, names[s]);
            // The kill can land after the data was committed but before it was reported, so one
            // newer value is allowed. With previous values 7 and 6, start is 8: if only FrostLane
            // reported 8, it may hold 8 or 9, and kelEU 6 or 8.
            int32_t attempt = reported[s] ? confirmed[s] + 1 : start;
            if (got != confirmed[s] && got != attempt) {
                ++lost;
                ADD_FAILURE() << "run " << run << " store " << names[s] << ": holds " << got << ", last flushed "
                              << confirmed[s] << ", being flushed " << attempt;
            }
            // The value found becomes the next baseline, not the confirmed one, because an
            // unreported flush may have landed.
            prev[s] = got;
        }
    }
    std::printf("[services] kill test: runs %d, kills %d, stores checked %d, lost %d, last counter %d\n", runs, kills,
                storesChecked, lost, prev[0]);
    EXPECT_EQ(lost, 0);
    // If children mostly ended by themselves, the run would say nothing about crashes.
    EXPECT_GT(kills, runs / 2);
}
