// Our own art is checked when the library loads: a damaged file stops the start with its reason.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <fstream>
#include <regex>

#include "runtime/Assets.h"
#include "runtime/ClipLibrary.h"
#include "support/TempDir.h"

using rt::ClipLibrary;
using rt::LibraryError;

namespace {

// Parses to a size of 40 by 30, the pair the size test further down expects back for files written
// from it.
const std::string GOOD = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"40\" height=\"30\"><rect width=\"40\" height=\"30\"/></svg>";

// A temporary folder with an "art" tree and one lib.json beside it. Every loadWith makes a new
// ClipLibrary, so no checked sizes carry over between calls; the art files written before do stay
// on disk.
struct ArtFolder {
    TempDir dir;
    void write(const std::string& id, const std::string& text) {
        // An id such as "game/good" has a folder part, and ofstream does not create folders, so
        // art/game must exist before the file is opened.
        std::filesystem::create_directories((dir.path() / "art" / id).parent_path());
        // The stream is a temporary, closed and flushed at the end of this statement, so the text
        // is on disk before a load reads it.
        std::ofstream(dir.path() / "art" / (id + ".svg"), std::ios::binary) << text;
    }
    // Wraps the children, pasted in as raw JSON, into the single symbol S. The file is truncated
    // on each call, so the last library written replaces the one before.
    std::string library(const std::string& children) {
        auto f = dir.path() / "lib.json";
        std::ofstream(f) << "{\"symbols\": {\"S\": {\"children\": [" + children + "]}}}";
        return f.string();
    }
    // The failure of loading a library that uses `art`, or empty.
    std::string loadWith(const std::string& children, const std::vector<std::string>& declared = {}) {
        ClipLibrary lib;
        // The folder and the declared ids are set before load, because load is where the art is
        // checked.
        lib.setArtFolder((dir.path() / "art").string());
        for (auto& d : declared) lib.declareArt(d);
        try {
            lib.load(library(children));
        } catch (const LibraryError& e) {
            // The text is copied into the returned string before the exception goes away. An
            // exception of another type is not caught here and fails the test.
            return e.what();
        }
        return "";
    }
};

}  // namespace

TEST(ArtAssets, DamagedArtIsRefusedWithItsReason) {
    ArtFolder a;
    a.write("game/good", GOOD);
    std::string paths;
    // 5000 paths and the svg element around them make the 5001 elements named in the expected
    // reason.
    for (int i = 0; i < 5000; ++i) paths += "<path d=\"M0 0L1 1\"/>";
    // Each reason is a fragment of the message, enough to tell the refusals apart. The html case
    // does hold an svg element, but not as its root. In the overflowing case 1e308 is still a
    // finite double, so it is the limit on a side that has to catch it.
    struct {
        const char* what;
        std::string text;
        const char* reason;
    } cases[] = {
        {"empty", "", "empty"},
        {"garbage", "\x01\x02garbage{}", "not an SVG document"},
        {"html", "<html><svg width=\"1\" height=\"1\"/></html>", "not an SVG document"},
        {"no size", "<svg xmlns=\"http://www.w3.org/2000/svg\"></svg>", "declares no width"},
        {"huge", "<svg width=\"100000\" height=\"100000\"></svg>", "declares 100000 x 100000"},
        {"overflowing", "<svg width=\"1e308\" height=\"2\"></svg>", "more than 4096 a side"},
        {"many paths", "<svg width=\"10\" height=\"10\">" + paths + "</svg>", "5001 elements"},
        {"too long", "<svg width=\"10\" height=\"10\"><!--" + std::string(300000, 'x') + "--></svg>", "larger than"},
    };
    for (auto& c : cases) {
        a.write(std::string("game/") + c.what, c.text);
        std::string why = a.loadWith(std::string("{\"name\": \"x\", \"art\": \"game/") + c.what + "\"}");
        EXPECT_NE(why.find(c.reason), std::string::npos) << c.what << ": " << why;
        // The message must name the file as well as the reason, or nobody could tell which drawing
        // to mend.
        EXPECT_NE(why.find(std::string("game/") + c.what + ".svg"), std::string::npos) << why;
    }
    // The damaged files still lie in the same folder here, so this also shows that art the library
    // does not use does not stop the load.
    EXPECT_EQ(a.loadWith("{\"name\": \"x\", \"art\": \"game/good\"}"), "");
    EXPECT_NE(a.loadWith("{\"name\": \"x\", \"art\": \"game/gone\"}").find("game/gone.svg: missing"), std::string::npos);
}

