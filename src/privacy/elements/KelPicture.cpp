/*
 * Shows one named picture as the element's lowest child, at a size that may be requested before or
 * after the picture is chosen. The requested size is kept apart from the shown shape, so setDefPic
 * can swap the shape and apply the request again, while reading gives the size of what is shown
 * now. Scripts reach the same methods through the property table, which extends KelEf's. The
 * colour parser here also serves KelText and KelVector.
 */
#include "privacy/elements/KelPicture.h"

#include "privacy/GM.h"
#include "privacy/KelPicBase.h"

namespace privacy {

uint32_t colorFromText(std::string text, bool acceptHash) {
    // Only the leading mark is swapped, so "#FF8800" becomes "0xFF8800"; the digits after it are
    // not checked here.
    if (acceptHash && !text.empty() && text[0] == '#') text = "0x" + text.substr(1);
    return static_cast<uint32_t>(rt::Value(text).toInt());
}

std::shared_ptr<KelPicture> KelPicture::create() { return make<KelPicture>(); }

void KelPicture::setDefPic(const std::string& name) {
    // The old shape goes before the lookup, so an unknown name leaves the element without a
    // picture.
    if (_bmp) {
        _bmp->removeFromParent();
        _bmp.reset();
    }
    auto pic = KelPicBase::INS().getPic(name);
    if (!pic) return;
    _bmp = std::make_shared<rt::ArtShape>(pic->artId, pic->width, pic->height);
    addChildAt(_bmp, 0);
    // 0 means no size was requested, and the picture keeps the one from its data.
    if (_w != 0) _bmp->setWidth(_w);
    if (_h != 0) _bmp->setHeight(_h);
}

void KelPicture::setColor(const std::string& colorText) { GM::setColorHex(this, colorFromText(colorText, true)); }

double KelPicture::picWidth() const { return _bmp ? _bmp->width() : 0; }
double KelPicture::picHeight() const { return _bmp ? _bmp->height() : 0; }

void KelPicture::setPicWidth(double w) {
    // Kept even while no picture is shown; setDefPic applies it to the next one.
    _w = w;
    if (_bmp) _bmp->setWidth(w);
}

void KelPicture::setPicHeight(double h) {
    _h = h;
    if (_bmp) _bmp->setHeight(h);
}

void KelPicture::dispose() {
    if (_bmp) {
        _bmp->removeFromParent();
        _bmp.reset();
    }
    KelEf::dispose();
}

const rt::PropTable& KelPicture::properties() const {
    using T = KelPicture;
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
            rt::PropTable::readWrite<T>("width", ValueType::Number, [](const T& o) { return o.picWidth(); },
                                        [](T& o, const rt::Value& v) { o.setPicWidth(v.toNumber()); }),
            rt::PropTable::readWrite<T>("height", ValueType::Number, [](const T& o) { return o.picHeight(); },
                                        [](T& o, const rt::Value& v) { o.setPicHeight(v.toNumber()); }),
            rt::Prop{"scale", ValueType::Number, nullptr,
                     [](rt::PropertyHost& h, const rt::Value& v) { static_cast<T&>(h).setScale(v.toNumber()); },
                     nullptr},
            rt::Prop{"bmp", ValueType::None, nullptr, nullptr,
                     [](rt::PropertyHost& h) { return static_cast<T&>(h)._bmp; }},
        });
    return table;
}

}  // namespace privacy
