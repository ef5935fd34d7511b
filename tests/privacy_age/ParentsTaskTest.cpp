/*
 * Tests the arithmetic task that tells a parent from a child: how a task is made from random
 * draws, how answers change its state, and which properties scripts may use. Most tests script the
 * random source, so that the numbers, the labels and the key of the right answer are known
 * beforehand; one uses a fixed seed and thousands of tasks to check the ranges. A task is drawn as
 * soon as the element is made, so the random source has to be in place first. Presses then go
 * through the stage to the answer keys, and state, errorK and the text fields show the outcome.
 */
#include <regex>
#include <set>

#include "AgeFixture.h"

using namespace privacy;

namespace {
// Draws for one multiplication: a, b, the answers b5 down to b0, then the key of the right answer.
std::vector<double> mulDraws(double a, double b, double rightKey) {
    // One task uses up nine draws in exactly this order, so two tasks in a row need two such lists
    // joined. A draw r picks the key as trunc(r * 6): 0.5 gives b3 and 0.99 gives b5.
    return {a, b, 0.01, 0.02, 0.03, 0.04, 0.05, 0.06, rightKey};
}
}  // namespace

// Adds to the age fixture a task with scripted draws and helpers that find answer keys by the
// number on their label.
class TaskTest : public AgeTest {
  protected:
    std::shared_ptr<KelParentsTask> makeTask(std::vector<double> draws) {
        // This has to come before place(): the first task is drawn while the element is being
        // made.
        rt::Runtime::instance().setRandom(std::make_unique<rt::ScriptedRandom>(std::move(draws)));
        return place<KelParentsTask>("prtask");
    }
    std::string text(const std::shared_ptr<KelParentsTask>& t, const std::string& f) {
        return t->field(f)->text();
    }
    // Gives the first key that shows the value, or -1. A wrong answer can happen to equal the
    // right one, so more than one key may match.
    int keyShowing(const std::shared_ptr<KelParentsTask>& t, int value) {
        for (int i = 0; i < KelParentsTask::ANSWERS; ++i)
            if (t->answerLabel(i) == std::to_string(value)) return i;
        return -1;
    }
    int wrongKey(const std::shared_ptr<KelParentsTask>& t) {
        for (int i = 0; i < KelParentsTask::ANSWERS; ++i)
            if (t->answerLabel(i) != std::to_string(t->result)) return i;
        return -1;
    }
    void pressAnswer(const std::shared_ptr<KelParentsTask>& t, int i) {
        press(*key(t->mc(), "b" + std::to_string(i)));
    }
};

TEST_F(TaskTest, MultiplicationAtCreation) {
    // a = 1 + 4, b = 1 + 2; the answers show 0.01 * 100 ... 0.06 * 100 from b5 down; the right one goes to
    // b3.
    auto t = makeTask(mulDraws(0.5, 0.3, 0.5));
    EXPECT_EQ(t->result, 15);
    EXPECT_EQ(text(t, "txt_task"), "5 x 3 = ");
    EXPECT_EQ(text(t, "txt_X"), "");
    // The task line is placed relative to txt_X: 35 above it for a multiplication, 70 above it for
    // the task with X.
    EXPECT_DOUBLE_EQ(t->field("txt_task")->y, t->field("txt_X")->y - 35);
    EXPECT_FALSE(t->field("txt_wrong")->visible);
    EXPECT_FALSE(t->field("txt_wrong")->text().empty());
    std::vector<std::string> labels;
    for (int i = 0; i < 6; ++i) labels.push_back(t->answerLabel(i));
    // The keys are read from b0 up while they were drawn from b5 down, so 0.06 comes first as "6".
    // The draw for b3 was 0.03 and would have shown 3, but the right answer 15 has taken its
    // place.
    EXPECT_EQ(labels, (std::vector<std::string>{"6", "5", "4", "15", "2", "1"}));
    EXPECT_EQ(t->state, -1);
    // The answer keys' labels never take the pointer themselves.
    auto b0 = std::dynamic_pointer_cast<rt::DisplayObjectContainer>(key(t->mc(), "b0"));
    EXPECT_FALSE(b0->getChildByName("txt")->mouseEnabled);
}

