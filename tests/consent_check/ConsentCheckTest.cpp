// The consent-description checker, run as its users run it: the reference description passes
// with the outcomes the end-to-end consent tests record, and each broken copy of it gives exactly
// its one finding at the place of the fault.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <set>
#include <string>
#include <vector>

#include "support/ServicesProcess.h"

namespace fs = std::filesystem;

namespace {

// Reads bytes unchanged, so offsets found in the text agree with the file on disk. A file that
// cannot be opened gives an empty string.
std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The unbroken description from the source tree, which the fault tests copy and edit in memory;
// the file itself is not written to.
std::string reference() { return readFile(fs::path(CUPCAKE_SOURCE_DIR) / "tools/services/consent_flow.txt"); }

// What one run left behind: its exit status, its whole output and the same output cut into lines.
// The status stays -1 when the program could not be started or did not exit normally, and no test
// expects that value.
struct CheckRun {
    int status = -1;
    std::string out;
    std::vector<std::string> lines;
    // Findings are the report's error and warning lines.
    std::vector<std::string> findings() const {
        // The lines keep their printed order, which matters to the test that compares the list of
        // kinds as a whole. A line holding both markers still counts once.
        std::vector<std::string> f;
        for (auto& l : lines)
            if (l.find(": error: ") != std::string::npos || l.find(": warning: ") != std::string::npos) f.push_back(l);
        return f;
    }
};

// Gives each test the path of the program and a temp folder of its own. Runs are either done in
// one go with run(), or started together with start() and collected later with finish().
class ConsentCheck : public ::testing::Test {
protected:
    void SetUp() override {
        const char* bin = std::getenv("CUPCAKE_BIN_DIR");
        // A null pointer must not reach the std::string constructor, so an unset variable becomes
        // an empty text here and is tested on the next line.
        exe = std::string(bin ? bin : "") + "/consent-check";
        // The skip returns from SetUp at once and the test body does not run. The temp path is
        // then still empty, which TearDown relies on.
        if (!bin || !fs::exists(exe)) GTEST_SKIP() << "consent-check not built in CUPCAKE_BIN_DIR";
        // The process id keeps test programs running at the same time apart, and the test name
        // does so for tests within one program.
        tmp = fs::temp_directory_path() / ("consent-check-test-" + std::to_string(getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Process ids come round again, so a folder left by an earlier run that was cut off could
        // have the same name.
        fs::remove_all(tmp);
        fs::create_directories(tmp);
    }
    void TearDown() override {
        // TearDown also runs after a skip in SetUp, when no folder was made.
        if (!tmp.empty()) fs::remove_all(tmp);
    }
    // Puts a text into the test's folder and returns its path for the command line. The stream is
    // a temporary that closes at the end of its statement, so the file is complete before a
    // program is started on it.
    fs::path write(const std::string& name, const std::string& text) {
        fs::path p = tmp / name;
        std::ofstream(p, std::ios::binary) << text;
        return p;
    }
    // Starts the program; finish() collects it, so several runs can go at once.
    FILE* start(const std::string& args) {
        const char* emulator = std::getenv("CUPCAKE_EMULATOR");
        // The command goes through the shell. The arguments are inserted as they are, so callers
        // put paths in single quotes themselves. Error output is joined to standard output because
        // the pipe carries only the latter, and the tests search both. An emulator, if set, goes
        // in front of the program.
        std::string cmd = (emulator ? std::string(emulator) + " " : "") + "'" + exe + "' " + args + " 2>&1";
        // Returns without waiting for the program. Each handle has to go to finish() once, which
        // reads and closes it.
        return popen(cmd.c_str(), "r");
    }
    CheckRun run(const std::string& args) { return finish(start(args)); }
    static CheckRun finish(FILE* f) {
        CheckRun r;
        // A failed start keeps status -1 and an empty output, so the caller's status check reports
        // it.
        if (!f) return r;
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, f)) > 0) r.out.append(buf, n);
        // Closing waits for the program to end, so it comes after everything has been read.
        // Closing first could cut off a program that is still writing.
        int st = pclose(f);
        // The exit code has a meaning only after a normal exit; any other end becomes -1.
        r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        std::istringstream in(r.out);
        for (std::string l; std::getline(in, l);) r.lines.push_back(l);
        return r;
    }
    std::string exe;
    fs::path tmp;
};

