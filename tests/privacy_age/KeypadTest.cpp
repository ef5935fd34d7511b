/*
 * Drives the two age keypads by pointer presses and checks the text shown, its colour, and the
 * userAge and correctValue that scripts can read. The nine-key pad builds an age digit by digit,
 * while on the twenty-key pad one key is a whole age. Tables of key sequences feed expectEntry,
 * which compares the four results at once. Further tests cover the ageAdult parameter, artwork
 * that lacks keys, and a pad that has been disposed.
 */
#include "AgeFixture.h"

using namespace privacy;

namespace {
// One row of a keypad table: the keys to press in order, then the text, colour, age and
// correctValue expected afterwards.
struct EntryCase {
    std::vector<std::string> keys;
    std::string shown;
    uint32_t color;
    int userAge;
    int correct;
};
// Grey is the colour of an empty entry and of one that gives an age; red marks digits that come to
// age 0.
constexpr uint32_t GREY = 0xCBCBCB, RED = 0xFF0000;

// The fatal check for the field leaves just this helper, and the caller's loop goes on with its
// next row.
void expectEntry(const KelAgeKeypad& k, const EntryCase& c, const std::string& what) {
    auto f = k.ageField();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->text(), c.shown) << what;
    EXPECT_EQ(f->textColor(), c.color) << what;
    EXPECT_EQ(k.get("userAge").toInt(), c.userAge) << what;
    EXPECT_EQ(k.get("correctValue").toInt(), c.correct) << what;
}

std::string join(const std::vector<std::string>& v) {
    std::string s;
    for (auto& x : v) s += x + " ";
    return s;
}
}  // namespace

TEST_F(AgeTest, NineKeyLabelsAndEntries) {
    // The entry holds two digits at most: after b0 and b7 the b3 is ignored and "07" stays, which
    // counts as age 7. bb takes away one digit at a time and does nothing on an empty entry. "0"
    // and "00" are red with correctValue 0, but "0" can still become "07".
    const std::vector<EntryCase> cases = {
        {{}, "", GREY, 0, 0},
        {{"b0"}, "0", RED, 0, 0},
        {{"b0", "b7"}, "07", GREY, 7, 1},
        {{"b0", "b7", "b3"}, "07", GREY, 7, 1},
        {{"b9", "b9"}, "99", GREY, 99, 1},
        {{"b0", "b0"}, "00", RED, 0, 0},
        {{"b4", "b2", "bb"}, "4", GREY, 4, 1},
        {{"b4", "b2", "bb", "bb"}, "", GREY, 0, 0},
        {{"bb", "b1"}, "1", GREY, 1, 1},
        {{"b0", "bb", "b5"}, "5", GREY, 5, 1},
    };
    for (auto& c : cases) {
        // A new pad is made for each row at the same spot, so the old one has to be disposed and
        // taken off the stage at the end of the round.
        auto k = place<KelAge9Btn>("agebtns9");
        for (int d = 0; d <= 9; ++d)
            EXPECT_EQ(label(key(k->mc(), "b" + std::to_string(d))), std::to_string(d));
        EXPECT_EQ(label(key(k->mc(), "bb")), "\u2190");
        pressKeys(k->mc(), c.keys);
        expectEntry(*k, c, join(c.keys));
        k->dispose();
        k->removeFromParent();
    }
}

TEST_F(AgeTest, TwentyKeyLabelsAndEntries) {
    auto k = place<KelAge20Btn>("agebtns20");
    // The labels count down from 19, so key i shows 19 - i: b12 gives 7 and b19 gives 0. b1 is the
    // exception in its text, "18+", though its age is the plain number 18.
    EXPECT_EQ(label(key(k->mc(), "b0")), "19");
    EXPECT_EQ(label(key(k->mc(), "b1")), "18+");
    EXPECT_EQ(label(key(k->mc(), "b2")), "17");
    EXPECT_EQ(label(key(k->mc(), "b12")), "7");
    EXPECT_EQ(label(key(k->mc(), "b19")), "0");
    EXPECT_EQ(label(key(k->mc(), "bb")), "\u2190");

    const std::vector<EntryCase> cases = {
        {{}, "", GREY, 0, 0},
        {{"b1"}, "18+", GREY, 18, 1},
        {{"b19"}, "0", RED, 0, 0},
        {{"b0"}, "19", GREY, 19, 1},
        {{"b12"}, "7", GREY, 7, 1},
        {{"b12", "b1"}, "18+", GREY, 18, 1},  // a new age replaces the old one
        {{"b1", "bb"}, "", GREY, 0, 0},       // backspace clears the whole entry
        {{"bb"}, "", GREY, 0, 0},
    };
    for (auto& c : cases) {
        // One pad serves all the rows, so bb first clears what the row before has left; a single
        // press is enough here, whatever the label's length.
        pressKeys(k->mc(), {"bb"});
        pressKeys(k->mc(), c.keys);
        expectEntry(*k, c, join(c.keys));
    }
}

