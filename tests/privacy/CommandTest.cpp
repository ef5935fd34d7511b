/*
 * Exercises the script language that CtrlEU runs through parseCmdList: assignments, conditional
 * blocks, and built-in words such as goto, save and tr. Effects show up in the consent values in
 * dicVal, on elements of the current popup, in the store's "level" map, and in a counter raised
 * when the forms close. Prefixes such as int_, num_, bol_, str_ and cmd_ decide how a word is read
 * or stored. Much of what is pinned here is how odd input behaves, because existing descriptions
 * may rely on it.
 */
#include "PrivacyFixture.h"
#include "privacy/PopupError.h"

using namespace privacy;
using rt::Value;

namespace {
Value I(int v) { return Value(int32_t(v)); }
}  // namespace

class CommandTest : public PrivacyTest {
protected:
    void SetUp() override {
        PrivacyTest::SetUp();
        PrivacyPolicy::INS().allFormsClosedFun = [this] { ++closed; };
        c = controller(
            "popup_group:{ popup_a:{ btn_ok:{ text:'OK' }, ctrl_x:{ x:'1' } }, popup_b:{ txt_b:{ text:'B' } } }");
    }
    std::shared_ptr<CtrlEU> c;
    // Goes up by one each time the policy reports its forms closed.
    int closed = 0;
};

TEST_F(CommandTest, FallbackStartScriptRunsNineStatementsInOrder) {
    auto pairs = CtrlEU::parsePrm(PrivacyPolicy::FALLBACK_DESCRIPTION);
    // The age is filled in first, so that finding it empty afterwards proves the script cleared
    // it.
    c->setVal("int_age", I(9));
    c->parseCmdList(pairs[3]);
    EXPECT_EQ(c->getVal("int_callback"), I(0));
    EXPECT_EQ(c->getVal("int_iba"), I(1));
    EXPECT_EQ(c->getVal("int_coppa"), I(0));
    EXPECT_EQ(c->getVal("int_coppa_eu"), I(0));
    EXPECT_EQ(c->getVal("int_parental_check"), I(0));
    EXPECT_TRUE(c->getVal("int_age").isNone());
    EXPECT_TRUE(c->dicVal.count("int_age"));  // the entry stays, empty
    EXPECT_TRUE(c->getVal("str_country").isNone());
    EXPECT_TRUE(c->getVal("int_agree").isNone());
    EXPECT_EQ(closed, 1);
    EXPECT_FALSE(c->flowOpen());
    ASSERT_TRUE(store->maps.count("level"));
    EXPECT_EQ(store->maps["level"]["int_callback"], I(0));  // kept its 0
}

TEST_F(CommandTest, FinalSemicolonIsNeeded) {
    // Text after the last semicolon is dropped without an error, so the goto does not run.
    c->parseCmdList("goto=game");
    EXPECT_EQ(closed, 0);
    c->parseCmdList("goto=game;");
    EXPECT_EQ(closed, 1);
}

TEST_F(CommandTest, ComparisonsByTextAndByNumber) {
    struct Case {
        const char* setup;  // statements run before
        const char* cond;
        bool holds;
    };
    // Ordering compares numbers, and an empty value fails both >= and <, so an unknown age counts
    // neither as old enough nor as too young. Equality treats 1 and 1.0 as the same but not true
    // and 1. A str_ word stands for its own remainder: str_country reads as "country", which is
    // why it does not match str_ES even when the stored value is "ES".
    const std::vector<Case> cases = {
        {"int_age=20;", "int_age>=16", true},
        {"int_age=null;", "int_age>=16", false},
        {"int_age=null;", "int_age<16", false},
        {"int_age=null;", "int_age==null", true},
        {"int_age=12;", "int_age!=12", false},
        {"int_age=12;", "int_age<=12", true},
        {"int_age=12;", "int_age>11", true},
        {"int_age=12;", "int_age<12.5", true},
        {"int_age=1;", "int_age==1.0", true},
        {"bol_x=true;", "bol_x==1", false},
        {"bol_x=true;", "bol_x==true", true},
        {"str_country=str_ES;", "str_country==str_country", true},  // the literal, not the value
        {"str_country=str_ES;", "str_country==str_ES", false},
        {"int_age=5;", "int_age == 5", true},
        {"int_age=5;", "int_age", false},  // no operator
        {"num_n=.5;", "num_n<1", true},
        {"int_age=5;", "abc<5", false},  // NaN never orders
        {"", "btn_ok.clicked==false", true},
    };
    for (auto& k : cases) {
        // Clearing the values keeps an int_hit from an earlier case from passing as a hit in this
        // one.
        c->dicVal.clear();
        c->parseCmdList(k.setup);
        c->parseCmdList(std::string("if(") + k.cond + ")[int_hit=1;];");
        EXPECT_EQ(c->getVal("int_hit") == I(1), k.holds) << k.setup << " " << k.cond;
    }
}

