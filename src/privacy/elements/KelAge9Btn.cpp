/*
 * A keypad that builds the entry digit by digit, adding and removing at its end, and has update()
 * check it after each change.
 */
#include "privacy/elements/KelAge9Btn.h"

namespace privacy {

std::shared_ptr<KelAge9Btn> KelAge9Btn::create() {
    return make<KelAge9Btn>();
}

bool KelAge9Btn::setUpKeys() {
    for (int d = 9; d >= 0; --d) {
        auto key = _mc->getChildByName("b" + std::to_string(d));
        if (!key) return false;  // the keypad needs all ten digits
        char digit = char('0' + d);
        listenKey(key, std::string(1, digit),
                  [digit](KelAgeKeypad& k) { static_cast<KelAge9Btn&>(k).pressDigit(digit); });
    }
    return true;
}

void KelAge9Btn::pressDigit(char digit) {
    // Further digits are dropped: with "18" entered, pressing 5 leaves "18".
    if (_strYear.size() >= MAX_DIGITS) return;
    _strYear.push_back(digit);
    update();
}

void KelAge9Btn::pressBack() {
    if (_strYear.empty()) return;
    _strYear.pop_back();
    update();
}

}  // namespace privacy