std::string lineCol(const std::string& text, size_t offset) {
    int line = 1, col = 1;
    for (size_t i = 0; i < offset; ++i) {
        if (text[i] == '\n') ++line, col = 1;
        else ++col;
    }
    return std::to_string(line) + ":" + std::to_string(col);
}

// The outcome row whose route and values hold every fragment.
bool hasRow(const CheckRun& r, const std::vector<std::string>& fragments) {
    // Written as an addition because the size is unsigned: subtracting 3 from the size of a
    // shorter report would wrap round to a huge number.
    for (size_t i = 0; i + 3 < r.lines.size(); ++i) {
        if (r.lines[i].find("  [") != 0) continue;
        // A row is the route line and the three lines after it. They are joined with line breaks
        // so that a fragment can fix the end of a line: "→ game\n" does not match a route that
        // goes on with "(from the settings menu)".
        std::string row = r.lines[i] + "\n" + r.lines[i + 1] + "\n" + r.lines[i + 2] + "\n" + r.lines[i + 3];
        bool all = true;
        // All fragments must be in the same row; finding them spread over several rows does not
        // count.
        for (auto& f : fragments) all &= row.find(f) != std::string::npos;
        if (all) return true;
    }
    return false;
}

}  // namespace

// Runs the untouched reference with both kinds of output switched on, then checks the exit status,
// the outcome rows, the pictures and the page.
TEST_F(ConsentCheck, TheReferenceDescriptionPassesWithTheRecordedOutcomes) {
    fs::path shots = tmp / "shots", html = tmp / "flow.html";
    CheckRun r = run("--shots '" + shots.string() + "' --html '" + html.string() + "' '" + CUPCAKE_SOURCE_DIR +
                "/tools/services/consent_flow.txt'");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(r.findings().empty()) << r.out;
    EXPECT_NE(r.out.find("7/7 popups reached"), std::string::npos) << r.out;
    // First launch, as the end-to-end consent tests record it: the child path (a seven-year-old
    // there), 13 to 15, and adults with and without personalised ads.
    EXPECT_TRUE(hasRow(r, {"popup_age → popup_child → game\n", "agebtns9_age = 1-12", "int_agree=1", "int_coppa=1",
                           "int_coppa_eu=1", "int_iba=0", "str_content_rating=G", "int_callback=1",
                           "isIBA=false isCoppa=true isCoppaEU=true getContentRating=G", "callback sent"}))
        << r.out;
    // The middle age group differs from the child in int_coppa, 0 instead of 1, and in the rating,
    // PG instead of G, while int_coppa_eu stays 1.
    EXPECT_TRUE(hasRow(r, {"popup_age → popup_teen → game\n", "int_age=13-15", "int_coppa=0", "int_coppa_eu=1",
                           "int_iba=0", "isIBA=false isCoppa=false isCoppaEU=true getContentRating=PG", "callback sent"}))
        << r.out;
    EXPECT_TRUE(hasRow(r, {"popup_age → popup_year → popup_ads → game\n", "press btn_yes", "int_age=16-99",
                           "int_coppa=0", "int_coppa_eu=0", "int_iba=1",
                           "isIBA=true isCoppa=false isCoppaEU=false getContentRating=PG", "callback sent"}))
        << r.out;
    // Same route as the row before; only the pressed button and the resulting int_iba tell the two
    // apart.
    EXPECT_TRUE(hasRow(r, {"popup_age → popup_year → popup_ads → game\n", "press btn_no", "int_iba=0",
                           "isIBA=false isCoppa=false isCoppaEU=false getContentRating=PG", "callback sent"}))
        << r.out;
    // From the settings menu a parent who goes back changes nothing and reports nothing.
    EXPECT_TRUE(hasRow(r, {"popup_parents_flag → game (from the settings menu)", "press btn_back", "no callback (no answer changed)"})) << r.out;

    // These are the seven popups counted in "7/7" above. A missing picture makes file_size throw,
    // which also fails the test, and the size floor rejects an empty or nearly empty file.
    for (const char* p : {"popup_age", "popup_child", "popup_teen", "popup_year", "popup_ads", "popup_player_age",
                          "popup_parents_flag"})
        EXPECT_TRUE(fs::file_size(shots / (std::string(p) + ".png")) > 10000) << p;
    std::string page = readFile(html);
    EXPECT_NE(page.find("<svg"), std::string::npos);
    // The pictures are embedded in the page as data addresses.
    EXPECT_NE(page.find("data:image/png;base64,"), std::string::npos);
    EXPECT_NE(page.find("popup_parents_flag"), std::string::npos);
    EXPECT_NE(page.find("No findings."), std::string::npos);
}

