/*
 * A keypad where one press replaces the whole entry, taken from the key's label as it reads at
 * that moment.
 */
#include "privacy/elements/KelAge20Btn.h"

namespace privacy {

std::shared_ptr<KelAge20Btn> KelAge20Btn::create() {
    return make<KelAge20Btn>();
}

// Index 0 gives "19", index 1 gives "18+" and index 19 gives "0".
std::string KelAge20Btn::labelFor(int index) {
    int age = KEYS - 1 - index;
    return age == 18 ? "18+" : std::to_string(age);
}

bool KelAge20Btn::setUpKeys() {
    for (int i = KEYS - 1; i >= 0; --i) {
        auto key = _mc->getChildByName("b" + std::to_string(i));
        // A missing key is skipped, so artwork with fewer keys still gets a working keypad.
        if (!key) continue;
        listenKey(key, labelFor(i), [key = std::weak_ptr<rt::DisplayObject>(key)](KelAgeKeypad& k) {
            if (auto kp = key.lock()) static_cast<KelAge20Btn&>(k).pressAge(labelOf(kp));
        });
    }
    return true;
}

void KelAge20Btn::pressAge(const std::string& label) {
    // "18+" counts as 18: only the first two characters make the entry.
    _strYear = label.substr(0, 2);
    update();
}

void KelAge20Btn::pressBack() {
    if (_strYear.empty()) return;
    _strYear.clear();
    update();
}

std::string KelAge20Btn::shownEntry() const {
    return _strYear == "18" ? "18+" : _strYear;
}

}  // namespace privacy
