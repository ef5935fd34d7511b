/*
 * Shows one named vector clip as the element's lowest child and keeps the requested size apart
 * from it, so that the next artwork gets the same size. It follows KelPicture's pattern, with two
 * differences: KelPicBase hands over a complete clip, not the data for a shape, and reading a size
 * without artwork throws a PopupError where KelPicture gives 0.
 */
#include "privacy/elements/KelVector.h"

#include "privacy/GM.h"
#include "privacy/KelPicBase.h"
#include "privacy/PopupError.h"
#include "privacy/elements/KelPicture.h"

namespace privacy {

std::shared_ptr<KelVector> KelVector::create() { return make<KelVector>(); }

void KelVector::dropArt() {
    if (_mc) {
        _mc->removeFromParent();
        _mc.reset();
    }
}

void KelVector::setDefPic(const std::string& name) {
    // Dropped before the lookup, so an unknown name leaves the element without artwork.
    dropArt();
    _mc = KelPicBase::INS().getVec(name);
    if (!_mc) return;
    addChildAt(_mc, 0);
    // 0 stands for no request, and the clip keeps its own width.
    if (_w != 0) _mc->setWidth(_w);
    if (_h != 0) _mc->setHeight(_h);
}

void KelVector::setColor(const std::string& colorText) { GM::setColorHex(this, colorFromText(colorText, true)); }

double KelVector::artWidth() const {
    // The width property reads through here, so a script that asks too early meets this error as
    // well.
    if (!_mc) throw PopupError("KelVector: width without artwork");
    return _mc->width();
}

double KelVector::artHeight() const {
    if (!_mc) throw PopupError("KelVector: height without artwork");
    return _mc->height();
}

void KelVector::setArtWidth(double w) {
    // Stored even without artwork. A width of 0 reaches the clip shown now, but setDefPic does not
    // pass it on to the next.
    _w = w;
    if (_mc) _mc->setWidth(w);
}

void KelVector::setArtHeight(double h) {
    _h = h;
    if (_mc) _mc->setHeight(h);
}

void KelVector::dispose() {
    dropArt();
    KelEf::dispose();
}

const rt::PropTable& KelVector::properties() const {
    using T = KelVector;
    using rt::ValueType;
    static const rt::PropTable table(
        &KelEf::properties(),
        {
            rt::Prop{"defPic", ValueType::Text, nullptr,
                     [](rt::PropertyHost& h, const rt::Value& v) { static_cast<T&>(h).setDefPic(v.toText()); },
                     nullptr},
            rt::Prop{"color", ValueType::Text, nullptr,
                     [](rt::PropertyHost& h, const rt::Value& v) { static_cast<T&>(h).setColor(v.toText()); },
                     nullptr},
            rt::PropTable::readWrite<T>("width", ValueType::Number, [](const T& o) { return o.artWidth(); },
                                        [](T& o, const rt::Value& v) { o.setArtWidth(v.toNumber()); }),
            rt::PropTable::readWrite<T>("height", ValueType::Number, [](const T& o) { return o.artHeight(); },
                                        [](T& o, const rt::Value& v) { o.setArtHeight(v.toNumber()); }),
            rt::Prop{"scale", ValueType::Number, nullptr,
                     [](rt::PropertyHost& h, const rt::Value& v) { static_cast<T&>(h).setScale(v.toNumber()); },
                     nullptr},
            rt::Prop{"mc", ValueType::None, nullptr, nullptr,
                     [](rt::PropertyHost& h) -> std::shared_ptr<rt::DisplayObject> { return static_cast<T&>(h)._mc; }},
        });
    return table;
}

}  // namespace privacy
