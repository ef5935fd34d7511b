/*
 * Runs the age elements inside a complete popup description, from parsing to the values the
 * controller keeps. The flow leads from the nine-key pad through the parents' task to the
 * twenty-key pad, and its scripts move on when correctValue or state has the right value. The
 * tests press real keys, then look at the controller's values and at the elements of the popup now
 * open. Changes of the task's state are noticed by an onEf script, so a tick has to run before
 * their effect can be checked.
 */
#include "AgeFixture.h"

using namespace privacy;

namespace {
// Sizes as the consent service's flow gives them, so the artwork is meant to be drawn at scale 1 there.
const char* kFlow = R"(popup_group:{
 popup_age:{
  agebtns9_age:{ x:'-190', y:'-210', width:'380', height:'360', ageAdult:'21' },
  btn_ok:{ x:'-120', y:'205', text:'OK', onPress:' if(agebtns9_age.correctValue==1)[int_age=agebtns9_age.userAge; goto=popup_check;];' }
 },
 popup_check:{
  prtask_check:{ version:'2', errorMax:'1', x:'-260', y:'-160', width:'520', height:'330' },
  ctrl_check:{ onEf:' if(prtask_check.state==1)[int_parental_check=1; goto=popup_player;]; if(prtask_check.state==3)[goto=game;];' }
 },
 popup_player:{
  agebtns20_age:{ x:'-320', y:'-210', width:'640', height:'360' },
  btn_ok:{ x:'-120', y:'205', text:'OK', onPress:' if(agebtns20_age.correctValue==1)[int_player=agebtns20_age.userAge;];' }
 }
})";
}  // namespace

TEST_F(AgeTest, ParsedFlowTakesKeysThroughTheStage) {
    auto c = controller(kFlow);
    auto k9 = std::dynamic_pointer_cast<KelAge9Btn>(c->element("agebtns9_age"));
    ASSERT_TRUE(k9);
    // Scale 1 means that the 380 x 360 in the description is the artwork's own size, so nothing is
    // stretched.
    EXPECT_NEAR(k9->scaleX, 1, 1e-9);
    EXPECT_NEAR(k9->scaleY, 1, 1e-9);
    // Every key is a touch target of at least 90 x 90 in the popup's space.
    for (const char* n : {"b0", "b5", "b9", "bb"}) {
        rt::Rect r = key(k9->mc(), n)->getBounds(c->curPopUp.get());
        EXPECT_GE(r.width, 90) << n;
        EXPECT_GE(r.height, 90) << n;
    }
    auto ok = c->element("btn_ok");
    pressKeys(k9->mc(), {"b0"});
    // The button's script asks for correctValue==1. With "0" entered it is 0, so int_age is not
    // written and the same popup stays open.
    press(*ok);
    EXPECT_TRUE(c->getVal("int_age").isNone());  // "0" is no age
    EXPECT_EQ(c->element("agebtns9_age"), k9);
    // The 0 is still in the entry, so this press makes it "07" and the age 7.
    pressKeys(k9->mc(), {"b7"});
    press(*ok);
    EXPECT_EQ(c->getVal("int_age"), rt::Value(int32_t(7)));
    // The goto closed the first popup and disposed its pad; the object lives on just because the
    // test holds it.
    EXPECT_TRUE(k9->disposed());
    EXPECT_FALSE(k9->mc());

    auto task = std::dynamic_pointer_cast<KelParentsTask>(c->element("prtask_check"));
    ASSERT_TRUE(task);
    EXPECT_NEAR(task->scaleX, 1, 1e-9);
    EXPECT_NEAR(task->scaleY, 1, 1e-9);
    EXPECT_EQ(task->version(), 2);
    EXPECT_EQ(task->errorMax, 1);
    EXPECT_EQ(task->field("txt_X")->text(), "X=?");
    int right = -1;
    for (int i = 0; i < 6; ++i)
        if (task->answerLabel(i) == std::to_string(task->result)) right = i;
    ASSERT_GE(right, 0);
    press(*key(task->mc(), "b" + std::to_string(right)));
    EXPECT_EQ(task->state, 1);
    // The press sets the state at once, but int_parental_check is written by ctrl_check's script,
    // which runs with the tick.
    rt::Runtime::instance().runTicks(1);
    EXPECT_EQ(c->getVal("int_parental_check"), rt::Value(int32_t(1)));

    auto k20 = std::dynamic_pointer_cast<KelAge20Btn>(c->element("agebtns20_age"));
    ASSERT_TRUE(k20);
    EXPECT_NEAR(k20->scaleX, 1, 1e-9);
    EXPECT_NEAR(k20->scaleY, 1, 1e-9);
    for (const char* n : {"b0", "b1", "b19", "bb"}) {
        rt::Rect r = key(k20->mc(), n)->getBounds(c->curPopUp.get());
        EXPECT_GE(r.width, 90) << n;
        EXPECT_GE(r.height, 90) << n;
    }
    pressKeys(k20->mc(), {"b1"});
    EXPECT_EQ(k20->ageField()->text(), "18+");
    // Scripts read the keypad through element paths.
    c->parseCmdList("tr=agebtns20_age.userAge;");
    EXPECT_TRUE(logs.contains("\tagebtns20_age.userAge = 18"));
    // btn_ok has to be looked up again: the ok from above belongs to popup_age, which is closed.
    press(*c->element("btn_ok"));
    EXPECT_EQ(c->getVal("int_player"), rt::Value(int32_t(18)));
}

TEST_F(AgeTest, ParsedTaskFailureEndsTheFlow) {
    auto c = controller(kFlow);
    // Goes straight to the task and skips the age question.
    c->parseCmdList("goto=popup_check;");
    auto task = std::dynamic_pointer_cast<KelParentsTask>(c->element("prtask_check"));
    ASSERT_TRUE(task);
    // The task is random, so the wrong key is found by its label. errorMax is 1 in this flow,
    // which makes a single miss final.
    int wrong = -1;
    for (int i = 0; i < 6 && wrong < 0; ++i)
        if (task->answerLabel(i) != std::to_string(task->result)) wrong = i;
    ASSERT_GE(wrong, 0);
    press(*key(task->mc(), "b" + std::to_string(wrong)));
    EXPECT_EQ(task->state, 3);
    rt::Runtime::instance().runTicks(1);
    // State 3 runs goto=game. int_parental_check stays none because the script sets it in the
    // branch for state 1.
    EXPECT_EQ(c->returnsToGame(), 1);
    EXPECT_FALSE(c->flowOpen());
    EXPECT_TRUE(c->getVal("int_parental_check").isNone());
}

TEST_F(AgeTest, BadParametersAreLoggedAndTheBuildGoesOn) {
    // userAge exists on the keypads but not on the task, so it is as unknown there as bogus. Both
    // bad names stand before a good one, which shows that the parameters after them are still
    // applied.
    auto c = controller(
        "popup_group:{ popup_a:{ agebtns9_a:{ bogus:'1', x:'5' }, prtask_b:{ userAge:'3', y:'7' } } }");
    EXPECT_TRUE(logs.contains("\t!!!\t[CtrlEU]:no parameter in element 'agebtns9_a'->bogus"));
    EXPECT_TRUE(logs.contains("\t!!!\t[CtrlEU]:no parameter in element 'prtask_b'->userAge"));
    EXPECT_EQ(c->element("agebtns9_a")->x, 5);
    EXPECT_EQ(c->element("prtask_b")->y, 7);
}