TEST_F(CommandTest, NestedConditionalsRunInOrder) {
    // int_b copies int_a, so it is 1 only if the inner block finished before the statement after
    // it ran.
    c->parseCmdList("int_age=20; if(int_age>=16)[if(int_age<30)[int_a=1;]; int_b=int_a;]; int_c=2;");
    EXPECT_EQ(c->getVal("int_a"), I(1));
    EXPECT_EQ(c->getVal("int_b"), I(1));
    EXPECT_EQ(c->getVal("int_c"), I(2));
}

TEST_F(CommandTest, CharacterAfterTheBlockBelongsToTheConditional) {
    // The character after the closing bracket is consumed with the block. It is normally the
    // semicolon; anything else placed there is lost.
    c->parseCmdList("if(1==1)[int_a=1;]xint_b=2;");
    EXPECT_EQ(c->getVal("int_a"), I(1));
    EXPECT_EQ(c->getVal("int_b"), I(2));  // the x went with the conditional
    c->dicVal.clear();
    c->parseCmdList("if(1==1)[int_a=2;]int_b=2;");
    EXPECT_EQ(c->getVal("int_a"), I(2));
    EXPECT_TRUE(c->getVal("int_b").isNone());  // read as "nt_b", which stores nothing
    EXPECT_EQ(c->dicVal.size(), 1u);
}

TEST_F(CommandTest, MalformedListsAndStatements) {
    EXPECT_THROW(c->parseCmdList("int_a=1; if(1==1)[int_b=1;"), PopupError);
    EXPECT_TRUE(c->getVal("int_a").isNone());  // split first: nothing ran
    EXPECT_THROW(c->parseCmdList("if 1==1 [int_b=1;];"), PopupError);
    // Empty statements and a word without an equals sign are skipped without an error.
    c->parseCmdList(";; int_a=3; nothing; ;");
    EXPECT_EQ(c->getVal("int_a"), I(3));
    c->parseCmdList("if(1==1)[];");  // empty block: an assignment to "if(1" which stores nothing
    EXPECT_EQ(c->dicVal.size(), 1u);
}

TEST_F(CommandTest, BlockWithoutIf) {
    // The word before the parentheses is not checked, so "when" works like "if".
    c->parseCmdList("when(1==1)[int_a=4;];");
    EXPECT_EQ(c->getVal("int_a"), I(4));
    // This failure comes while the list is running, not while it is being split, so earlier
    // effects remain, unlike with the unclosed block in the test above.
    EXPECT_THROW(c->parseCmdList("x[int_b=5;];"), PopupError);
    EXPECT_EQ(c->getVal("int_b"), I(5));  // the assignment ran before the failure
}

TEST_F(CommandTest, OperandWords) {
    // The target's prefix converts the value: .25 becomes 0 under int_ and stays 0.25 under num_.
    // A cmd_ word keeps its rest as a script, including the second equals sign, and gets a closing
    // semicolon added.
    c->parseCmdList("str_a=str_hello; str_c=cmd_goto=game; int_n=.25; num_n=.25; bol_t=false; int_x=-3;");
    EXPECT_EQ(c->getVal("str_a"), Value("hello"));
    EXPECT_EQ(c->getVal("str_c"), Value("goto=game;"));
    EXPECT_EQ(c->getVal("int_n"), I(0));
    EXPECT_EQ(c->getVal("num_n"), Value(0.25));
    EXPECT_EQ(c->getVal("bol_t"), Value(false));
    EXPECT_TRUE(c->getVal("int_x").isNone());  // "-3" is the name of an empty value
    // A bare name on the right is looked up and then converted for the target, so 12 is stored as
    // a number in int_z and as text in str_w.
    c->parseCmdList("int_y=12; int_z=int_y; str_w=int_y;");
    EXPECT_EQ(c->getVal("int_z"), I(12));
    EXPECT_EQ(c->getVal("str_w"), Value("12"));
    c->parseCmdList("int_q=nobody.int_y;");  // no such element: the path is a consent value
    EXPECT_EQ(c->getVal("int_q"), I(12));
}