// Each fault is one edit of the reference; the finding must stand where the edit is.
TEST_F(ConsentCheck, EachBrokenDescriptionGivesExactlyItsFinding) {
    const std::string ref = reference();
    ASSERT_FALSE(ref.empty());
    // One fault: the first place where "from" occurs is replaced by "to", and the finding must
    // then have this kind and stand at "at" plus "shift" in the edited text.
    struct Fault {
        const char* name;
        std::string from, to;
        const char* kind;
        std::string at;  // a fragment of the broken text: the finding's position is its start
        size_t shift;    // from the fragment's start to the position
    };
    // The closing quote ties this to the end of a script. Two faults edit the same place: one
    // drops the goto, the other sets int_callback to 0.
    const std::string play = "int_agree=1; int_callback=1; int_from_menu=0; goto=game;'";
    // The shift is needed where the fragment must begin earlier to be unmistakable. In
    // "correctValue!=1)[" the bracket is at index 16. In "goto=game; int_iba=1;" the ten
    // characters of the goto and a space put int_iba at 11. In the callback fragment, 15 + 1 + 16
    // + 1 characters come before the goto, so it stands at 33.
    const Fault faults[] = {
        {"dead_end", play, "int_agree=1; int_callback=1; int_from_menu=0;'", "dead-end", "popup_child:{", 0},
        {"misspelled_goto", "goto=popup_teen;", "goto=popup_tean;", "missing-popup", "popup_tean;", 0},
        {"unknown_prefix", "pic_cake", "pik_cake", "unknown-prefix", "pik_cake", 0},
        {"unclosed_bracket", "correctValue!=1)[txt_hint.alpha=1;];", "correctValue!=1)[txt_hint.alpha=1;;",
         "unclosed-bracket", "correctValue!=1)[", 16},
        {"value_never_saved",
         "int_iba=1; str_content_rating=str_PG; int_agree=1; int_callback=1; int_from_menu=0; goto=game;",
         "str_content_rating=str_PG; int_agree=1; int_callback=1; int_from_menu=0; goto=game; int_iba=1;",
         "unsaved-value", "goto=game; int_iba=1;", 11},
        {"missing_callback", play, "int_agree=1; int_callback=0; int_from_menu=0; goto=game;'", "no-callback",
         "int_callback=0; int_from_menu=0; goto=game", 33},
        {"read_before_set", "if(int_age<13)[int_coppa=1;", "if(int_aeg<13)[int_coppa=1;", "read-before-set",
         "int_aeg<13", 0},
    };
    // Texts, runs and faults share one index, so the second loop can match each report with the
    // text that caused it.
    std::vector<std::string> texts;
    std::vector<FILE*> runs;
    for (auto& f : faults) {
        size_t edit = ref.find(f.from);
        // If the reference is reworded and the fragment is gone, the test stops here instead of
        // checking an unbroken copy.
        ASSERT_NE(edit, std::string::npos) << f.name;
        std::string broken = ref;
        broken.replace(edit, f.from.size(), f.to);
        texts.push_back(broken);
        // All programs are started before the first is collected, so they work side by side while
        // the loop goes on.
        runs.push_back(start("'" + write(std::string(f.name) + ".txt", broken).string() + "'"));
    }
    for (size_t i = 0; i < std::size(faults); ++i) {
        auto& f = faults[i];
        SCOPED_TRACE(f.name);
        const std::string& broken = texts[i];
        fs::path file = tmp / (std::string(f.name) + ".txt");
        // Looked up in the broken text, separately from the edit, because the two places can
        // differ: the dead end is made in a button's script but reported at the head of
        // popup_child.
        size_t at = broken.find(f.at);
        ASSERT_NE(at, std::string::npos);
        CheckRun r = finish(runs[i]);
        EXPECT_EQ(r.status, 1) << r.out;
        auto found = r.findings();
        // Exactly one finding: a fault must not set off further messages. The assertion also
        // guards the access to found[0].
        ASSERT_EQ(found.size(), 1u) << r.out;
        EXPECT_NE(found[0].find(file.string() + ":" + lineCol(broken, at + f.shift) + ": error: "), std::string::npos)
            << found[0];
        EXPECT_NE(found[0].find(std::string("[") + f.kind + "]"), std::string::npos) << found[0];
    }
}

