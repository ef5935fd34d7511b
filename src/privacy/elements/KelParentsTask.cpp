/*
 * Poses a sum, spreads answers over the keys and judges the press. build() puts one listener on
 * the whole artwork and asks getTask() for the first sum; the chosen kind sets `result`, writes
 * the prompt and fills the keys through showAnswers(). onPress() compares the pressed label with
 * `result` and sets `state`, which scripts read through the property table. Absent fields and keys
 * are skipped, so even an empty clip works.
 */
#include "privacy/elements/KelParentsTask.h"

#include "runtime/ClipLibrary.h"
#include "runtime/Runtime.h"

namespace privacy {

namespace {
// Gives a whole number from 0 to scale - 1, so draw(9) yields 0 to 8.
int draw(double scale) {
    return rt::numberToInt(rt::Runtime::instance().random().next() * scale);
}
}  // namespace

std::shared_ptr<KelParentsTask> KelParentsTask::create() {
    return make<KelParentsTask>();
}

void KelParentsTask::build() {
    KelEf::build();
    auto& lib = rt::ClipLibrary::instance();
    _mc = lib.hasSymbol("McParentsTask") ? lib.create("McParentsTask") : std::make_shared<rt::MovieClip>();
    _mc->name = "mc";
    addChild(_mc);
    if (auto w = field("txt_wrong")) w->visible = false;
    std::weak_ptr<KelParentsTask> weak = std::static_pointer_cast<KelParentsTask>(shared_from_this());
    _pressHandle = _mc->addEventListener(rt::MouseEvent::MOUSE_DOWN, [weak](rt::Event& e) {
        if (auto self = weak.lock()) self->onPress(e);
    });
    getTask();
}

rt::TextFieldPtr KelParentsTask::field(const std::string& name) const {
    return _mc ? std::dynamic_pointer_cast<rt::TextField>(_mc->getChildByName(name)) : nullptr;
}

std::string KelParentsTask::answerLabel(int index) const {
    auto key = _mc ? std::dynamic_pointer_cast<rt::DisplayObjectContainer>(
                         _mc->getChildByName("b" + std::to_string(index)))
                   : nullptr;
    auto txt = key ? std::dynamic_pointer_cast<rt::TextField>(key->getChildByName("txt")) : nullptr;
    return txt ? txt->text() : std::string();
}

void KelParentsTask::setText(const rt::TextFieldPtr& t, const std::string& s) {
    if (t) t->setText(s);
}

void KelParentsTask::setVersion(int v) {
    if (v == 1 || v == 2) _version = v;
    getTask();
}

void KelParentsTask::getTask() {
    // Released by dispose: a late parameter has nothing left to draw on.
    if (!_mc) return;
    if (_version == 2)
        taskSubtract();
    else
        taskMultiply();
}

// Both factors run from 1 to 9, as in "7 x 8 = " with `result` 56. The other answers come from 0
// to 99, a range that covers all the products.
void KelParentsTask::taskMultiply() {
    int a = 1 + draw(9);
    int b = 1 + draw(9);
    result = a * b;
    setText(field("txt_task"), std::to_string(a) + " x " + std::to_string(b) + " = ");
    setText(field("txt_X"), "");
    placeTask(TASK_ABOVE_X_MUL);
    showAnswers(0, 100);
}

void KelParentsTask::taskSubtract() {
    // Whole draws, as the task reads them: a from 11 to 60, c from a to a + 38.
    int a = rt::numberToInt(11 + rt::Runtime::instance().random().next() * 50);
    // With a = 20 and a random value of 0.5, c is 39.5 cut to 39; the prompt reads "39 - X = 19"
    // and the answer is 20. As c is never below a, the difference is not negative.
    int c = rt::numberToInt(a + rt::Runtime::instance().random().next() * 39);
    result = a;
    setText(field("txt_task"), std::to_string(c) + " - X = " + std::to_string(c - a));
    setText(field("txt_X"), "X=?");
    placeTask(TASK_ABOVE_X_SUB);
    showAnswers(11, 89);
}

void KelParentsTask::placeTask(double above) {
    auto task = field("txt_task");
    auto x = field("txt_X");
    // Measured from `txt_X`, which stays in place, so the shift does not add up over several
    // tasks.
    if (task && x) task->y = x->y - above;
}

void KelParentsTask::showAnswers(int lowest, int spread) {
    for (int i = ANSWERS - 1; i >= 0; --i) {
        auto key = _mc->getChildByName("b" + std::to_string(i));
        auto c = std::dynamic_pointer_cast<rt::DisplayObjectContainer>(key);
        auto txt = c ? std::dynamic_pointer_cast<rt::TextField>(c->getChildByName("txt")) : nullptr;
        // Drawn before the check for a missing label, so the count of random draws does not depend
        // on the artwork.
        int n = lowest + draw(spread);
        if (!txt) continue;
        txt->mouseEnabled = false;
        txt->setText(std::to_string(n));
    }
    // The right answer overwrites one key after all have been filled. Another key may show the
    // same number by chance and then counts as right too, since onPress() compares numbers.
    auto right = _mc->getChildByName("b" + std::to_string(draw(ANSWERS)));
    auto c = std::dynamic_pointer_cast<rt::DisplayObjectContainer>(right);
    if (c)
        setText(std::dynamic_pointer_cast<rt::TextField>(c->getChildByName("txt")), std::to_string(result));
}

void KelParentsTask::onPress(rt::Event& e) {
    // The pressed key is the innermost clip under the pointer.
    auto* o = dynamic_cast<rt::DisplayObject*>(e.target);
    while (o && o->kind() != rt::DisplayKind::MovieClip) o = o->parentRaw();
    auto* clip = dynamic_cast<rt::MovieClip*>(o);
    auto txt = clip ? std::dynamic_pointer_cast<rt::TextField>(clip->getChildByName("txt")) : nullptr;
    // A pressed clip without a `txt` field is not an answer and costs no try.
    if (!txt) return;
    auto keep = shared_from_this();
    if (rt::Value(txt->text()).toInt() == result) {
        state = 1;
        return;
    }
    errorK += 1;
    // With `errorMax` 2, the first wrong press gives state 2 and a new task; the second gives
    // state 3 and leaves the task standing.
    if (errorK < errorMax) {
        state = 2;
        if (auto w = field("txt_wrong")) w->visible = true;
        getTask();
    } else {
        state = 3;
    }
}

// With `_mc` released, field() returns none and answerLabel() an empty string.
void KelParentsTask::dispose() {
    _pressHandle.remove();
    if (_mc) {
        _mc->removeFromParent();
        _mc.reset();
    }
    KelEf::dispose();
}

const rt::PropTable& KelParentsTask::properties() const {
    using T = KelParentsTask;
    using rt::ValueType;
    // Makes a plain read-write property from a member pointer, so scripts can reset `errorK` or
    // raise `errorMax`. `version` has its own setter because writing it must also draw a new task.
    auto rw = [](std::string name, int T::*m) {
        return rt::PropTable::readWrite<T>(
            std::move(name), ValueType::Int, [m](const T& o) { return int32_t(o.*m); },
            [m](T& o, const rt::Value& v) { o.*m = v.toInt(); });
    };
    static const rt::PropTable table(
        &KelEf::properties(), {
                                  rw("state", &T::state),
                                  rw("result", &T::result),
                                  rw("errorK", &T::errorK),
                                  rw("errorMax", &T::errorMax),
                                  rt::Prop{"version", ValueType::Int, nullptr,
                                           [](rt::PropertyHost& h, const rt::Value& v) {
                                               static_cast<T&>(h).setVersion(v.toInt());
                                           },
                                           nullptr},
                                  rt::Prop{"mc", ValueType::None, nullptr, nullptr,
                                           [](rt::PropertyHost& h) -> std::shared_ptr<rt::DisplayObject> {
                                               return static_cast<T&>(h)._mc;
                                           }},
                              });
    return table;
}

}  // namespace privacy