TEST_F(TaskTest, TwoWrongAnswersFailWithErrorMaxTwo) {
    std::vector<double> draws = mulDraws(0.5, 0.3, 0.5);
    for (double d : mulDraws(0.0, 0.0, 0.99)) draws.push_back(d);  // the task after the first miss: 1 x 1
    // Both tasks are scripted ahead, 18 draws in all, because the second one is made within the
    // press that gives the wrong answer.
    auto t = makeTask(draws);
    pressAnswer(t, 0);
    // state is -1 until an answer is given, then 1 after a right answer, 2 after a wrong one with
    // a try left and 3 when the tries are used up.
    EXPECT_EQ(t->state, 2);
    EXPECT_EQ(t->errorK, 1);
    EXPECT_TRUE(t->field("txt_wrong")->visible);
    EXPECT_EQ(text(t, "txt_task"), "1 x 1 = ");
    EXPECT_EQ(t->result, 1);
    EXPECT_EQ(t->answerLabel(5), "1");
    pressAnswer(t, 0);  // shows 6
    // errorMax was not set in this test, so its default applies: errorK reaches 2 and the task has
    // failed.
    EXPECT_EQ(t->state, 3);
    EXPECT_EQ(t->errorK, 2);
    EXPECT_EQ(text(t, "txt_task"), "1 x 1 = ");  // no new task after the last try
    // It goes on taking presses: a right one is reported again.
    pressAnswer(t, 5);
    EXPECT_EQ(t->state, 1);
}

TEST_F(TaskTest, RightAnswerFirstAndPressesBesideTheKeys) {
    auto t = makeTask(mulDraws(0.5, 0.3, 0.5));
    // The board and the task text are no answers.
    press(*t->mc()->getChildByName("board"));
    // A point inside the text field, turned into stage coordinates, so the pointer goes down on
    // the text itself and not on a key.
    rt::Point p = t->field("txt_task")->localToGlobal({30, 20});
    stage()->pointerDown(p.x, p.y);
    EXPECT_EQ(t->state, -1);
    EXPECT_EQ(t->errorK, 0);
    pressAnswer(t, 3);
    EXPECT_EQ(t->state, 1);
    EXPECT_EQ(t->errorK, 0);
    EXPECT_TRUE(t->clicked);
}

TEST_F(TaskTest, ErrorMaxOneFailsAtOnce) {
    auto t = makeTask(mulDraws(0.5, 0.3, 0.5));
    // The parameter comes as text, as it does from a description. With one try allowed the first
    // miss goes straight to state 3: no hint is shown and the task stays the same.
    t->set("errorMax", rt::Value("1"));
    pressAnswer(t, 0);
    EXPECT_EQ(t->state, 3);
    EXPECT_EQ(t->errorK, 1);
    EXPECT_FALSE(t->field("txt_wrong")->visible);
    EXPECT_EQ(text(t, "txt_task"), "5 x 3 = ");
}

TEST_F(TaskTest, VersionTwoReplacesTheFirstTask) {
    std::vector<double> draws = mulDraws(0.5, 0.3, 0.5);
    // a = 11, c = trunc(11 + 0.999 * 39) = 49; answers 11 + trunc(r * 89); the right one on b0.
    for (double d : {0.0, 0.999, 0.0, 0.5, 0.999, 0.25, 0.75, 0.1, 0.0}) draws.push_back(d);
    auto t = makeTask(draws);
    // Setting the version makes a new task at once, which takes the second nine draws.
    t->set("version", rt::Value("2"));
    EXPECT_EQ(t->result, 11);
    EXPECT_EQ(text(t, "txt_task"), "49 - X = 38");
    EXPECT_EQ(text(t, "txt_X"), "X=?");
    EXPECT_DOUBLE_EQ(t->field("txt_task")->y, t->field("txt_X")->y - 70);
    // From b5 down the draws give 11, 55, 99, 33, 77 and 19, for example 11 + trunc(0.25 * 89) =
    // 33 on b2. The last draw, 0.0, picks b0, so its 19 gives way to the right answer 11. b5 shows
    // 11 as well, because a wrong answer may equal the right one.
    std::vector<std::string> labels;
    for (int i = 0; i < 6; ++i) labels.push_back(t->answerLabel(i));
    EXPECT_EQ(labels, (std::vector<std::string>{"11", "77", "33", "99", "55", "11"}));
    // Another number keeps the kind of task but makes a new one; 1 goes back to multiplying.
    t->set("version", rt::Value(5));
    // 5 is taken as version 2, so reading the version back does not return the number that was
    // set.
    EXPECT_EQ(t->version(), 2);
    EXPECT_EQ(text(t, "txt_X"), "X=?");
    t->set("version", rt::Value(1));
    EXPECT_EQ(text(t, "txt_X"), "");
    EXPECT_NE(text(t, "txt_task").find(" x "), std::string::npos);
}