TEST_F(AgeTest, AgeAdultChangesNothingShown) {
    auto k9 = place<KelAge9Btn>("agebtns9");
    // The second pad stands at x 700 so that presses on one do not land on the other.
    auto k20 = place<KelAge20Btn>("agebtns20", 700);
    k9->set("ageAdult", rt::Value("21"));
    k20->set("ageAdult", rt::Value("21"));
    expectEntry(*k9, {{}, "", GREY, 0, 0}, "9 empty");
    expectEntry(*k20, {{}, "", GREY, 0, 0}, "20 empty");
    pressKeys(k9->mc(), {"b1", "b2"});
    pressKeys(k20->mc(), {"b1"});
    // The limit is now given as a number and after an entry was made; neither the text nor the
    // colour or age may move.
    k9->set("ageAdult", rt::Value(16));
    k20->set("ageAdult", rt::Value(16));
    expectEntry(*k9, {{}, "12", GREY, 12, 1}, "9 after");
    expectEntry(*k20, {{}, "18+", GREY, 18, 1}, "20 after");
}

// Artwork with keys missing: the nine-key pad stops at the first gap, the twenty-key pad skips gaps.
TEST_F(AgeTest, MissingKeys) {
    auto& lib = rt::ClipLibrary::instance();
    // The pads find their artwork by symbol name when they are made, so the fixture's library is
    // emptied and these symbols are loaded before the first place().
    lib.reset();
    std::string keySym = R"({"children": [{"name": "bg", "shape": "rect", "w": 90, "h": 90},
                                        {"name": "txt", "text": "", "width": 90, "height": 60}]})";
    std::string field = R"({"name": "txt_age", "text": "", "y": 200, "width": 200, "height": 60})";
    std::string nine = "{\"children\": [" + field;
    // b4 is left out on purpose; it is the gap the nine-key pad stops at.
    for (int d : {9, 8, 7, 6, 5, 3, 2, 1, 0})
        nine += ", {\"name\": \"b" + std::to_string(d) +
                "\", \"symbol\": \"Key\", \"x\": " + std::to_string(d * 95) + "}";
    nine += ", {\"name\": \"bb\", \"symbol\": \"Key\", \"y\": 100}]}";
    std::string twenty =
        "{\"children\": [" + field +
        ", {\"name\": \"b1\", \"symbol\": \"Key\"}, {\"name\": \"b7\", \"symbol\": \"Key\", \"x\": 100},"
        " {\"name\": \"bb\", \"symbol\": \"Key\", \"y\": 100}]}";
    lib.loadText("{\"symbols\": {\"Key\": " + keySym + ", \"McAge9\": " + nine + ", \"McAge20\": " + twenty +
                 "}}");

    // b5 is set up before the gap at b4 is met. b3 and bb would come after it, so they keep their
    // empty labels, and a press on b3 enters nothing.
    auto k9 = place<KelAge9Btn>("agebtns9");
    EXPECT_EQ(label(key(k9->mc(), "b5")), "5");
    EXPECT_EQ(label(key(k9->mc(), "b3")), "");
    EXPECT_EQ(label(key(k9->mc(), "bb")), "");
    EXPECT_EQ(k9->userAge(), -1);  // the set-up ended before the first update
    press(*key(k9->mc(), "b3"));
    EXPECT_EQ(k9->entry(), "");
    press(*key(k9->mc(), "b5"));
    EXPECT_EQ(k9->entry(), "5");

    // The first pad is still on the stage with its age field reaching down to 120 + 200 + 60 =
    // 380, so y 400 keeps clear of it.
    auto k20 = place<KelAge20Btn>("agebtns20", 200, 400);
    EXPECT_EQ(label(key(k20->mc(), "b1")), "18+");
    // The label follows from the key's own number, 19 - 7 = 12, and not from how many keys were
    // found.
    EXPECT_EQ(label(key(k20->mc(), "b7")), "12");
    EXPECT_EQ(label(key(k20->mc(), "bb")), "\u2190");
    EXPECT_EQ(k20->userAge(), 0);
    press(*key(k20->mc(), "b7"));
    EXPECT_EQ(k20->userAge(), 12);
}

TEST_F(AgeTest, DisposeDropsTheArtworkAndStopsTheKeys) {
    auto k = place<KelAge9Btn>("agebtns9");
    // The artwork and the key are held here because the pad gives up its own pointer in dispose().
    auto mc = k->mc();
    auto b3 = key(mc, "b3");
    k->dispose();
    EXPECT_FALSE(k->mc());
    EXPECT_FALSE(mc->parent());
    rt::Event down(rt::MouseEvent::MOUSE_DOWN, true);
    // The key is off the stage by now and no pointer can hit it, so the event is sent to it
    // directly; a listener that was still attached would enter "3".
    b3->dispatchEvent(down);
    EXPECT_EQ(k->entry(), "");
}