TEST(ArtAssets, AFifoInPlaceOfArtIsRefusedWithoutBlocking) {
    ArtFolder a;
    std::filesystem::create_directories(a.dir.path() / "art" / "game");
    // Opening a FIFO for reading normally waits for a writer, and none comes here: a reader that
    // opened it plainly would hang the test. The assertion stops early because without the pipe
    // the reason would be "missing".
    ASSERT_EQ(::mkfifo((a.dir.path() / "art" / "game" / "pipe.svg").c_str(), 0600), 0);
    std::string why = a.loadWith("{\"name\": \"x\", \"art\": \"game/pipe\"}");
    EXPECT_NE(why.find("not a regular file"), std::string::npos) << why;
    // This library loads nothing, so artSize meets the pipe on its own reading path, not through
    // the load's check. It must answer zero by zero without waiting or throwing.
    ClipLibrary lib;
    lib.setArtFolder((a.dir.path() / "art").string());
    EXPECT_EQ(lib.artSize("game/pipe"), (std::pair<double, double>{0, 0}));
}

TEST(ArtAssets, ArtThatCodeBuildsIsCheckedWithTheLibrarys) {
    ArtFolder a;
    a.write("game/good", GOOD);
    // The same art both used by the library and declared by code is no conflict.
    EXPECT_EQ(a.loadWith("{\"name\": \"x\", \"art\": \"game/good\"}", {"game/good"}), "");
    // The library's own art is good here, so the failure can come only from the declared id, and
    // the message has to say that the program, not the library, asks for it.
    std::string why = a.loadWith("{\"name\": \"x\", \"art\": \"game/good\"}", {"p5c5"});
    EXPECT_NE(why.find("art p5c5.svg that the program builds: missing"), std::string::npos) << why;
}

TEST(ArtAssets, LibraryNumbersStayWithinDesignRange) {
    ArtFolder a;
    a.write("game/good", GOOD);
    // Both are valid JSON numbers and finite doubles, so parsing alone does not stop them; one is
    // beyond the upper end of the range, the other below the lower.
    for (const char* v : {"1e308", "-2e6"}) {
        std::string why = a.loadWith(std::string("{\"name\": \"x\", \"art\": \"game/good\", \"x\": ") + v + "}");
        EXPECT_NE(why.find("x must be a number between"), std::string::npos) << v << ": " << why;
    }
    // Negative and fractional positions, and a rotation above 180, are ordinary values and must
    // still load.
    EXPECT_EQ(a.loadWith("{\"name\": \"x\", \"art\": \"game/good\", \"x\": -640.5, \"rotation\": 342}"), "");
}