TEST_F(TaskTest, RangesOverManyTasks) {
    // The fixed seed makes the run repeatable; with a changing one the checks for complete ranges
    // could fail by chance.
    rt::Runtime::instance().setRandom(std::make_unique<rt::SeededRandom>(20250917));
    auto t = place<KelParentsTask>("prtask");
    const std::regex mul(R"((\d+) x (\d+) = )"), sub(R"((\d+) - X = (\d+))");
    std::set<int> answers, diffs, factors;
    for (int version : {1, 2}) {
        for (int n = 0; n < 3000; ++n) {
            // Setting the version it already has still makes a new task, and the loop depends on
            // that.
            t->setVersion(version);
            std::smatch m;
            std::string task = text(t, "txt_task");
            // The wrong answers start at 0 beside a multiplication and at 11 beside a task with X;
            // both end at 99.
            int lowest = version == 1 ? 0 : 11;
            if (version == 1) {
                ASSERT_TRUE(std::regex_match(task, m, mul)) << task;
                int a = std::stoi(m[1]), b = std::stoi(m[2]);
                ASSERT_TRUE(a >= 1 && a <= 9 && b >= 1 && b <= 9) << task;
                ASSERT_EQ(t->result, a * b);
                factors.insert(a);
            } else {
                ASSERT_TRUE(std::regex_match(task, m, sub)) << task;
                int c = std::stoi(m[1]), d = std::stoi(m[2]);
                ASSERT_TRUE(t->result >= 11 && t->result <= 60) << t->result;
                ASSERT_TRUE(d >= 0 && d <= 38) << task;
                ASSERT_EQ(c - t->result, d);
                answers.insert(t->result);
                diffs.insert(d);
            }
            // At least one key must show the right answer, or the task could not be solved.
            ASSERT_GE(keyShowing(t, t->result), 0) << task;
            for (int i = 0; i < 6; ++i) {
                int v = std::stoi(t->answerLabel(i));
                if (v == t->result) continue;
                ASSERT_TRUE(v >= lowest && v <= 99) << v;
            }
        }
    }
    // The whole ranges come up, not a corner of them.
    EXPECT_EQ(factors.size(), 9u);
    // The answers run from 11 to 60, which is 50 values, and the differences from 0 to 38, which
    // is 39.
    EXPECT_EQ(answers.size(), 50u);
    EXPECT_EQ(diffs.size(), 39u);
}

TEST_F(TaskTest, SealedPropertyTables) {
    auto t = place<KelParentsTask>("prtask");
    auto k9 = place<KelAge9Btn>("agebtns9", 700);
    auto k20 = place<KelAge20Btn>("agebtns20", 700, 400);
    rt::Value v;
    // The three elements go through the same base class here, so an unknown name must be reported
    // as Missing by each, and inherited names such as x must still be found.
    for (rt::PropertyHost* h : std::vector<rt::PropertyHost*>{t.get(), k9.get(), k20.get()}) {
        EXPECT_EQ(h->setProperty("bogus", rt::Value(1)), rt::PropStatus::Missing) << h->className();
        EXPECT_EQ(h->getProperty("bogus", v), rt::PropStatus::Missing) << h->className();
        EXPECT_EQ(h->getProperty("_strYear", v), rt::PropStatus::Missing) << h->className();
        EXPECT_EQ(h->getProperty("x", v), rt::PropStatus::Ok) << h->className();
        EXPECT_EQ(h->getProperty("clicked", v), rt::PropStatus::Ok) << h->className();
    }
    // The pads are cast to their common base because the list needs one element type. userAge can
    // be read but not written, ageAdult is the other way round, and writing "12" to yearUser makes
    // userAge 12, as keys would.
    for (auto* k : {static_cast<KelAgeKeypad*>(k9.get()), static_cast<KelAgeKeypad*>(k20.get())}) {
        EXPECT_EQ(k->setProperty("userAge", rt::Value(3)), rt::PropStatus::NotWritable);
        EXPECT_EQ(k->getProperty("ageAdult", v), rt::PropStatus::NotReadable);
        EXPECT_EQ(k->setProperty("yearUser", rt::Value("12")), rt::PropStatus::Ok);
        EXPECT_EQ(k->get("userAge").toInt(), 12);
        EXPECT_EQ(k->getProperty("correctValue", v), rt::PropStatus::Ok);
        EXPECT_TRUE(k->getObjectProperty("mc"));
    }
    EXPECT_EQ(t->getProperty("version", v), rt::PropStatus::NotReadable);
    for (const char* name : {"state", "result", "errorK", "errorMax"})
        EXPECT_EQ(t->getProperty(name, v), rt::PropStatus::Ok) << name;
    EXPECT_TRUE(t->getObjectProperty("mc"));
    // The language sees the same: writing an unknown name fails.
    auto c = controller("");
    // The controller turns the refused statuses into a PopupError: an unknown name, a write to a
    // read-only property and a read of a write-only one.
    EXPECT_THROW(c->setNestedObj(t.get(), "bogus", rt::Value("1")), PopupError);
    EXPECT_THROW(c->setNestedObj(k9.get(), "userAge", rt::Value("1")), PopupError);
    EXPECT_THROW(c->getNestedObj(k20.get(), "ageAdult"), PopupError);
}
