/*
 * Runs a multiplication gate and a link opener that waits behind it. ask stores the callback,
 * draws a task and puts the gate on top of the stage; typeDigit judges the entry as soon as it has
 * two digits and leads to pass, a new task or, after the third miss, hide. Each way of closing
 * goes through hide, which drops the callback and the listeners, so only pass, which takes the
 * callback out first, can run it. GatedLinkOpener hands ask a callback that opens the link.
 */
#include "gate/ParentGate.h"

#include <stdexcept>

#include "runtime/ClipLibrary.h"
#include "runtime/Log.h"
#include "runtime/Runtime.h"
#include "runtime/TextField.h"

namespace gate {

using rt::Event;
using rt::MouseEvent;

namespace {
constexpr const char* TAG = "[ParentGate] ";

// Scales the random number to count steps and cuts off the fraction: draw(2, 8) with 0.5 gives 2 +
// 4 = 6.
int draw(int from, int count) { return from + static_cast<int>(rt::Runtime::instance().random().next() * count); }
}  // namespace

std::shared_ptr<ParentGate> ParentGate::create() {
    auto g = rt::ClipLibrary::instance().create<ParentGate>(SYMBOL);
    g->name = STAGE_NAME;
    // Wiring needs shared_from_this, so it can only happen once a shared pointer owns the gate.
    g->wire();
    return g;
}

void ParentGate::wire() {
    // The listeners belong to the gate's own children, so a strong pointer in them would keep the
    // gate alive for good.
    std::weak_ptr<ParentGate> w = std::static_pointer_cast<ParentGate>(shared_from_this());
    for (int d = 0; d <= 9; ++d)
        if (auto k = std::dynamic_pointer_cast<rt::MovieClip>(keyOf(d))) {
            if (auto t = k->child<rt::TextField>("txt")) t->setText(std::to_string(d));
            // Makes the key itself the target of a press, not the text field on it.
            k->mouseChildren = false;
            k->buttonMode = true;
            k->addEventListener(MouseEvent::CLICK, [w, d](Event&) {
                if (auto g = w.lock()) g->typeDigit(d);
            });
        }
    auto onClick = [&](const char* child, void (ParentGate::*fn)()) {
        if (auto c = std::dynamic_pointer_cast<rt::Sprite>(getChildByName(child))) {
            c->buttonMode = true;
            c->addEventListener(MouseEvent::CLICK, [w, fn](Event&) {
                if (auto g = w.lock()) ((*g).*fn)();
            });
        }
    };
    onClick("back", &ParentGate::takeBack);
    onClick("close", &ParentGate::close);
    // Whatever lies beneath, the stage's own listeners included, sees nothing of a press here.
    for (const char* type : {MouseEvent::MOUSE_DOWN, MouseEvent::MOUSE_UP, MouseEvent::CLICK})
        addEventListener(type, [](Event& e) { e.stopPropagation(); });
    visible = false;
}

// Also returns false when there is no stage. True means only that the gate is now showing, not
// that it was passed.
bool ParentGate::ask(std::function<void()> onPass) {
    if (_shown) return false;
    auto stage = rt::Runtime::instance().stage();
    if (!stage) return false;
    _onPass = std::move(onPass);
    // The count must be reset before showTries, which draws the marks from it.
    _wrong = 0;
    newTask();
    showTries();
    _shown = true;
    visible = true;
    stage->addChild(shared_from_this());
    std::weak_ptr<ParentGate> w = std::static_pointer_cast<ParentGate>(shared_from_this());
    // Something put on the stage later (an overlay, a native dialog) stays beneath the gate.
    _tick = addEventListener(Event::ENTER_FRAME, [w](Event&) {
        if (auto g = w.lock()) g->raise();
    });
    // Back and menu close the gate and reach nothing else; no key gets past it.
    _key = stage->addEventListener(
        rt::KeyboardEvent::KEY_DOWN,
        [w](Event& e) {
            auto g = w.lock();
            if (!g || !g->_shown) return;
            auto* k = dynamic_cast<rt::KeyboardEvent*>(&e);
            // Runs for other keys too: with the high priority below, listeners of lower priority
            // on the stage get no key while the gate is shown.
            e.stopImmediatePropagation();
            if (k && (k->key == "back" || k->key == "menu")) {
                e.preventDefault();
                g->hide("closed by the back key");
            }
        },
        false, 1000);
    _deactivate = rt::Runtime::instance().nativeApp().addEventListener(Event::DEACTIVATE, [w](Event&) {
        if (auto g = w.lock(); g && g->_shown) g->hide("closed: the app went to the background");
    });
    rt::log(std::string(TAG) + "shown");
    return true;
}

void ParentGate::close() {
    if (_shown) hide("closed");
}

// Forgets the callback without running it. The factors and the wrong count keep their values until
// the next ask.
void ParentGate::hide(const char* why) {
    _shown = false;
    _onPass = nullptr;
    _entry.clear();
    _tick.remove();
    _key.remove();
    _deactivate.remove();
    visible = false;
    if (parentRaw()) removeFromParent();
    rt::log(std::string(TAG) + why);
}

void ParentGate::raise() {
    auto* stage = this->stage();
    // Adding a child again moves it to the top, so this is done only when something else has taken
    // that place.
    if (stage && stage->getChildIndex(this) != stage->numChildren() - 1) stage->addChild(shared_from_this());
}

void ParentGate::newTask() {
    // Two factors from 2 to 9 with a two-digit product: a child who taps at random hits it about
    // once in ninety tries, and three wrong answers close the gate.
    do {
        _a = draw(2, 8);
        _b = draw(2, 8);
    } while (_a * _b < 10);
    _entry.clear();
    if (auto t = child<rt::TextField>("task"))
        t->setText(std::to_string(_a) + " \u00D7 " + std::to_string(_b) + " = ?");
    showEntry();
}

void ParentGate::showEntry() {
    if (auto t = child<rt::TextField>("entry")) t->setText(_entry);
}

void ParentGate::showTries() {
    // Frame 1 marks a try that is left and frame 2 a used one: after one wrong answer, try1 and
    // try2 show frame 1 and try3 shows frame 2.
    for (int i = 1; i <= MAX_WRONG; ++i)
        if (auto t = child<rt::MovieClip>("try" + std::to_string(i))) t->gotoAndStop(i <= MAX_WRONG - _wrong ? 1 : 2);
}

void ParentGate::typeDigit(int d) {
    if (!_shown || d < 0 || d > 9 || static_cast<int>(_entry.size()) >= ANSWER_DIGITS) return;
    _entry += static_cast<char>('0' + d);
    showEntry();
    if (static_cast<int>(_entry.size()) < ANSWER_DIGITS) return;
    // The entry holds digits only, so the conversion cannot fail.
    if (std::stoi(_entry) == answer()) return pass();
    ++_wrong;
    if (_wrong >= MAX_WRONG) return hide("failed: three wrong answers");
    rt::log(std::string(TAG) + "wrong answer, a new task");
    newTask();
    showTries();
}

// Only a first digit can ever be taken back, since the second one is judged at once and the entry
// is then cleared.
void ParentGate::takeBack() {
    if (!_shown || _entry.empty()) return;
    _entry.pop_back();
    showEntry();
}

void ParentGate::pass() {
    // The callback is moved out before hide, which would drop it. It runs with the gate already
    // closed, so it may itself call ask again.
    auto then = std::move(_onPass);
    hide("passed");
    if (then) then();
}

std::shared_ptr<rt::DisplayObject> ParentGate::keyOf(int digit) const {
    return getChildByName("k" + std::to_string(digit));
}

const rt::PropTable& ParentGate::properties() const {
    using T = ParentGate;
    using rt::PropTable;
    using rt::ValueType;
    // The keys of the answer's digits, for play scripts and tests that solve the gate with taps;
    // nothing a child sees shows them.
    auto digitKey = [](int place) {
        return [place](rt::PropertyHost& h) -> rt::DisplayPtr {
            auto& g = static_cast<T&>(h);
            if (!g.shown()) return nullptr;
            int n = g.answer();
            // For 7 × 8 = 56, place 1 gives key k5 and place 2 gives key k6; while the gate is
            // hidden there is no key.
            return g.keyOf(place == 1 ? n / 10 : n % 10);
        };
    };
    static const PropTable table(
        &rt::MovieClip::properties(),
        {
            PropTable::readOnly<T>("shown", ValueType::Bool, [](const T& o) { return o.shown(); }),
            PropTable::readOnly<T>("answer", ValueType::Int, [](const T& o) { return int32_t(o.answer()); }),
            PropTable::readOnly<T>("task", ValueType::Text,
                                   [](const T& o) { return std::to_string(o.factorA()) + "x" + std::to_string(o.factorB()); }),
            PropTable::readOnly<T>("entry", ValueType::Text, [](const T& o) { return o.entry(); }),
            PropTable::readOnly<T>("wrongAnswers", ValueType::Int, [](const T& o) { return int32_t(o.wrongAnswers()); }),
            rt::Prop{"answerKey1", ValueType::None, nullptr, nullptr, digitKey(1)},
            rt::Prop{"answerKey2", ValueType::None, nullptr, nullptr, digitKey(2)},
        });
    return table;
}

// ---------------------------------------------------------------- the gated opener

GatedLinkOpener::GatedLinkOpener(std::shared_ptr<rt::LinkOpener> outside, std::shared_ptr<ParentGate> gate)
    : _outside(std::move(outside)), _gate(std::move(gate)) {
    if (!_outside || !_gate) throw std::logic_error("GatedLinkOpener needs an opener and a gate");
}

bool GatedLinkOpener::launch(const std::string& url) { return leave(url, {}); }

// Returns whether the gate could be shown; the link is opened later, if at all. onLeaving runs
// only when open reports success.
bool GatedLinkOpener::leave(const std::string& url, std::function<void()> onLeaving) {
    // Held weakly, so a pass after the outside opener has gone opens nothing.
    std::weak_ptr<rt::LinkOpener> outside = _outside;
    return _gate->ask([outside, url, onLeaving = std::move(onLeaving)] {
        auto o = outside.lock();
        if (o && o->open(url) && onLeaving) onLeaving();
    });
}

void registerGateClasses(rt::ClipLibrary& library) { library.registerClass<ParentGate>("ParentGate"); }

}  // namespace gate
