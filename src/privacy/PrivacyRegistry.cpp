/*
 * Makes popup elements creatable by name: the clip library receives the art ids and one creator
 * per linkage name, while the element factory receives the age keypads and the parent task.
 */
#include "privacy/PrivacyRegistry.h"

#include "privacy/KelPicBase.h"
#include "privacy/elements/AgeElements.h"
#include "privacy/elements/KelButton.h"
#include "privacy/elements/KelEf.h"
#include "privacy/elements/KelPicture.h"
#include "privacy/elements/KelScroll.h"
#include "privacy/elements/KelText.h"
#include "privacy/elements/KelVector.h"

void registerPrivacyClasses(rt::ClipLibrary& library) {
    using namespace privacy;
    for (auto& id : KelPicBase::artIds()) library.declareArt(id);
    library.registerClass("KelEf", [] { return rt::MovieClipPtr(KelEf::create()); });
    library.registerClass("KelPicture", [] { return rt::MovieClipPtr(KelPicture::create()); });
    library.registerClass("KelVector", [] { return rt::MovieClipPtr(KelVector::create()); });
    library.registerClass("KelText", [] { return rt::MovieClipPtr(KelText::create()); });
    library.registerClass("KelButton", [] { return rt::MovieClipPtr(KelButton::create()); });
    library.registerClass("KelScroll", [] { return rt::MovieClipPtr(KelScroll::create()); });
    // These go to the element factory, not to `library`, so no linkage name is bound for them
    // here.
    registerAgeElements();
}