TEST_F(CommandTest, ElementAssignments) {
    // The cmd_ script is only stored here and runs when the button is pressed. A longer path such
    // as btn_ok.txt.y walks through the nested object.
    c->parseCmdList("btn_ok.onPress=cmd_int_p=1; this.visible=false; btn_ok.txt.y=3;");
    EXPECT_FALSE(c->curPopUp->visible);
    EXPECT_EQ(c->element("btn_ok")->getObjectProperty("txt")->y, 3);
    press(*c->element("btn_ok"));  // hidden container: nothing there to press
    EXPECT_TRUE(c->getVal("int_p").isNone());
    c->curPopUp->visible = true;
    press(*c->element("btn_ok"));
    EXPECT_EQ(c->getVal("int_p"), I(1));
    EXPECT_EQ(c->getNestedObj(c->element("btn_ok").get(), "clicked"), Value(true));
    // An unknown property of an existing element throws, whereas an unknown element name falls
    // back to a consent value.
    EXPECT_THROW(c->parseCmdList("btn_ok.nothing=1;"), PopupError);
}

TEST_F(CommandTest, BuiltIns) {
    c->parseCmdList("int_age=12; tr=int_age; tr=str_x;");
    EXPECT_TRUE(logs.contains("\tint_age = 12"));
    EXPECT_TRUE(logs.contains("\tstr_x = x"));
    c->parseCmdList("btnMainConsent=1;");
    EXPECT_EQ(c->btnMainConsent->scaleX, 1);
    // The built-in scales the button and records its state in int_btn_consent, but nothing reaches
    // the store until save runs.
    EXPECT_EQ(c->dicVal["int_btn_consent"], Value(1.0));
    EXPECT_FALSE(store->maps.count("level"));
    c->parseCmdList("save=now;");
    EXPECT_EQ(store->maps["level"]["int_age"], I(12));
    c->parseCmdList("goto=privacy;");
    EXPECT_TRUE(PrivacyPolicy::INS().views().view()->onStage()) << "the policy text view opens over the popup";
    EXPECT_TRUE(c->flowOpen());
}

TEST_F(CommandTest, ReturningToTheGame) {
    c->parseCmdList("goto=game;");
    EXPECT_EQ(c->getVal("int_callback"), I(1));
    EXPECT_EQ(store->maps["level"]["int_callback"], I(1));
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(c->curPopUp->numChildren(), 0);
    EXPECT_EQ(c->registry().size(), 1u);
    // Going to the game fills in int_callback with 1 when it has no value, as above; a value
    // already set, even 0, is kept.
    c->parseCmdList("goto=popup_a; int_callback=0; goto=game;");
    EXPECT_EQ(c->getVal("int_callback"), I(0));
    EXPECT_EQ(closed, 2);
}

TEST_F(CommandTest, StatementsAfterASwitchRunAgainstTheNewPopup) {
    c->setVal("int_from_menu", I(1));
    // txt_b exists only in popup_b, so this assignment works only if the element is looked up
    // after the switch.
    c->parseCmdList("goto=popup_b; txt_b.y=11; int_from_menu=0;");
    EXPECT_EQ(c->element("txt_b")->y, 11);
    EXPECT_EQ(c->getVal("int_from_menu"), I(0));
    c->parseCmdList("goto=game; int_late=5;");
    EXPECT_EQ(c->getVal("int_late"), I(5));
    EXPECT_FALSE(store->maps["level"].count("int_late"));  // reaches the store with a later save
}

TEST_F(CommandTest, PressScriptThatSwitchesThenWrites) {
    c->parseCmdList("btn_ok.onPress=cmd_goto=popup_b;");
    // The shared pointer keeps the button alive while its own press script replaces the popup it
    // belongs to.
    auto btn = c->element("btn_ok");
    // Replaces the script set through the description language; the leading space must not disturb
    // parsing.
    std::dynamic_pointer_cast<KelEf>(btn)->setOnPress(" goto=popup_b; int_from_menu=0;");
    c->setVal("int_from_menu", I(1));
    press(*btn);
    EXPECT_TRUE(c->element("txt_b"));
    EXPECT_EQ(c->getVal("int_from_menu"), I(0));
}
