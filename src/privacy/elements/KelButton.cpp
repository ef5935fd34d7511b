/*
 * Composes a button from a picture and a label placed by the picture's size. build() makes both
 * children and centres the label; the setters then pass their values on to one child, and only
 * setTextSize() also places the label again, vertically. Presses are handled by the listener that
 * KelEf::build() adds.
 */
#include "privacy/elements/KelButton.h"

#include "privacy/Limits.h"
#include "privacy/elements/KelPicture.h"
#include "privacy/elements/KelText.h"

namespace privacy {

std::shared_ptr<KelButton> KelButton::create() { return make<KelButton>(); }

void KelButton::build() {
    KelEf::build();
    _bg = KelPicture::create();
    _bg->name = "bg";
    addChild(_bg);
    _txt = KelText::create();
    _txt->name = "txt";
    addChild(_txt);
    // The picture has to be set before its width and height are read below, as the label's box is
    // derived from them.
    _bg->setDefPic("BmpBtnHoney");
    _txt->setText("Accept");
    _txt->setTextSize(DFL_SIZE);
    double bw = _bg->picWidth(), bh = _bg->picHeight();
    // The label takes 90% of the picture's width, leaving 5% on either side; its height is 36 + 10
    // = 46 with the default `adt`.
    double lw = 0.9 * bw, lh = DFL_SIZE + adt;
    _txt->setFieldWidth(lw);
    _txt->setFieldHeight(lh);
    _txt->x = (bw - lw) / 2;
    _txt->y = (bh - lh) / 2;
    _txt->setTextColor(0);
    _txt->setAlign("center");
}

void KelButton::setText(const std::string& text) { _txt->setText(text); }

void KelButton::setTextSize(int size) {
    size = limits::clampTextSize(size);
    _txt->setTextSize(size);
    double lh = double(size) + adt;
    _txt->setFieldHeight(lh);
    // For a picture 100 high, size 36 and `adt` 10 give 3 + (100 - 46 - 10) / 2 = 25, which is 2
    // higher than the centred 27 from build().
    _txt->y = 3 + (_bg->picHeight() - lh - 10) / 2;
}

void KelButton::setTextColor(const std::string& colorText) { _txt->setColor(colorText); }

void KelButton::setColor(const std::string& colorText) { _bg->setColor(colorText); }

// Both child pointers stay set, so a setter called after this still has an object to act on.
void KelButton::dispose() {
    _txt->dispose();
    _bg->dispose();
    KelEf::dispose();
}

const rt::PropTable& KelButton::properties() const {
    using T = KelButton;
    using rt::ValueType;
    auto w = [](auto fn) {
        return [fn](rt::PropertyHost& h, const rt::Value& v) { fn(static_cast<T&>(h), v); };
    };
    static const rt::PropTable table(
        &KelEf::properties(),
        {
            rt::Prop{"text", ValueType::Text, nullptr, w([](T& o, const rt::Value& v) { o.setText(v.toText()); }),
                     nullptr},
            rt::Prop{"textSize", ValueType::Int, nullptr,
                     w([](T& o, const rt::Value& v) { o.setTextSize(v.toInt()); }), nullptr},
            rt::Prop{"textColor", ValueType::Text, nullptr,
                     w([](T& o, const rt::Value& v) { o.setTextColor(v.toText()); }), nullptr},
            rt::Prop{"color", ValueType::Text, nullptr, w([](T& o, const rt::Value& v) { o.setColor(v.toText()); }),
                     nullptr},
            rt::PropTable::readWrite<T>("adt", ValueType::Int, [](const T& o) { return int32_t(o.adt); },
                                        [](T& o, const rt::Value& v) {
                                            // A new value moves nothing by itself; it counts from
                                            // the next setTextSize() on.
                                            o.adt = int(limits::clampNumber(v.toNumber(), 0, limits::MAX_SIZE));
                                        }),
            rt::Prop{"bg", ValueType::None, nullptr, nullptr,
                     [](rt::PropertyHost& h) -> std::shared_ptr<rt::DisplayObject> { return static_cast<T&>(h)._bg; }},
            rt::Prop{"txt", ValueType::None, nullptr, nullptr,
                     [](rt::PropertyHost& h) -> std::shared_ptr<rt::DisplayObject> { return static_cast<T&>(h)._txt; }},
        });
    return table;
}

}  // namespace privacy