// Blocks in blocks, every condition true.
std::string nested(int n) {
    // For n = 1 this gives "if(1==1)[int_x=1;];", and each further level wraps that once more.
    // Every opened bracket is closed again, so depth is the only thing wrong with the text.
    std::string s;
    for (int i = 0; i < n; ++i) s += "if(1==1)[";
    s += "int_x=1;";
    for (int i = 0; i < n; ++i) s += "];";
    return s;
}

// Looser than the test before: the expected finding must be among those reported, but others may
// stand beside it.
TEST_F(ConsentCheck, ParseFaultsAreReportedWhereTheyStand) {
    const std::string ref = reference();
    // There is no shift here; the finding stands at the first character of "at".
    struct Fault {
        const char* name;
        std::string from, to;
        const char* kind;
        std::string at;
    };
    // The fragment for the duplicate includes textSize:'32', so the search passes over a txt_title
    // with another size. The one for the depth fault begins with the space after the opening
    // quote, so that finding is expected at the start of the script and not at the innermost
    // block.
    const Fault faults[] = {
        {"duplicate", "txt_info:{ textSize:'32', color:'0x5B3A29', align:'center', x:'-420', y:'75'",
         "txt_title:{ textSize:'32', color:'0x5B3A29', align:'center', x:'-420', y:'75'", "duplicate-element",
         "txt_title:{ textSize:'32'"},
        {"no_such_parameter", "pic_cake:{ defPic:'BmpBgHoney',", "pic_cake:{ defPik:'BmpBgHoney',", "unknown-parameter",
         "defPik"},
        {"key_without_value", "scroll_year:{ x:'-120',", "scroll_year:{ x:-120,", "key-without-value", "x:-120"},
        {"refused_path", "[txt_hint.alpha=1;]", "[txt_hint.tf.alpha=1;]", "bad-path", "txt_hint.tf.alpha"},
        // one block deeper than the interpreter runs
        {"too_deep", "onStart:' if(int_from_menu!=1)[int_parental_check=0;];'", "onStart:' " + nested(64) + "'",
         "too-deep", " " + nested(64)},
    };
    std::vector<std::string> texts;
    std::vector<FILE*> runs;
    for (auto& f : faults) {
        size_t edit = ref.find(f.from);
        ASSERT_NE(edit, std::string::npos) << f.name;
        std::string broken = ref;
        broken.replace(edit, f.from.size(), f.to);
        texts.push_back(broken);
        runs.push_back(start("'" + write(std::string(f.name) + ".txt", broken).string() + "'"));
    }
    for (size_t i = 0; i < std::size(faults); ++i) {
        auto& f = faults[i];
        SCOPED_TRACE(f.name);
        const std::string& broken = texts[i];
        fs::path file = tmp / (std::string(f.name) + ".txt");
        CheckRun r = finish(runs[i]);
        EXPECT_EQ(r.status, 1) << r.out;
        std::string want = file.string() + ":" + lineCol(broken, broken.find(f.at)) + ": ";
        bool seen = false;
        // The position must open the line, and the kind must be in the same line. Either severity
        // will do, since findings() returns errors and warnings alike.
        for (auto& l : r.findings()) seen |= l.find(want) == 0 && l.find(std::string("[") + f.kind + "]") != std::string::npos;
        EXPECT_TRUE(seen) << want << f.kind << "\n" << r.out;
    }
}

