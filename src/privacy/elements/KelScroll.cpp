/*
 * Lets the user pick a year by dragging or by holding an arrow, and gives its distance from the
 * current calendar year as an age. Artwork and input listeners are made when the element is first
 * added to a parent, not in build. The mouse listeners mainly set the mode in _press; the frame
 * listener turns that mode into movement in _yMove, and when this passes _scrollSense, step
 * changes yearUser and draw writes the lines again.
 */
#include "privacy/elements/KelScroll.h"

#include "runtime/ClipLibrary.h"
#include "runtime/Runtime.h"
#include "runtime/TextField.h"

namespace privacy {

namespace {
// Year arithmetic on script-given numbers must not overflow.
int32_t wrapAdd(int64_t a, int64_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a + b)); }
}  // namespace

std::shared_ptr<KelScroll> KelScroll::create() { return make<KelScroll>(); }

void KelScroll::build() {
    KelEf::build();
    // Weak, because a strong pointer held by the element's own listener would be a cycle that
    // keeps it alive.
    std::weak_ptr<KelScroll> weak = std::static_pointer_cast<KelScroll>(shared_from_this());
    _handles.push_back(addEventListener(rt::Event::ADDED, [weak](rt::Event& e) {
        auto self = weak.lock();
        // An ADDED event whose target is another object, such as a child, does not count, and
        // _artMade keeps a second adding from building the art twice.
        if (self && e.target == self.get() && !self->_artMade) self->makeArt();
    }));
}

void KelScroll::makeArt() {
    _artMade = true;
    auto& lib = rt::ClipLibrary::instance();
    // Without the symbol an empty clip stands in: no arrows are wired and draw finds no text to
    // fill.
    _mc = lib.hasSymbol("McScroll") ? lib.create("McScroll") : std::make_shared<rt::MovieClip>();
    _mc->name = "mc";
    addChild(_mc);
    std::weak_ptr<KelScroll> weak = std::static_pointer_cast<KelScroll>(shared_from_this());
    _scrollHandles.push_back(addEventListener(rt::Event::ENTER_FRAME, [weak](rt::Event&) {
        if (auto s = weak.lock()) s->onTick();
    }));
    _scrollHandles.push_back(addEventListener(rt::MouseEvent::MOUSE_DOWN, [weak](rt::Event&) {
        auto s = weak.lock();
        // A press already claimed by an arrow keeps its mode; a drag starts only from idle.
        if (!s || s->_press != 999) return;
        s->_press = 0;
        s->_yMove = 0;
        s->_yl = s->pointerY();
    }));
    // On the stage, so that letting go outside the element also ends the drag or the repeat.
    _scrollHandles.push_back(
        rt::Runtime::instance().stage()->addEventListener(rt::MouseEvent::MOUSE_UP, [weak](rt::Event&) {
            if (auto s = weak.lock()) s->_press = 999;
        }));
    if (auto up = _mc->getChildByName("btnUp"))
        _scrollHandles.push_back(up->addEventListener(rt::MouseEvent::MOUSE_DOWN, [weak](rt::Event&) {
            if (auto s = weak.lock()) s->_yMove = 0, s->_press = -1, s->step(-1);
        }));
    if (auto down = _mc->getChildByName("btnDown"))
        _scrollHandles.push_back(down->addEventListener(rt::MouseEvent::MOUSE_DOWN, [weak](rt::Event&) {
            if (auto s = weak.lock()) s->_yMove = 0, s->_press = 1, s->step(1);
        }));
    _yearMax = rt::Runtime::instance().calendarYear();
    // With a calendar year of 2024 and the default 18, the picker starts at 2006.
    yearUser = wrapAdd(_yearMax, -int64_t(_ageAdult));
    draw(true);
}

double KelScroll::pointerY() const {
    auto* st = stage();
    if (!st) return 0;
    return globalToLocal({st->mouseX, st->mouseY}).y;
}