// Art and library files are read whole in one go, fonts mapped: every byte, the same refusals,
// and nothing from what is not a regular file.
TEST(ArtAssets, FilesAreReadWholeAndOnlyRegularOnes) {
    TempDir dir;
    std::string bytes(3 << 20, '\0');
    // The pattern repeats every 251 bytes, a prime, so it does not line up with blocks of a power
    // of two: a block skipped, repeated or swapped changes the comparison. Byte 2, for example, is
    // 262 % 251 = 11.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 131 % 251);
    std::ofstream(dir.path() / "font.ttf", std::ios::binary) << bytes;
    std::ofstream(dir.path() / "empty.svg", std::ios::binary);
    EXPECT_EQ(rt::readFileBytes((dir.path() / "font.ttf").string()), bytes);
    // An empty file is a successful read of nothing, which differs from the refusals below, where
    // there is no value at all.
    EXPECT_EQ(rt::readFileBytes((dir.path() / "empty.svg").string()), "");
    std::filesystem::create_directories(dir.path() / "folder.json");
    ASSERT_EQ(::mkfifo((dir.path() / "pipe.json").c_str(), 0600), 0);
    for (const char* odd : {"missing.ttf", "folder.json", "pipe.json"})
        EXPECT_FALSE(rt::readFileBytes((dir.path() / odd).string())) << odd;

    auto mapped = rt::MappedFile::open((dir.path() / "font.ttf").string());
    ASSERT_TRUE(mapped);
    // The mapping changes owner here; the view has to stay valid in the new one.
    rt::MappedFile moved = std::move(*mapped);
    EXPECT_EQ(moved.view(), bytes);
    auto empty = rt::MappedFile::open((dir.path() / "empty.svg").string());
    // POSIX mmap refuses a length of zero, so an empty file needs a result of its own: opened,
    // with an empty view.
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
    // With a limit of 1000 bytes both readers must give the same reason word for word. The font
    // has 3145728 bytes, so it alone fails by size; the others fail before size matters.
    for (auto [odd, reason] : {std::pair{"missing.ttf", "missing"}, {"folder.json", "not a regular file"},
                               {"pipe.json", "not a regular file"}, {"font.ttf", "larger than 1000 bytes"}}) {
        // Two strings, so that a reason set by one reader cannot stand in for one the other left
        // out.
        std::string why, whyWhole;
        EXPECT_FALSE(rt::MappedFile::open((dir.path() / odd).string(), 1000, &why)) << odd;
        EXPECT_FALSE(rt::readFileBytes((dir.path() / odd).string(), 1000, &whyWhole)) << odd;
        EXPECT_EQ(why, reason) << odd;
        EXPECT_EQ(whyWhole, reason) << odd;
    }

    // A library folder whose entry is a folder of that name.
    std::filesystem::create_directories(dir.path() / "library" / "game.json");
    ClipLibrary lib;
    try {
        lib.load((dir.path() / "library").string());
        // Without this a load that returned normally would skip the catch block and the test would
        // pass.
        ADD_FAILURE() << "a folder loaded as a library";
    } catch (const LibraryError& e) {
        EXPECT_NE(std::string(e.what()).find("cannot be read"), std::string::npos) << e.what();
    }
}

TEST(ArtAssets, SizesComeFromTheLoadsCheckAndUncheckedArtIsReadOnDemand) {
    ArtFolder a;
    a.write("game/good", GOOD);
    // No width or height, so the size has to come from the last two numbers of the viewBox, 120
    // and 45.
    a.write("game/wide", "<svg viewBox=\"0 0 120 45\"></svg>");
    a.write("game/later", GOOD);
    ClipLibrary lib;
    lib.setArtFolder((a.dir.path() / "art").string());
    // Three ways to be known: "good" is used by the library, "wide" is declared, and "later" is
    // neither, so the load does not check it.
    lib.declareArt("game/wide");
    lib.load(a.library("{\"name\": \"x\", \"art\": \"game/good\"}"));
    // Gone from the disk after the check: the checked size still answers, no file is read.
    std::filesystem::remove(a.dir.path() / "art" / "game" / "good.svg");
    std::filesystem::remove(a.dir.path() / "art" / "game" / "wide.svg");
    EXPECT_EQ(lib.artSize("game/good"), (std::pair<double, double>{40, 30}));
    EXPECT_EQ(lib.artSize("game/wide"), (std::pair<double, double>{120, 45}));
    // This file is still on disk and is read at this call, while "never" was not written and gives
    // zero by zero.
    EXPECT_EQ(lib.artSize("game/later"), (std::pair<double, double>{40, 30}));
    EXPECT_EQ(lib.artSize("game/never"), (std::pair<double, double>{0, 0}));
    lib.reset();
    // The reset drops the checked size, and the file is already gone, so nothing is left to answer
    // from.
    EXPECT_EQ(lib.artSize("game/good"), (std::pair<double, double>{0, 0}));
}

