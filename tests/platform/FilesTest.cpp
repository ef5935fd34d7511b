/*
 * Checks how texts and bytes are stored on disk, from the two-byte count in front of a text up to
 * the folders a name is resolved in. The codec is tested on strings alone; the tests of Files then
 * run on a real temporary folder with three roots under it. Two helpers go round Files, one to see
 * the stored bytes and one to plant damaged content, so that Files is not judged by its own
 * output. The last test swaps environment variables of the whole process and must put them back
 * before it ends.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "support/TempDir.h"
#include "platform/Files.h"
#include "platform/Host.h"

using namespace rt;

namespace {
// Gives the bytes as they lie on disk, count included, where readText would already have decoded
// them.
std::string raw(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}
// Writes the bytes with no count added, so a test can plant a file that writeText would not
// produce. The stream is a temporary that closes at the end of its statement, so the content is
// complete before the caller reads it.
void put(const std::filesystem::path& p, const std::string& bytes) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}
}  // namespace

TEST(LengthPrefixed, DecodeCases) {
    struct Case {
        // Each literal is given its length because a plain C string would end at the first zero
        // byte. The count is high byte first: 0, 3 and then "abc" decodes to "abc".
        std::string bytes;
        // An empty string is a valid text with count 0, while nullopt means the bytes could not be
        // decoded; the comparison keeps the two apart.
        std::optional<std::string> text;
    } cases[] = {
        {std::string("\0\0", 2), std::string()},
        {std::string("\0\x03" "abc", 5), std::string("abc")},
        {std::string("\0\x02" "abc", 5), std::string("ab")},          // bytes after the text are not part of it
        {std::string(), std::nullopt},                                 // too short
        {std::string("\0", 1), std::nullopt},
        {std::string("\0\x04" "abc", 5), std::nullopt},               // count beyond the data
        {std::string("\0\x02\xC3\x28", 4), std::nullopt},             // invalid UTF-8
        {std::string("\0\x02\xC0\xAF", 4), std::nullopt},             // overlong
        {std::string("\0\x03\xED\xA0\x80", 5), std::nullopt},         // surrogate
        {std::string("\0\x04\xF0\x9F\x8D\xB0", 6), std::string("\xF0\x9F\x8D\xB0")},
    };
    for (auto& c : cases) EXPECT_EQ(decodeLengthPrefixed(c.bytes), c.text) << testing::PrintToString(c.bytes);
}

TEST(LengthPrefixed, EncodeLimits) {
    // 65535 is the largest count two bytes can hold, stored as FF FF; one byte more has no count
    // and must be refused, not cut short.
    std::string max(65535, 'a');
    auto enc = encodeLengthPrefixed(max);
    ASSERT_TRUE(enc);
    EXPECT_EQ(static_cast<unsigned char>((*enc)[0]), 0xFF);
    EXPECT_EQ(static_cast<unsigned char>((*enc)[1]), 0xFF);
    EXPECT_EQ(decodeLengthPrefixed(*enc), max);
    EXPECT_FALSE(encodeLengthPrefixed(std::string(65536, 'a')));
    EXPECT_FALSE(encodeLengthPrefixed("\xFF"));
    // the count is in bytes, not characters
    auto umlaut = encodeLengthPrefixed("\xC3\xBC");
    ASSERT_TRUE(umlaut);
    EXPECT_EQ(*umlaut, std::string("\0\x02\xC3\xBC", 4));
}

TEST(Files, TextsInTheThreeFolders) {
    TempDir dir;
    Files files(FolderRoots::under(dir.path()));
    EXPECT_EQ(files.readText(Folder::App, "privacyPolicyQuillmora/agree.ptx"), std::string());  // missing
    ASSERT_TRUE(files.writeText(Folder::App, "privacyPolicyQuillmora/agree.ptx", "1").ok);
    // One character takes three bytes on disk: the count 0, 1 and then the digit itself.
    EXPECT_EQ(raw(dir.path() / "app/privacyPolicyQuillmora/agree.ptx"), std::string("\0\x01" "1", 3));
    EXPECT_EQ(files.readText(Folder::App, "privacyPolicyQuillmora/agree.ptx"), std::string("1"));
    ASSERT_TRUE(files.writeText(Folder::Documents, "kelvantorinstalledList/installedGames.str", "k1,k2").ok);
    EXPECT_TRUE(files.exists(Folder::Documents, "kelvantorinstalledList/installedGames.str"));
    // The same name under another root is a different file, so a mix-up of the folders would show
    // here.
    EXPECT_FALSE(files.exists(Folder::Home, "kelvantorinstalledList/installedGames.str"));

    auto big = files.writeText(Folder::Home, "big.str", std::string(65536, 'x'));
    EXPECT_FALSE(big.ok);
    // The error has to state the limit, and the refused text must not leave a file behind.
    EXPECT_NE(big.error.find("65535"), std::string::npos);
    EXPECT_FALSE(files.exists(Folder::Home, "big.str"));

    // The count claims nine bytes but three follow. Damaged content reads as nullopt, unlike a
    // missing file, which reads as an empty text.
    put(dir.path() / "home/broken.str", std::string("\0\x09" "abc", 5));
    EXPECT_EQ(files.readText(Folder::Home, "broken.str"), std::nullopt);
    // A file of zero bytes has no room for the count, so it is damaged too, not an empty text.
    put(dir.path() / "home/empty.str", "");
    EXPECT_EQ(files.readText(Folder::Home, "empty.str"), std::nullopt);
    // a folder where a file is expected cannot be read as text
    std::filesystem::create_directories(dir.path() / "home/afolder");
    EXPECT_EQ(files.readText(Folder::Home, "afolder"), std::nullopt);
}

TEST(Files, RefusedNames) {
    TempDir dir;
    Files files(FolderRoots::under(dir.path()));
    for (const char* bad : {"", "/etc/passwd", "../escape", "a/../../b", "a//b", "a/", "./a", "a/./b", "..", "a\\..\\b"}) {
        EXPECT_FALSE(Files::isSafeName(bad)) << bad;
        EXPECT_FALSE(files.writeText(Folder::Documents, bad, "x").ok) << bad;
        // A refused name gives nullopt, so a caller can tell it from a missing file.
        EXPECT_EQ(files.readText(Folder::Documents, bad), std::nullopt) << bad;
        EXPECT_FALSE(files.readBytes(Folder::Documents, bad)) << bad;
    }
    // The length keeps the zero byte in the name; as a C string it would pass for the harmless
    // "a".
    EXPECT_FALSE(Files::isSafeName(std::string("a\0b", 3)));
    EXPECT_TRUE(Files::isSafeName("12/34/ico.ibm"));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "escape"));
}

TEST(Files, ReplaceIsAtomicAndLeavesNoTemporaries) {
    TempDir dir;
    Files files(FolderRoots::under(dir.path()));
    // The second content is far shorter than the first, so an overwrite in place would leave a
    // tail of the old bytes.
    std::vector<uint8_t> a(100000, 0xAB), b = {1, 2, 3};
    ASSERT_TRUE(files.writeBytes(Folder::App, "cache/icon.ibm", a).ok);
    ASSERT_TRUE(files.writeBytes(Folder::App, "cache/icon.ibm", b).ok);
    EXPECT_EQ(files.readBytes(Folder::App, "cache/icon.ibm"), b);
    size_t n = 0;
    for (auto& e : std::filesystem::directory_iterator(dir.path() / "app/cache")) ++n, (void)e;
    EXPECT_EQ(n, 1u);
    // a write that cannot complete leaves the old file whole
    std::filesystem::create_directories(dir.path() / "app/cache/dir.ibm/inside");
    // A folder with something in it holds the target name, so the file cannot take its place.
    EXPECT_FALSE(files.writeBytes(Folder::App, "cache/dir.ibm", a).ok);
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "app/cache/dir.ibm"));
    EXPECT_EQ(files.readBytes(Folder::App, "cache/icon.ibm"), b);
    n = 0;
    for (auto& e : std::filesystem::directory_iterator(dir.path() / "app/cache")) ++n, (void)e;
    // The two entries are icon.ibm and dir.ibm; a temporary left by the failed write would make
    // three.
    EXPECT_EQ(n, 2u);
}

TEST(Files, ProbeWritable) {
    TempDir dir;
    Files files(FolderRoots::under(dir.path()));
    EXPECT_TRUE(files.probeWritable(Folder::Documents, "kelvantorinstalledList/support.tss").ok);
    put(dir.path() / "blocked", "file");
    // The documents root lies below a regular file, so its folder can't be created and the probe
    // has to fail.
    Files blocked(FolderRoots{dir.path() / "app", dir.path() / "blocked" / "docs", dir.path() / "home"});
    EXPECT_FALSE(blocked.probeWritable(Folder::Documents, "kelvantorinstalledList/support.tss").ok);
}

// Another program may put links into the shared folders; a write never goes through one, but a
// root that is itself a link (a documents folder kept elsewhere) is the user's and is followed.
TEST(Files, WritesNeverFollowALinkBelowTheRoot) {
    namespace fs = std::filesystem;
    TempDir dir;
    const fs::path outside = dir.path() / "outside";
    fs::create_directories(outside);
    fs::create_directories(dir.path() / "real-docs");
    fs::create_directories(dir.path() / "home/kelvantormoreApps");
    fs::create_directory_symlink(dir.path() / "real-docs", dir.path() / "docs");
    fs::create_directory_symlink(outside, dir.path() / "home/kelvantormoreApps/12");
    // The target does not exist, so opening this link for writing would create it in the outside
    // folder, which the emptiness check below would notice.
    fs::create_symlink(outside / "probe", dir.path() / "home/support.tss");
    Files files(FolderRoots{dir.path() / "app", dir.path() / "docs", dir.path() / "home"});

    // The link stands in turn as a folder further up the path, as the direct parent, and as the
    // probed file itself. The link flag shows that the refusal came from the link and not from
    // some other failure.
    for (auto r : {files.writeText(Folder::Home, "kelvantormoreApps/12/34/info.jsn", "{}"),
                   files.writeBytes(Folder::Home, "kelvantormoreApps/12/ico.ibm", "x", 1),
                   files.probeWritable(Folder::Home, "kelvantormoreApps/12/support.tss"),
                   files.probeWritable(Folder::Home, "support.tss")}) {
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.link) << r.error;
    }
    EXPECT_TRUE(fs::is_empty(outside));
    EXPECT_TRUE(files.writeText(Folder::Documents, "kelvantormoreApps/list.jsn", "a").ok);
    EXPECT_TRUE(fs::exists(dir.path() / "real-docs/kelvantormoreApps/list.jsn"));
    // A link in the file's own place is replaced by the file, its target untouched.
    put(outside / "target", "keep");
    fs::create_symlink(outside / "target", dir.path() / "home/kelvantormoreApps/list.jsn");
    EXPECT_TRUE(files.writeText(Folder::Home, "kelvantormoreApps/list.jsn", "new").ok);
    EXPECT_EQ(raw(outside / "target"), "keep");
    EXPECT_FALSE(fs::is_symlink(dir.path() / "home/kelvantormoreApps/list.jsn"));
    EXPECT_EQ(files.readText(Folder::Home, "kelvantormoreApps/list.jsn"), std::string("new"));
}

TEST(FolderRoots, XdgFoldersAndOverride) {
    TempDir dir;
    auto home = dir.path() / "h";
    put(home / ".config/user-dirs.dirs", "# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
    // Copies the value, since the pointer from getenv may not survive a later setenv, and keeps an
    // unset variable apart from an empty one.
    auto keep = [](const char* n) { const char* v = std::getenv(n); return v ? std::optional<std::string>(v) : std::nullopt; };
    auto oldHome = keep("HOME"), oldData = keep("XDG_DATA_HOME"), oldCfg = keep("XDG_CONFIG_HOME");
    ::setenv("HOME", home.c_str(), 1);
    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("XDG_CONFIG_HOME");
    auto r = host::folders("com.frostlane.cupcakeshop", "");
    EXPECT_EQ(r.app, home / ".local/share/com.frostlane.cupcakeshop");
    EXPECT_EQ(r.documents, home / "Dokumente");
    EXPECT_EQ(r.home, home);
    // An entry that names the home folder itself is not used for documents; the result falls back
    // to Documents below home.
    put(home / ".config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/\"\n");
    EXPECT_EQ(host::folders("x.y", "").documents, home / "Documents");
    // A given override wins over HOME and the user's folder settings, and the application id does
    // not appear in its paths.
    auto o = host::folders("x.y", (dir.path() / "data").string());
    EXPECT_EQ(o.app, dir.path() / "data/app");
    EXPECT_EQ(o.documents, dir.path() / "data/documents");
    EXPECT_EQ(o.home, dir.path() / "data/home");
    // The checks above are EXPECTs, which carry on after a failure, so this point is still
    // reached; an ASSERT would return early and leave later tests with the changed HOME.
    auto restore = [](const char* n, const std::optional<std::string>& v) { v ? (void)::setenv(n, v->c_str(), 1) : (void)::unsetenv(n); };
    restore("HOME", oldHome);
    restore("XDG_DATA_HOME", oldData);
    restore("XDG_CONFIG_HOME", oldCfg);
}