void KelScroll::onTick() {
    if (_press == 999) return;
    // _yl stays put between steps, so the offset is added again on each tick: a pointer held 10
    // units above it gives 10, 20, 30, and the third tick steps. An arrow adds 3 a tick and passes
    // 21 on the eighth.
    if (_press == 0) _yMove += _yl - pointerY();
    else if (_press == 1) _yMove -= _scrollBtnSpeed;
    else if (_press == -1) _yMove += _scrollBtnSpeed;
    if (_yMove > _scrollSense) {
        _yMove = 0;
        _yl = pointerY();
        step(-1);
    } else if (_yMove < -_scrollSense) {
        _yMove = 0;
        _yl = pointerY();
        step(1);
    }
}

void KelScroll::step(int d) {
    // The opening view has a gap between yearUser and the year after it. From "2006 / --- / 2007"
    // the first step back therefore only moves 2006 into the middle line, while a step forward
    // goes to 2007.
    if (!yearMoved && d == -1) d = 0;
    yearMoved = true;
    yearUser = wrapAdd(yearUser, d);
    if (yearUser > _yearMax) yearUser = _yearMax;
    draw(false);
}

void KelScroll::draw(bool initial) {
    if (!_mc) return;
    auto txt = std::dynamic_pointer_cast<rt::TextField>(_mc->getChildByName("txt"));
    if (!txt) return;
    int32_t next = wrapAdd(yearUser, 1);
    // Compared in 64 bits, so the year after the largest int counts as beyond the maximum and not
    // as a wrapped negative one.
    std::string third = int64_t(yearUser) + 1 > _yearMax ? "" : std::to_string(next);
    std::string s = initial ? std::to_string(yearUser) + "\n---\n" + third + "\n"
                            : std::to_string(wrapAdd(yearUser, -1)) + "\n" + std::to_string(yearUser) + "\n" +
                                  third + "\n";
    txt->setText(s);
}

int KelScroll::userAge() const { return wrapAdd(_yearMax, -int64_t(yearUser)); }

void KelScroll::setAgeAdult(int n) {
    _ageAdult = n;
    // Replaces a year already picked but leaves yearMoved alone. Before the art exists _yearMax is
    // still 0; makeArt works the year out again from _ageAdult.
    yearUser = wrapAdd(_yearMax, -int64_t(n));
    draw(true);
}

void KelScroll::dispose() {
    // The MOUSE_UP listener sits on the stage, so removing this element's art would not take it
    // away.
    for (auto& h : _scrollHandles) h.remove();
    _scrollHandles.clear();
    if (_mc) {
        _mc->removeFromParent();
        _mc.reset();
    }
    KelEf::dispose();
}

const rt::PropTable& KelScroll::properties() const {
    using T = KelScroll;
    using rt::ValueType;
    // A script's write to yearUser goes straight to the field, with no cap and no redraw.
    static const rt::PropTable table(
        &KelEf::properties(),
        {
            rt::PropTable::readOnly<T>("userAge", ValueType::Int, [](const T& o) { return int32_t(o.userAge()); }),
            rt::Prop{"ageAdult", ValueType::Int, nullptr,
                     [](rt::PropertyHost& h, const rt::Value& v) { static_cast<T&>(h).setAgeAdult(v.toInt()); },
                     nullptr},
            rt::PropTable::readWrite<T>("yearMoved", ValueType::Bool, [](const T& o) { return o.yearMoved; },
                                        [](T& o, const rt::Value& v) { o.yearMoved = v.toBool(); }),
            rt::PropTable::readWrite<T>("yearUser", ValueType::Int, [](const T& o) { return int32_t(o.yearUser); },
                                        [](T& o, const rt::Value& v) { o.yearUser = v.toInt(); }),
            rt::Prop{"mc", ValueType::None, nullptr, nullptr,
                     [](rt::PropertyHost& h) -> std::shared_ptr<rt::DisplayObject> { return static_cast<T&>(h)._mc; }},
        });
    return table;
}

}  // namespace privacy
