#pragma once
#include "privacy/elements/AgeElements.h"

namespace privacy {

// One key per age, 19 down to 0, with 18 shown as "18+"; backspace clears the choice.
class KelAge20Btn : public KelAgeKeypad {
  public:
    static constexpr int KEYS = 20;
    static std::shared_ptr<KelAge20Btn> create();
    std::string className() const override { return "KelAge20Btn"; }

    // The label of key "b<index>": 19 - index, and "18+" for 18.
    static std::string labelFor(int index);
    void pressAge(const std::string& label);

  protected:
    KelAge20Btn() = default;
    friend class KelEf;
    std::string symbolName() const override { return "McAge20"; }
    bool setUpKeys() override;
    void pressBack() override;
    std::string shownEntry() const override;
};

}  // namespace privacy
