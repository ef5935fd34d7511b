#pragma once
#include "runtime/MovieClip.h"
#include "privacy/elements/IPopupElement.h"

namespace privacy {

// The popup container: every element of the current popup is its child.
class KelPopup : public rt::MovieClip, public IPopupElement {
public:
    bool isDynamic() const override { return false; }
    std::string className() const override { return "KelPopup"; }
    // Takes every child out of the display, from the last to the first.
    void dispose() override {
        while (numChildren() > 0) removeChildAt(numChildren() - 1);
    }
};

}  // namespace privacy