TEST_F(ConsentCheck, StoredConsentAHeadLeadingNowhereAndUnreadableInput) {
    // Answers of a nine-year-old who has already agreed, so the walk starts with consent in place.
    fs::path stored = write("stored.json", R"({"int_agree": 1, "int_age": 9, "int_coppa": 1, "int_iba": 0,
        "int_btn_consent": 1, "int_callback": 0, "str_content_rating": "G"})");
    CheckRun r = run("--stored '" + stored.string() + "' '" + CUPCAKE_SOURCE_DIR + "/tools/services/consent_flow.txt'");
    EXPECT_EQ(r.status, 0) << r.out;
    // no popup at start; the settings menu still leads through the parents' check
    EXPECT_TRUE(hasRow(r, {"[1] game", "int_age=9", "isCoppa=true"})) << r.out;
    EXPECT_TRUE(hasRow(r, {"popup_parents_flag → popup_player_age", "(from the settings menu)"})) << r.out;

    // a head that neither shows a popup nor goes back to the game: the app falls back on its default
    CheckRun nowhere = run("'" + write("nowhere.txt", "btnMainConsent.scaleX:'0', onStart:' int_iba=1;'").string() + "'");
    // Status 1 means the description was read and has findings.
    EXPECT_EQ(nowhere.status, 1);
    EXPECT_NE(nowhere.out.find("[no-start]"), std::string::npos) << nowhere.out;

    // Status 2 is for input that cannot be used at all, as opposed to 1 for findings. The runs
    // further down with an array as stored values and with a local address to fetch from expect it
    // too.
    EXPECT_EQ(run("'" + (tmp / "missing.txt").string() + "'").status, 2);
    // an empty file is read as the app reads an empty answer: nothing shown, the recovery ends the step
    CheckRun empty = run("'" + write("empty.txt", " \n").string() + "'");
    EXPECT_EQ(empty.status, 1);
    EXPECT_NE(empty.out.find("[no-start]"), std::string::npos) << empty.out;
    EXPECT_EQ(run("--stored '" + write("bad.json", "[1]").string() + "' x").status, 2);
    EXPECT_EQ(run("--url http://127.0.0.1:9/ ").status, 2);
}

// Asked from the consent service as the app asks: one description request, and no callback ever
// reaches the service, whatever the walk records.
TEST_F(ConsentCheck, FetchesFromTheServiceAndNeverCallsBack) {
    testsupport::ServerProcess server;
    // Port 0 means that the service did not start.
    if (server.port == 0) GTEST_SKIP() << "cupcake-services not built in CUPCAKE_BIN_DIR";
    CheckRun r = run("--url " + testsupport::baseUrl(server));
    EXPECT_EQ(r.status, 0) << r.out;
    // "callback sent" is what the walk reports as the outcome; the request list below shows that
    // the service itself was not called for it.
    EXPECT_TRUE(hasRow(r, {"popup_age → popup_child → game\n", "callback sent"})) << r.out;
    auto recs = server.records();
    // The service's own record of requests: one entry, the description. It is an assertion because
    // the next line reads that entry.
    ASSERT_EQ(recs.size(), 1u);
    // The query is compared as a whole, with its leading ampersand, so an extra or reordered
    // parameter fails too.
    EXPECT_EQ(recs[0].value("query", ""), "&application_id=com.frostlane.cupcakes&os=AND");
}

