/*
 * Carries the age keypads from artwork to checked entry. build() only sets a listener; the first
 * ADDED event aimed at the keypad itself makes the artwork, and the subclass then binds its keys
 * through listenKey(). A key press changes `_strYear` in the subclass and ends in update(), which
 * derives the number, the shown text, its colour and `correctValue` from it. Scripts reach the
 * outcome through the property table.
 */
#include "privacy/elements/AgeElements.h"

#include "runtime/ClipLibrary.h"
#include "runtime/Runtime.h"
#include "privacy/elements/ElementFactory.h"
#include "privacy/elements/KelAge20Btn.h"
#include "privacy/elements/KelAge9Btn.h"
#include "privacy/elements/KelParentsTask.h"

namespace privacy {

void registerAgeElements() {
    auto& f = ElementFactory::instance();
    f.add("agebtns9", [] { return KelAge9Btn::create(); });
    f.add("agebtns20", [] { return KelAge20Btn::create(); });
    f.add("prtask", [] { return KelParentsTask::create(); });
}

void KelAgeKeypad::build() {
    KelEf::build();
    // The parser adds the element before it applies parameters, so the keys exist for the first one.
    std::weak_ptr<KelAgeKeypad> weak = std::static_pointer_cast<KelAgeKeypad>(shared_from_this());
    _handles.push_back(addEventListener(rt::Event::ADDED, [weak](rt::Event& e) {
        auto self = weak.lock();
        // An ADDED event with another target is ignored, and `_artMade` keeps a keypad that is
        // added again from making its keys twice.
        if (self && e.target == self.get() && !self->_artMade) self->makeArt();
    }));
}

void KelAgeKeypad::makeArt() {
    _artMade = true;
    auto& lib = rt::ClipLibrary::instance();
    _mc = lib.hasSymbol(symbolName()) ? lib.create(symbolName()) : std::make_shared<rt::MovieClip>();
    _mc->name = "mc";
    addChild(_mc);
    // On false the back key gets no listener and the first update() is skipped, so `yearUser`
    // stays -1 until something else calls update().
    if (!setUpKeys()) return;
    if (auto bb = _mc->getChildByName("bb")) listenKey(bb, "\u2190", [](KelAgeKeypad& k) { k.pressBack(); });
    yearUser = int(int64_t(rt::Runtime::instance().calendarYear()) - _ageAdult);
    update();
}

namespace {
rt::TextFieldPtr txtOf(const rt::DisplayPtr& key) {
    auto c = std::dynamic_pointer_cast<rt::DisplayObjectContainer>(key);
    return c ? std::dynamic_pointer_cast<rt::TextField>(c->getChildByName("txt")) : nullptr;
}
}  // namespace

void KelAgeKeypad::listenKey(const rt::DisplayPtr& key, const std::string& label,
                             std::function<void(KelAgeKeypad&)> onPress) {
    if (auto txt = txtOf(key)) txt->setText(label);
    std::weak_ptr<KelAgeKeypad> weak = std::static_pointer_cast<KelAgeKeypad>(shared_from_this());
    // The keypad owns the key that stores this listener, so the lambda holds the keypad weakly; a
    // shared pointer would form a cycle.
    _keyHandles.push_back(key->addEventListener(rt::MouseEvent::MOUSE_DOWN, [weak, onPress](rt::Event&) {
        if (auto self = weak.lock()) onPress(*self);
    }));
}

std::string KelAgeKeypad::labelOf(const rt::DisplayPtr& key) {
    auto txt = txtOf(key);
    return txt ? txt->text() : std::string();
}

rt::TextFieldPtr KelAgeKeypad::ageField() const {
    return _mc ? std::dynamic_pointer_cast<rt::TextField>(_mc->getChildByName("txt_age")) : nullptr;
}

// "7" gives `yearUser` 7 and `correctValue` 1. "0" is out of range, so it turns red and leaves
// `correctValue` 0. An empty entry also leaves 0 but keeps the normal colour.
void KelAgeKeypad::update() {
    yearUser = rt::Value(_strYear).toInt();
    auto txt = ageField();
    if (txt) {
        txt->setText(shownEntry());
        txt->setTextColor(COLOR_OK);
    }
    correctValue = 0;
    if (_strYear.empty()) return;
    if (yearUser < 1 || yearUser > 99) {
        if (txt) txt->setTextColor(COLOR_WRONG);
        return;
    }
    correctValue = 1;
}

// May run before the artwork exists: update() then skips the field and still sets the numbers.
void KelAgeKeypad::setAgeAdult(int n) {
    _ageAdult = n;
    update();
}

// Once `_mc` is gone ageField() returns none, so a late update() touches only the numbers.
void KelAgeKeypad::dispose() {
    for (auto& h : _keyHandles) h.remove();
    _keyHandles.clear();
    if (_mc) {
        _mc->removeFromParent();
        _mc.reset();
    }
    KelEf::dispose();
}

const rt::PropTable& KelAgeKeypad::properties() const {
    using T = KelAgeKeypad;
    using rt::ValueType;
    static const rt::PropTable table(
        &KelEf::properties(),
        {
            rt::PropTable::readOnly<T>("userAge", ValueType::Int,
                                       [](const T& o) { return int32_t(o.userAge()); }),
            rt::Prop{
                "ageAdult", ValueType::Int, nullptr,
                [](rt::PropertyHost& h, const rt::Value& v) { static_cast<T&>(h).setAgeAdult(v.toInt()); },
                nullptr},
            rt::PropTable::readWrite<T>(
                "correctValue", ValueType::Int, [](const T& o) { return int32_t(o.correctValue); },
                [](T& o, const rt::Value& v) { o.correctValue = v.toInt(); }),
            rt::PropTable::readWrite<T>(
                "yearUser", ValueType::Int, [](const T& o) { return int32_t(o.yearUser); },
                [](T& o, const rt::Value& v) { o.yearUser = v.toInt(); }),
            rt::Prop{"mc", ValueType::None, nullptr, nullptr,
                     [](rt::PropertyHost& h) -> std::shared_ptr<rt::DisplayObject> {
                         return static_cast<T&>(h)._mc;
                     }},
        });
    return table;
}

}  // namespace privacy
