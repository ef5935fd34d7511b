// What may stand at a file's path instead of a file, and what a killed write leaves behind.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sys/stat.h>

#include "support/TempDir.h"
#include "platform/Files.h"
#include "platform/Settings.h"

using namespace rt;
namespace fs = std::filesystem;

// A FIFO at the policy cache's path once blocked the start forever; a folder or a device is no
// file either. Reads give none at once, writes and probes refuse, nothing is replaced.
TEST(FileFaults, OnlyRegularFilesAreOpened) {
    TempDir dir;
    Files files(FolderRoots::under(dir.path()));
    const char* name = "privacyPolicyQuillmora/privacypolicy.ptx";
    fs::path p = *files.resolve(Folder::App, name);
    fs::create_directories(p.parent_path());
    ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0);
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(files.readText(Folder::App, name));
    EXPECT_FALSE(files.readBytes(Folder::App, name));
    EXPECT_FALSE(files.writeText(Folder::App, name, "policy").ok);
    EXPECT_FALSE(files.probeWritable(Folder::App, name).ok);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
    EXPECT_TRUE(fs::is_fifo(p));
    fs::create_directories(*files.resolve(Folder::App, "folder"));
    EXPECT_FALSE(files.readText(Folder::App, "folder"));
    EXPECT_FALSE(files.writeText(Folder::App, "folder", "x").ok);
    // the same check names a command line's file
    EXPECT_NE(unreadableFileReason(p.string()), "");
    EXPECT_EQ(unreadableFileReason(dir.path().string()), "is a folder, not a file");
    EXPECT_NE(unreadableFileReason("/dev/null"), "");
    EXPECT_NE(unreadableFileReason((dir.path() / "missing").string()), "");
    ASSERT_TRUE(files.writeText(Folder::App, "plain.ptx", "ok").ok);
    EXPECT_EQ(unreadableFileReason(files.resolve(Folder::App, "plain.ptx")->string()), "");
}

TEST(FileFaults, StaleTemporariesOfAtomicWritesAreRemoved) {
    TempDir dir;
    Files files(FolderRoots::under(dir.path()));
    ASSERT_TRUE(files.writeText(Folder::App, "privacyPolicyQuillmora/agree.ptx", "1").ok);
    auto at = [&](Folder f, const char* n) { return *files.resolve(f, n); };
    fs::path stale = at(Folder::App, "privacyPolicyQuillmora/.agree.ptx.tmp-a1B2c3");
    fs::path staleDocs = at(Folder::Documents, ".games.dat.tmp-Zz9Yy8");
    fs::path fresh = at(Folder::App, ".fresh.ptx.tmp-q1w2e3");
    fs::path other = at(Folder::App, ".config");
    fs::path lookalike = at(Folder::App, "notes.tmp-abcdef");
    for (auto& p : {stale, staleDocs, fresh, other, lookalike}) {
        fs::create_directories(p.parent_path());
        std::ofstream(p) << "half";
    }
    auto old = fs::file_time_type::clock::now() - std::chrono::minutes(5);
    for (auto& p : {stale, staleDocs, other, lookalike}) fs::last_write_time(p, old);
    EXPECT_EQ(files.removeStaleTemporaries(), 2u);
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_FALSE(fs::exists(staleDocs));
    EXPECT_TRUE(fs::exists(fresh));  // another instance may be writing it
    EXPECT_TRUE(fs::exists(other));
    EXPECT_TRUE(fs::exists(lookalike));
    EXPECT_EQ(files.readText(Folder::App, "privacyPolicyQuillmora/agree.ptx"), "1");
}
