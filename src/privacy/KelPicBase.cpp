#include "privacy/KelPicBase.h"

#include "runtime/ClipLibrary.h"
#include "runtime/Reset.h"

namespace privacy {

namespace {
std::unique_ptr<KelPicBase>& slot() {
    static std::unique_ptr<KelPicBase> p;
    return p;
}
}  // namespace

KelPicBase& KelPicBase::INS() {
    auto& s = slot();
    if (!s) {
        s.reset(new KelPicBase());
        rt::onReset("picture base", &KelPicBase::reset);
    }
    return *s;
}

void KelPicBase::reset() { slot().reset(); }

KelPicBase::KelPicBase() {
    // Sizes are those of the SVG files (checked by a test).
    auto add = [this](const char* name, double w, double h) {
        dicPic[name] = std::make_shared<PictureData>(PictureData{std::string("privacy/") + name, w, h});
    };
    add("BmpBgDark", 100, 40);
    add("BmpBgHoney", 180, 180);
    add("BmpBtnHoney", 240, 92);
    add("BmpFlagUp", 220, 100);
    add("BmpFlagDown", 220, 100);
}

std::shared_ptr<const PictureData> KelPicBase::getPic(const std::string& name) const {
    auto it = dicPic.find(name);
    return it == dicPic.end() ? nullptr : it->second;
}

rt::MovieClipPtr KelPicBase::getVec(const std::string& name) const {
    if (name != "VecBgHoney" && name != "VecBgBlue") return nullptr;
    auto& lib = rt::ClipLibrary::instance();
    if (!lib.hasSymbol(name)) return nullptr;
    return lib.create(name);
}

}  // namespace privacy