// Small descriptions whose faults only the walk on the real framework shows, and some that must
// raise no alarm.
TEST_F(ConsentCheck, FlowFaultsAndNoFalseAlarms) {
    // The proper way out of a popup: agree, ask for the callback, go to the game. Cases that end
    // with it are sound in that respect, so only the fault they are built for should show.
    const std::string back = " int_agree=1; int_callback=1; goto=game;";
    // One popup whose single button is the only way out. A parameter that puts the button out of
    // reach leaves the player stuck, and the expected finding is then the recovery.
    auto onlyButton = [&](const std::string& params) {
        return "popup_group:{ p1:{ btn_ok:{ text:'OK', " + params + " onPress:'" + back + "' } } }";
    };
    std::string chain = "popup_group:{ ";
    // c1 to c6 each lead to the next, the last of them to c7, and c7 leads only to itself.
    for (int i = 1; i <= 6; ++i)
        chain += "c" + std::to_string(i) + ":{ btn_n:{ text:'next', onPress:' goto=c" + std::to_string(i + 1) + ";' } }, ";
    chain += "c7:{ btn_again:{ text:'again', onPress:' goto=c7;' } } }";
    // The text is the whole description, and the kinds are listed in the order the report prints
    // them.
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> kinds;  // every finding's kind; none: the description passes
        std::string stored;              // --stored JSON, when set
    };
    // The label in the size case alone has 1,048,586 characters, ten more than 1 << 20. In the
    // case of nested scales, 16 on the element times 16 on its mc makes 256 on each axis. The last
    // two cases expect no finding: a popup without a button is fine when its onStart moves on at
    // once, and comparing an unset value with null is no read before set.
    const std::vector<Case> cases = {
        {"empty_group", "popup_group:{ }", {"empty-group"}, ""},
        {"consent_button_without_popup",
         "popup_group:{ p1:{ btn_ok:{ text:'OK', onPress:' btnMainConsent=1;" + back + "' } } }",
         {"missing-consent-popup"}, ""},
        {"off_screen_button", onlyButton("x:'5000',"), {"recovery"}, ""},
        {"dot_sized_button", onlyButton("scaleX:'0.001', scaleY:'0.001',"), {"recovery"}, ""},
        {"invisible_button", onlyButton("alpha:'0',"), {"recovery"}, ""},
        {"duplicate_popups",
         "popup_group:{ p1:{ btn_ok:{ text:'OK', onPress:' goto=p2;' } }, p2:{ btn_a:{ text:'A', onPress:'" + back +
             "' } }, p2:{ btn_b:{ text:'B' } } }",
         {"duplicate-popup"}, ""},
        {"too_large", onlyButton("label:'" + std::string((1 << 20) + 10, 'x') + "',"), {"too-large"}, ""},
        {"long_line_at_256",
         "popup_group:{ p1:{ txt_a:{ textSize:'256', text:'" + std::string(5000, 'W') + "' }, btn_ok:{ text:'OK', onPress:'" +
             back + "' } } }",
         {"huge-surface"}, ""},
        {"scales_in_scales",
         "popup_group:{ p1:{ vec_a:{ defPic:'VecBgBlue', scaleX:'16', scaleY:'16', mc.scaleX:'16', mc.scaleY:'16' }, "
         "btn_ok:{ text:'OK', onPress:'" + back + "' } } }",
         {"huge-surface"}, ""},
        {"child_without_tag",
         "popup_group:{ p1:{ btn_ok:{ text:'OK', onPress:' int_age=7; int_coppa=0; int_iba=0;" + back + "' } } }",
         {"child-untagged"}, ""},
        {"head_over_stored", "onStart:' int_iba=1; goto=game;'", {"overwrites-stored"},
         R"({"int_agree": 1, "int_iba": 0, "int_coppa": 1, "int_callback": 0})"},
        {"ping_pong",
         "popup_group:{ pa:{ ctrl_t:{ onEf:' goto=pb;' }, txt_a:{ text:'A' } }, pb:{ ctrl_t:{ onEf:' goto=pa;' }, "
         "txt_b:{ text:'B' } } }",
         {"recovery"}, ""},
        {"trap_at_the_end_of_a_chain", chain, {"dead-end"}, ""},
        {"redirect_at_once",
         "popup_group:{ p0:{ ctrl_a:{ onStart:' goto=p1;' } }, p1:{ btn_ok:{ text:'OK', onPress:' int_coppa=1; int_iba=0;" +
             back + "' } } }",
         {}, ""},
        {"deliberate_null_test",
         "popup_group:{ p1:{ btn_ok:{ text:'OK', onPress:' if(int_age==null)[int_coppa=1;]; int_coppa=1; int_iba=0;" + back +
             "' } } }",
         {}, ""},
    };
    std::vector<FILE*> runs;
    for (auto& c : cases) {
        std::string args = "'" + write(std::string(c.name) + ".txt", c.text).string() + "'";
        // The stored answers take the case's name with another ending, so the files of cases
        // running at the same time do not collide.
        if (!c.stored.empty()) args = "--stored '" + write(std::string(c.name) + ".json", c.stored).string() + "' " + args;
        runs.push_back(start(args));
    }
    for (size_t i = 0; i < cases.size(); ++i) {
        auto& c = cases[i];
        SCOPED_TRACE(c.name);
        CheckRun r = finish(runs[i]);
        EXPECT_EQ(r.status, c.kinds.empty() ? 0 : 1) << r.out;
        std::vector<std::string> kinds;
        // Cuts the kind out of the brackets that end a finding. For "x [recovery]" the size is 12
        // and the bracket is at 2, so 8 characters are taken from index 3. The closing bracket
        // must be the last character of the line.
        for (auto& f : r.findings()) kinds.push_back(f.substr(f.rfind('[') + 1, f.size() - f.rfind('[') - 2));
        // Compares the full list, so an additional, missing or reordered finding fails.
        EXPECT_EQ(kinds, c.kinds) << r.out;
        if (std::string(c.name) == "trap_at_the_end_of_a_chain") {
            // The six popups leading to the trap are mentioned with its one finding and do not get
            // findings of their own.
            EXPECT_NE(r.out.find("6 popups before it lead only there"), std::string::npos) << r.out;
        }
    }
}

