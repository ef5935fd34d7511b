/*
 * Keeps one lazily built table of named pictures and makes vector clips on request. INS builds the
 * table and registers reset, which destroys it. The next INS call builds a new one, so a reference
 * from INS must not be kept across a reset.
 */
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

namespace {
// Sizes are those of the SVG files (checked by a test).
struct Entry {
    const char* name;
    double w, h;
};
// Both dicPic and artIds are filled from this list, so the two cannot drift apart.
constexpr Entry PICTURES[] = {{"BmpBgDark", 100, 40},
                              {"BmpBgHoney", 180, 180},
                              {"BmpBtnHoney", 240, 92},
                              {"BmpFlagUp", 220, 100},
                              {"BmpFlagDown", 220, 100}};
std::string artIdOf(const char* name) { return std::string("privacy/") + name; }
}  // namespace

KelPicBase::KelPicBase() {
    for (auto& e : PICTURES) dicPic[e.name] = std::make_shared<PictureData>(PictureData{artIdOf(e.name), e.w, e.h});
}

std::vector<std::string> KelPicBase::artIds() {
    std::vector<std::string> ids;
    for (auto& e : PICTURES) ids.push_back(artIdOf(e.name));
    return ids;
}

// The caller shares ownership, so a picture still in use outlives reset.
std::shared_ptr<const PictureData> KelPicBase::getPic(const std::string& name) const {
    auto it = dicPic.find(name);
    return it == dicPic.end() ? nullptr : it->second;
}

rt::MovieClipPtr KelPicBase::getVec(const std::string& name) const {
    if (name != "VecBgHoney" && name != "VecBgBlue") return nullptr;
    auto& lib = rt::ClipLibrary::instance();
    // Asked first so that a library without the artwork gives null and create is not reached.
    if (!lib.hasSymbol(name)) return nullptr;
    return lib.create(name);
}

}  // namespace privacy
