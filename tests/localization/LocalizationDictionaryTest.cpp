/*
 * Pins down how a table of KEY=text lines is read, looked up, backed by a reserve table and
 * checked against a list of constants. Bytes are first decoded to text, then parsed into the table
 * that getTxt searches. Problems are reported through the log rather than thrown, so the tests
 * compare the captured lines exactly, including their order. A capture therefore has to exist
 * before the call whose lines it is to hold.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "localization/LocalizationDictionary.h"
#include "runtime/Log.h"

namespace {

// Prefix of the error lines; the tests compare whole lines, so a change of wording in the
// dictionary has to be made here too.
const std::string E = "[!!!LOCALISATION ERROR!!!] ";
const std::string BOM = "\xEF\xBB\xBF";

// Opens the inherited members the tests need and adds no parsing rules of its own.
struct Dic : localization::LocalizationDictionary {
    using localization::LocalizationDictionary::checkForError;
    using localization::LocalizationDictionary::parseAndFillDic;
    using localization::LocalizationDictionary::reserveDictionary;
    // Takes the same two steps for each test file: decoding, which removes one leading byte-order
    // mark and replaces broken UTF-8, then parsing.
    void parseFile(const std::string& bytes) { parseAndFillDic(textFromFileBytes(bytes)); }
    // Sets the flag that makes the next parse log a declaration per entry; that parse clears it
    // again.
    void traceNextParse() { _generateConstByTrace = true; }
    bool tracing() const { return _generateConstByTrace; }
};

using Lookup = std::pair<std::string, std::optional<std::string>>;

// One file with its expected results. An expected nullopt means the key is not found, which
// differs from an empty string.
struct FormatCase {
    const char* name;
    std::string file;              // the file's bytes
    std::vector<Lookup> lookups;   // key, expected text
    std::vector<std::string> log;  // every line logged by the parse and the lookups, in order
};

std::string absent(const std::string& key) {
    return E + "::getTxt text is absent: " + key;
}

const std::vector<FormatCase> kFormatCases = {
    {"byte-order mark belongs to no key",
     BOM + "IDS_A=text\r\n",
     {{"IDS_A", "text"}, {BOM + "IDS_A", std::nullopt}},
     {absent(BOM + "IDS_A")}},
    {"line of four characters is skipped, five gives a text",
     "A=b\r\nB=cd\r\n",
     {{"A", std::nullopt}, {"B", "cd"}},
     {absent("A")}},
    {"four characters are counted as characters, not bytes",
     "가=나\r\n나=다라\r\n",
     {{"가", std::nullopt}, {"나", "다라"}},
     {absent("가")}},
    {"line beginning with a space is skipped even with an equals sign",
     " IDS_A=text\r\nIDS_B=ok\r\n",
     {{" IDS_A", std::nullopt}, {"IDS_A", std::nullopt}, {"IDS_B", "ok"}},
     {absent(" IDS_A"), absent("IDS_A")}},
    {"line beginning with a slash is skipped",
     "/IDS_A=text\r\n// end of document DO NOT REMOVE THAT LINE",
     {{"/IDS_A", std::nullopt}},
     {absent("/IDS_A")}},
    {"further equals signs stay in the text", "IDS_A=a=b==\r\n", {{"IDS_A", "a=b=="}}, {}},
    {"key is not trimmed and spaces of the text stay",
     "IDS_A =  two  \r\n",
     {{"IDS_A ", "  two  "}, {"IDS_A", std::nullopt}},
     {absent("IDS_A")}},
    {"every backslash becomes a line break", "IDS_A=one\\\\two\\\r\n", {{"IDS_A", "one\n\ntwo\n"}}, {}},
    {"last character goes whatever it is: LF only",
     "IDS_A=abc\nIDS_B=xyz\n",
     {{"IDS_A", "ab"}, {"IDS_B", "xy"}},
     {}},
    {"last character goes whatever it is: no line end at all",
     "IDS_A=abc\r\nIDS_B=xyz",
     {{"IDS_A", "abc"}, {"IDS_B", "xy"}},
     {}},
    {"a multi-byte last character goes whole", "IDS_A=더 많은\n", {{"IDS_A", "더 많"}}, {}},
    {"the later of two lines with one key wins",
     "IDS_A=first\r\nIDS_A=second\r\n",
     {{"IDS_A", "second"}},
     {}},
    {"line without equals sign is reported by its number and skipped",
     "// head\r\n\r\nhello\r\nIDS_A=ok\r\nnoequalshere\r\n",
     {{"IDS_A", "ok"}},
     {E + "sign '=' not exist in line:3", E + "sign '=' not exist in line:5"}},
    {"empty text counts as absent and comes back empty without a reserve",
     "IDS_A=\r\n",
     {{"IDS_A", ""}},
     {absent("IDS_A")}},
    {"empty file gives an empty table", BOM, {{"IDS_A", std::nullopt}}, {absent("IDS_A")}},
};

TEST(LocalizationDictionary, FileFormat) {
    for (const auto& c : kFormatCases) {
        SCOPED_TRACE(c.name);
        // A new capture and a new dictionary per case, so neither lines nor entries carry over to
        // the next.
        rt::LogCapture cap;
        Dic d;
        d.parseFile(c.file);
        for (const auto& [key, want] : c.lookups) EXPECT_EQ(d.getTxt(key), want) << "key " << key;
        // Equality also proves that successful lookups and lines skipped on purpose log nothing.
        EXPECT_EQ(cap.lines(), c.log);
    }
}

// The input literal is split because b, c and d are hex digits and would otherwise be read as part
// of the escape before them. The replacement count varies: the truncated pair E2 82 gives one
// mark, the overlong C0 AF two, and the three surrogate bytes one.
TEST(LocalizationDictionary, BrokenUtf8IsReplacedNotCut) {
    // A lone lead byte, a truncated sequence, an overlong form and a surrogate.
    EXPECT_EQ(localization::LocalizationDictionary::textFromFileBytes("a\xC3"
                                                        "b\xE2\x82"
                                                        "c\xC0\xAF"
                                                        "d\xED\xA0\x80"),
              "a\uFFFDb\uFFFDc\uFFFD\uFFFDd\uFFFD");
    EXPECT_EQ(localization::LocalizationDictionary::textFromFileBytes(BOM + BOM + "x"), BOM + "x");  // one mark only
}

TEST(LocalizationDictionary, NewParseReplacesWholeTable) {
    rt::LogCapture cap;
    Dic d;
    d.parseFile("IDS_OLD=old\r\nIDS_BOTH=one\r\n");
    EXPECT_EQ(d.getTxt("IDS_OLD"), "old");
    d.parseFile("IDS_BOTH=two\r\n");
    EXPECT_EQ(d.getTxt("IDS_OLD"), std::nullopt);
    EXPECT_EQ(d.getTxt("IDS_BOTH"), "two");
    // Just one line: the lookups that found a text, before and after the second parse, logged
    // nothing.
    EXPECT_EQ(cap.lines(), std::vector<std::string>{absent("IDS_OLD")});
}

TEST(LocalizationDictionary, ReserveAnswersWhatTheTableCannot) {
    rt::LogCapture cap;
    Dic d;
    d.parseFile("IDS_OWN=own\r\nIDS_EMPTY=\r\n");
    d.reserveDictionary(BOM + "IDS_OWN=reserve\r\nIDS_EMPTY=from reserve\r\nIDS_ONLY=only\r\n");

    EXPECT_EQ(d.getTxt("IDS_OWN"), "own");
    EXPECT_EQ(d.getTxt("IDS_EMPTY"), "from reserve");
    EXPECT_EQ(d.getTxt("IDS_ONLY"), "only");
    EXPECT_EQ(d.getTxt("IDS_NOWHERE"), std::nullopt);
    // A miss in the own table is logged even when the reserve then answers, as for IDS_EMPTY and
    // IDS_ONLY. IDS_NOWHERE appears twice because the reserve misses it as well and logs its own
    // line.
    EXPECT_EQ(cap.lines(), (std::vector<std::string>{absent("IDS_EMPTY"), absent("IDS_ONLY"),
                                                     absent("IDS_NOWHERE"), absent("IDS_NOWHERE")}));

    // Setting the reserve again replaces its content rather than adding to it.
    d.reserveDictionary("IDS_OTHER=other\r\n");
    EXPECT_EQ(d.getTxt("IDS_ONLY"), std::nullopt);
    EXPECT_EQ(d.getTxt("IDS_OTHER"), "other");
}

TEST(LocalizationDictionary, CheckForErrorReportsRepeatsMissingAndSurplus) {
    Dic d;
    {
        rt::LogCapture quiet;
        d.parseFile("IDS_A=a\r\nIDS_USELESS=u\r\nIDS_C=\r\nIDS_OTHER=o\r\n");
    }
    rt::LogCapture cap;
    d.checkForError({"IDS_A", "IDS_X", "IDS_A", "IDS_A", "IDS_C", "IDS_OTHER"});
    // Each repeat after the first is reported, so three IDS_A give two lines. IDS_C is in the
    // table but its empty text counts as absent. It comes before IDS_X although the list names
    // IDS_X first, so the report does not follow the order of the list.
    EXPECT_EQ(cap.lines(), (std::vector<std::string>{
                               E + "same constant value: IDS_A IDS_A",
                               E + "same constant value: IDS_A IDS_A",
                               E + "text absent for constant: IDS_C",
                               E + "text absent for constant: IDS_X",
                               E + "useless text: IDS_USELESS",
                           }));

    cap.clear();
    // Now the list has no repeats and covers the whole table, so only the empty text is left to
    // report, and nothing remains from the first check.
    d.checkForError({"IDS_A", "IDS_USELESS", "IDS_C", "IDS_OTHER"});
    EXPECT_EQ(cap.lines(), std::vector<std::string>{E + "text absent for constant: IDS_C"});
}

TEST(LocalizationDictionary, DeclarationsAreLoggedForOneParseOnly) {
    rt::LogCapture cap;
    Dic d;
    d.traceNextParse();
    d.parseFile("IDS_NEW=New\r\nbroken\r\nIDS_INSTALL=Install\r\n");
    EXPECT_FALSE(d.tracing());
    // Declarations and errors come in file order, and the broken line gets no declaration.
    EXPECT_EQ(cap.lines(), (std::vector<std::string>{
                               "public const IDS_NEW:String = \"IDS_NEW\";",
                               E + "sign '=' not exist in line:2",
                               "public const IDS_INSTALL:String = \"IDS_INSTALL\";",
                           }));
    cap.clear();
    d.parseFile("IDS_NEW=New\r\n");
    // The flag was cleared by the first parse, so the second one logs no declaration.
    EXPECT_TRUE(cap.lines().empty());
}

}  // namespace
