/*
 * Finds the maker for a name prefix and runs it anew on each make() call.
 */
#include "privacy/elements/ElementFactory.h"

#include "privacy/elements/KelButton.h"
#include "privacy/elements/KelEf.h"
#include "privacy/elements/KelPicture.h"
#include "privacy/elements/KelScroll.h"
#include "privacy/elements/KelText.h"
#include "privacy/elements/KelVector.h"

namespace privacy {

ElementFactory& ElementFactory::instance() {
    static ElementFactory f;
    return f;
}

// Runs inside the first instance() call, so these basic kinds are present before others can be
// added; a later add() with the same prefix replaces the maker.
ElementFactory::ElementFactory() {
    add("ctrl", [] { return KelEf::create(); });
    add("pic", [] { return KelPicture::create(); });
    add("vec", [] { return KelVector::create(); });
    add("txt", [] { return KelText::create(); });
    add("btn", [] { return KelButton::create(); });
    add("scroll", [] { return KelScroll::create(); });
}

std::shared_ptr<KelEf> ElementFactory::make(const std::string& prefix) const {
    auto it = _makers.find(prefix);
    return it == _makers.end() ? nullptr : it->second();
}

}  // namespace privacy
