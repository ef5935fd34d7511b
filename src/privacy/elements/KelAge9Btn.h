#pragma once
#include "privacy/elements/AgeElements.h"

namespace privacy {

// The age typed on ten digit keys, at most two digits, with a backspace key.
class KelAge9Btn : public KelAgeKeypad {
  public:
    static constexpr size_t MAX_DIGITS = 2;
    static std::shared_ptr<KelAge9Btn> create();
    std::string className() const override { return "KelAge9Btn"; }

    void pressDigit(char digit);

  protected:
    KelAge9Btn() = default;
    friend class KelEf;
    std::string symbolName() const override { return "McAge9"; }
    bool setUpKeys() override;
    void pressBack() override;
};

}  // namespace privacy
