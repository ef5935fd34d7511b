#pragma once
#include <functional>
#include <string>

#include "runtime/TextField.h"
#include "privacy/elements/KelEf.h"

namespace privacy {

// Registers the keypads and the parent task with the element factory: "agebtns9", "agebtns20", "prtask".
void registerAgeElements();

// What the two age keypads share: the entry, its check and its colours. The subclasses lay out the keys
// and decide what a key press does to the entry.
class KelAgeKeypad : public KelEf {
  public:
    static constexpr uint32_t COLOR_OK = 0xCBCBCB;
    static constexpr uint32_t COLOR_WRONG = 0xFF0000;

    int correctValue = 0;
    // The entered age, despite the name; 0 while nothing is entered.
    int yearUser = -1;

    const rt::PropTable& properties() const override;

    int userAge() const { return yearUser; }
    // Kept for descriptions that write it; the keypad shows and reports the same either way.
    void setAgeAdult(int n);
    const std::string& entry() const { return _strYear; }
    rt::MovieClipPtr mc() const { return _mc; }
    // The field that shows the entry; none before the artwork exists.
    rt::TextFieldPtr ageField() const;
    void dispose() override;

  protected:
    KelAgeKeypad() = default;
    void build() override;

    virtual std::string symbolName() const = 0;
    // Labels the keys and listens to them; false stops the set-up (a keypad with missing keys).
    virtual bool setUpKeys() = 0;
    virtual void pressBack() = 0;
    // How the entry reads in `txt_age`.
    virtual std::string shownEntry() const { return _strYear; }

    void update();
    // Gives a key its label (when it has a `txt`) and runs `onPress` when the pointer goes down on it.
    void listenKey(const rt::DisplayPtr& key, const std::string& label,
                   std::function<void(KelAgeKeypad&)> onPress);
    static std::string labelOf(const rt::DisplayPtr& key);

    std::string _strYear;
    int _ageAdult = 18;
    rt::MovieClipPtr _mc;

  private:
    void makeArt();
    bool _artMade = false;
    std::vector<rt::ListenerHandle> _keyHandles;
};

}  // namespace privacy