namespace {

// The reading the checks were first written with, kept as the reference for the scan.
std::pair<double, double> sizeByRegex(const std::string& head) {
    std::smatch m;
    // The closing bracket is required, so a tag cut off at the end of the text gives no size. The
    // class also matches line breaks, so a tag may span lines.
    static const std::regex svgTag("<svg[^>]*>");
    if (!std::regex_search(head, m, svgTag)) return {0, 0};
    // Searching just the tag keeps the width of a child element out. The copy needs a name because
    // the matches below point into it.
    std::string tag = m.str();
    std::smatch w, h, vb;
    // The leading space keeps stroke-width from counting as width. A minus sign is not in the
    // class, so width="-5" is passed over and a later width="7" is taken. No closing quote is
    // asked for, so "12px" reads as 12.
    static const std::regex wre("\\swidth=\"([0-9.eE+]+)");
    static const std::regex hre("\\sheight=\"([0-9.eE+]+)");
    static const std::regex vbre("viewBox=\"[-0-9.]+[ ,]+[-0-9.]+[ ,]+([0-9.eE+]+)[ ,]+([0-9.eE+]+)");
    // The whole match must be a finite number, or it counts as 0: "1e" leaves the "e" unread,
    // "2..3" leaves ".3", and "1e999" becomes infinite.
    auto number = [](const std::string& t) {
        char* end = nullptr;
        double v = std::strtod(t.c_str(), &end);
        return end && *end == '\0' && std::isfinite(v) ? v : 0.0;
    };
    // A matched pair settles the answer even if a number in it turned into 0; the viewBox is not
    // asked then. An empty width does not match, so that head falls through to its viewBox and
    // gives 9 by 9.
    if (std::regex_search(tag, w, wre) && std::regex_search(tag, h, hre)) return {number(w[1]), number(h[1])};
    if (std::regex_search(tag, vb, vbre)) return {number(vb[1]), number(vb[2])};
    return {0, 0};
}

}  // namespace

TEST(ArtAssets, DeclaredSizeReadsAsTheRegexReadsIt) {
    // The heads sit on the edges of the patterns: separators, signs, exponents, repeated
    // attributes, tags cut short. A viewBox of "-10,-5, 300 , 200" gives 300 by 200, while "0 0 -3
    // 4" gives zero by zero because the size may not be negative.
    const char* heads[] = {
        "<svg width=\"40\" height=\"30\">",
        "<?xml version=\"1.0\"?>\n<svg xmlns=\"x\"\n\twidth=\"1280\"\theight=\"768\" viewBox=\"0 0 10 10\">",
        "<svg viewBox=\"0 0 120.5 80\">",
        "<svg viewBox=\"-10,-5, 300 , 200\">",
        "<svg viewBox=\"0 0 -3 4\">",
        "<svg viewBox=\"0 0 3\">",
        "<svg viewBox=\"a 0 3 4\" viewBox=\"1 1 7 8\">",
        "<svg stroke-width=\"3\" width=\"5\" height=\"6\">",
        "<svg width=\"-5\" width=\"7\" height=\"8\">",
        "<svg width=\"\" height=\"8\" viewBox=\"0 0 9 9\">",
        "<svg width=\"1e3\" height=\"2E+2\">",
        "<svg width=\"1e\" height=\"2..3\">",
        "<svg width=\"1e999\" height=\"4\">",
        "<svg width=\"12px\" height=\"4\">",
        "<svg\nwidth=\"3\"\nheight=\"4\"/>",
        "<svgwidth=\"3\" height=\"4\">",
        "<svg width=\"3\" height=\"4\"",
        "<g width=\"3\" height=\"4\"><svg width=\"5\" height=\"6\">",
        "<svg><rect width=\"3\" height=\"4\"/>",
        "<svg width=\"3\">",
        "",
        "no svg here",
    };
    // Expected sizes are not written out; the regex supplies them, so a new head needs just its
    // text. Its numbers are finite, so comparing with == is sound.
    for (const char* h : heads) EXPECT_EQ(ClipLibrary::svgDeclaredSize(h), sizeByRegex(h)) << h;
}