// Names and texts from the description never reach the file system or the terminal raw.
TEST_F(ConsentCheck, PopupNamesMakeSafeFilesAndPrintableLines) {
    fs::path shots = tmp / "shots";
    // Starts with a UTF-8 byte order mark, then uses popup names holding parent folders, an
    // absolute path and a control character. The first three popups form a chain to the game; no
    // goto names the fourth.
    std::string text = "\xEF\xBB\xBFpopup_group:{ ../../x:{ btn_ok:{ text:'OK', onPress:' goto=/abs/path;' } }, "
                       "/abs/path:{ btn_b:{ text:'B', onPress:' goto=Abs_path;' } }, "
                       "Abs_path:{ btn_c:{ text:'C', onPress:' int_agree=1; int_callback=1; goto=game;' } }, "
                       "p\x01:{ btn_d:{ text:'D' } } }";
    CheckRun r = run("--shots '" + shots.string() + "' '" + write("names.txt", text).string() + "'");
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_EQ(r.out.find('\x01'), std::string::npos);
    EXPECT_EQ(r.out.find("\xEF\xBB\xBF"), std::string::npos);
    // From the shots folder, "../../x" taken literally would end up beside the test's temp folder,
    // so that is where a stray picture is looked for.
    EXPECT_FALSE(fs::exists(tmp.parent_path() / "x.png"));
    std::set<std::string> files;
    for (auto& e : fs::directory_iterator(shots)) files.insert(e.path().filename().string());
    // Dots and slashes become underscores: the six characters of "../../" give six of them before
    // the x. The whole folder is compared, so a picture for the fourth popup, which is not
    // reached, would fail here.
    EXPECT_EQ(files, (std::set<std::string>{"______x.png", "_abs_path.png", "Abs_path.png"})) << r.out;

    // a flood of findings is cut short with a count
    std::string many = "popup_group:{ p1:{ ";
    // 400 elements of one name in one popup, of which 399 repeat an earlier one; that is well
    // above the 200 findings allowed below.
    for (int i = 0; i < 400; ++i) many += "txt_a:{ text:'a' }, ";
    many += "btn_ok:{ text:'OK', onPress:' int_agree=1; int_callback=1; goto=game;' } } }";
    CheckRun flood = run("'" + write("many.txt", many).string() + "'");
    EXPECT_EQ(flood.status, 1);
    // Only the start of the report goes into the failure message, as the full one may be long.
    EXPECT_NE(flood.out.find("more findings not shown"), std::string::npos) << flood.out.substr(0, 2000);
    EXPECT_LE(flood.findings().size(), 200u);
}
