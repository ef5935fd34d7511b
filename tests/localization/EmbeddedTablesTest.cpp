/*
 * Checks the language tables built into the program: against their source files byte by byte, for
 * layout and clean parsing, for the texts they give, and for the ways to look one up. A table is
 * fetched as raw bytes, decoded and parsed into a dictionary, and the three panel keys are read
 * from that. The lookups return an optional, so an unknown name is an ordinary answer and not an
 * error.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>

#include "localization/EmbeddedTables.h"
#include "localization/LocalizationDictionary.h"
#include "runtime/Log.h"

namespace {

// The UTF-8 byte order mark; each table starts with it, and decoding takes it off.
const std::string BOM = "\xEF\xBB\xBF";
// The last line of each table. No line break may follow it, since the layout test compares the
// very end of the bytes.
const std::string END = "// end of document DO NOT REMOVE THAT LINE";
const std::vector<std::string> KEYS = {"IDS_TR_MORE_GAMES", "IDS_TR_NEW", "IDS_TR_INSTALL"};

// Makes checkForError callable from the tests and joins decoding and parsing, so that a table's
// raw bytes go in as they are.
struct Dic : localization::LocalizationDictionary {
    using localization::LocalizationDictionary::checkForError;
    void parseFile(std::string_view bytes) { parseAndFillDic(textFromFileBytes(bytes)); }
};

// Read in binary mode, so the line ends and the byte order mark arrive unchanged. A file that
// cannot be opened gives an empty string, which the caller has to rule out.
std::string readSourceTable(std::string_view name) {
    std::ifstream in(
        std::string(CUPCAKE_SOURCE_DIR) + "/src/localization/tables/" + std::string(name) + ".txt",
        std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(EmbeddedTables, AllTwentySevenServiceTablesAreBuiltInByteForByte) {
    const std::set<std::string> expected = {"AR", "ARA", "BR", "CS", "DA", "DE", "EN", "ES", "FI",
                                            "FR", "HI",  "HU", "IT", "JA", "KO", "MS", "MX", "NB",
                                            "NL", "PL",  "PT", "RU", "SV", "TH", "TR", "UK", "ZH"};
    std::set<std::string> names;
    for (const auto& t : localization::embeddedTables()) {
        SCOPED_TRACE(std::string(t.name));
        names.insert(std::string(t.name));
        const std::string onDisk = readSourceTable(t.name);
        // Stops here on an unreadable file, because an empty table would otherwise compare equal
        // to it.
        ASSERT_FALSE(onDisk.empty());
        EXPECT_EQ(t.bytes, onDisk);
    }
    std::set<std::string> want;
    // The list above holds only the suffixes; the names in the program carry the prefix.
    for (const auto& s : expected) want.insert("LocKELVANTOR_" + s);
    EXPECT_EQ(names, want);
}

TEST(EmbeddedTables, EveryTableHasTheFileLayoutAndParsesCleanly) {
    for (const auto& t : localization::embeddedTables()) {
        SCOPED_TRACE(std::string(t.name));
        const std::string_view b = t.bytes;
        EXPECT_EQ(b.substr(0, 3), BOM);
        // Must hold before the next line: the sizes are unsigned, so on a shorter table the
        // subtraction would wrap to a huge offset.
        ASSERT_GE(b.size(), END.size() + 2);
        EXPECT_EQ(b.substr(b.size() - END.size() - 2), "\r\n" + END);
        // Looks at both halves of a line break, so a single LF and a single CR are each reported
        // with their position.
        for (size_t i = 0; i < b.size(); ++i) {
            if (b[i] == '\n') {
                EXPECT_TRUE(i > 0 && b[i - 1] == '\r') << "bare LF at " << i;
            }
            if (b[i] == '\r') {
                EXPECT_TRUE(i + 1 < b.size() && b[i + 1] == '\n') << "bare CR at " << i;
            }
        }
        // Decoding must not have had to repair anything.
        EXPECT_EQ(localization::LocalizationDictionary::textFromFileBytes(b), b.substr(3));

        // Capturing starts before the table is parsed, so a complaint from parsing and one from
        // the key check both count.
        rt::LogCapture cap;
        Dic d;
        d.parseFile(b);
        d.checkForError(KEYS);
        for (const auto& k : KEYS) {
            const auto txt = d.getTxt(k);
            ASSERT_TRUE(txt.has_value()) << k;
            EXPECT_FALSE(txt->empty()) << k;
            // A text ends before its line break; a CR left at its end would show here.
            EXPECT_EQ(txt->find_first_of("\r\n"), std::string::npos) << k;
        }
        // The message is built only on failure, so front is not called on an empty list.
        EXPECT_TRUE(cap.lines().empty()) << cap.lines().front();
    }
}

std::map<std::string, std::string> textsOf(std::string_view suffix) {
    const auto bytes = localization::embeddedServiceTable(suffix);
    EXPECT_TRUE(bytes.has_value()) << suffix;
    Dic d;
    d.parseFile(bytes.value_or(""));
    std::map<std::string, std::string> out;
    for (const auto& k : KEYS) out[k] = d.getTxt(k).value_or("<none>");
    return out;
}

TEST(EmbeddedTables, TextsAsShownIncludingTheMendedOnes) {
    using M = std::map<std::string, std::string>;
    // Puts the texts in the order more games, new, install, so that a whole table is compared at
    // once.
    auto row = [](std::string more, std::string neu, std::string install) {
        return M{{"IDS_TR_MORE_GAMES", more}, {"IDS_TR_NEW", neu}, {"IDS_TR_INSTALL", install}};
    };
    EXPECT_EQ(textsOf("UK"), row("more games", "New", "Install"));
    // The Korean title said its phrase twice; the Finnish file had Norwegian words; the Chinese
    // and Arabic install buttons said "settings" and "verification"; the Russian badge was Ukrainian.
    EXPECT_EQ(textsOf("FI"), row("lisää pelejä", "Uusi", "Asenna"));
    EXPECT_EQ(textsOf("ZH"), row("更多游戏", "新", "安装"));
    // Buttons say the word a child's parent expects: the imperative or the noun, not "to be
    // installing" or a dictionary form; the badge agrees with the game it labels.
    EXPECT_EQ(textsOf("RU"), row("больше игр", "новинка", "Установить"));
    EXPECT_EQ(textsOf("DE"), row("mehr Spiele", "Neu", "installieren"));
    EXPECT_EQ(textsOf("JA"), row("もっとゲーム", "新作", "インストール"));
    EXPECT_EQ(textsOf("KO"), row("더 많은 게임", "신규", "설치"));
    EXPECT_EQ(textsOf("TR"), row("daha fazla oyun", "yeni", "Yükle"));
    EXPECT_EQ(textsOf("PL"), row("więcej gier", "nowa", "Zainstaluj"));
    EXPECT_EQ(textsOf("CS"), row("více her", "nová", "Nainstalovat"));
    EXPECT_EQ(textsOf("SV"), row("fler spel", "nytt", "Installera"));
    EXPECT_EQ(textsOf("DA"), row("flere spil", "Ny", "Installer"));
    EXPECT_EQ(textsOf("NB"), row("flere spill", "Ny", "Installer"));
    EXPECT_EQ(textsOf("MS"), row("lebih banyak permainan", "Baru", "Pasang"));
    // Trailing spaces are part of the texts.
    EXPECT_EQ(textsOf("ARA"), row("المزيد من الألعاب ", "جديد", "تثبيت"));
    EXPECT_EQ(textsOf("HI"), row("और अधिक गेम्स", "नया ", "इंस्टॉल करें"));
}

TEST(EmbeddedTables, SharedLanguagesCarryEqualFiles) {
    // The first entry names its type, and the plain braces after it are read as the same pair.
    for (auto [copy, original] : {std::pair{"EN", "UK"}, {"AR", "MX"}, {"ES", "MX"}, {"BR", "PT"}}) {
        SCOPED_TRACE(copy);
        EXPECT_EQ(localization::embeddedServiceTable(copy), localization::embeddedServiceTable(original));
    }
}

TEST(EmbeddedTables, LookupByFileNameOrSuffix) {
    const auto uk = localization::embeddedTable("LocKELVANTOR_UK");
    ASSERT_TRUE(uk.has_value());
    // The ending is optional in the name, but the letters are compared exactly: the lower-case
    // suffix below finds nothing.
    EXPECT_EQ(localization::embeddedTable("LocKELVANTOR_UK.txt"), uk);
    EXPECT_EQ(localization::embeddedServiceTable("UK"), uk);
    EXPECT_EQ(localization::embeddedTable("LocKELVANTOR_XX"), std::nullopt);
    EXPECT_EQ(localization::embeddedTable("LocKELVANTOR_uk"), std::nullopt);
    // An empty suffix leaves the bare prefix, which is no table's name.
    EXPECT_EQ(localization::embeddedServiceTable(""), std::nullopt);
    EXPECT_EQ(localization::embeddedTable(""), std::nullopt);
}

}  // namespace
