/*
 * Shows a text in one base format and turns its first "<a ...>...</a>" into an inline link.
 * setText finds the tag; showLink takes it out of the shown text, styles the link's characters
 * and, when the tag carries a script, lays a transparent KelButton over them. The link's style and
 * the button's place are worked out from the format and layout of that moment, and the setters do
 * not work them out again, so format and field size belong before setText.
 */
#include "privacy/elements/KelText.h"

#include "privacy/Limits.h"
#include "privacy/elements/KelButton.h"
#include "privacy/elements/KelPicture.h"

namespace privacy {

namespace {
// Field positions count characters while string positions count bytes: "é" is one character but
// two bytes in UTF-8.
size_t charCount(std::string_view utf8) { return rt::utf8ToU32(utf8).size(); }
}  // namespace

std::shared_ptr<KelText> KelText::create() { return make<KelText>(); }

void KelText::build() {
    KelEf::build();
    // Only the inline link takes the pointer, never the text itself.
    mouseEnabled = false;
    _txtFormat.font = "_sans";
    _txtFormat.bold = true;
    _tf = std::make_shared<rt::TextField>();
    _tf->selectable = false;
    _tf->mouseEnabled = false;
    _tf->multiline = true;
    _tf->wordWrap = false;
    addChild(_tf);
    applyFormat();
}

void KelText::applyFormat() {
    // The default format serves text set later, and setTextFormat changes the text already there,
    // so both are needed.
    _tf->defaultTextFormat = _txtFormat;
    _tf->setTextFormat(_txtFormat);
}

int KelText::textSize() const { return _txtFormat.size ? rt::numberToInt(*_txtFormat.size) : 0; }

void KelText::setTextSize(int size) {
    _txtFormat.size = limits::clampTextSize(size);
    applyFormat();
}

void KelText::setFont(const std::string& font) {
    _txtFormat.font = font;
    applyFormat();
}

void KelText::setAlign(const std::string& align) {
    _txtFormat.align = align;
    applyFormat();
}

void KelText::setColor(const std::string& colorText) {
    _colorText = colorText;
    // "#" is not accepted here, unlike in KelPicture and KelVector; the mask keeps the 24 colour
    // bits.
    _txtFormat.color = colorFromText(colorText, false) & 0xFFFFFF;
    applyFormat();
}

// Leaves _txtFormat as it is, so a base colour set earlier comes back with the next applyFormat.
void KelText::setTextColor(uint32_t color) { _tf->setTextColor(color & 0xFFFFFF); }

void KelText::setFieldWidth(double w) { _tf->setBoxSize(w, _tf->boxHeight()); }
void KelText::setFieldHeight(double h) { _tf->setBoxSize(_tf->boxWidth(), h); }

void KelText::setText(const std::string& text) {
    _txt = text;
    size_t tag = text.find("<a");
    if (tag != std::string::npos) {
        size_t gt = text.find('>', tag);
        // Searched from the start of the text, so a "</a>" standing before the tag fails the close
        // > gt test and the text is shown unchanged. That test also keeps the lengths in showLink
        // from going below zero.
        size_t close = text.find("</a>");
        // A tag that never closes is shown as it is: the service's mistake stays visible.
        if (gt != std::string::npos && close != std::string::npos && close > gt) {
            showLink(text, tag, gt, close);
            return;
        }
    }
    // The button is only taken off the display and kept for the next link.
    if (_btn) _btn->removeFromParent();
    _tf->defaultTextFormat = _txtFormat;
    _tf->setText(text);
    applyFormat();
}

void KelText::showLink(const std::string& text, size_t tag, size_t gt, size_t close) {
    // In "Read <a color=0xFF0000>this</a>!" tag is 5, gt 22 and close 27, which gives "Read ",
    // "this" and "!". The link's style then covers characters 5 up to, but not including, 9.
    std::string before = text.substr(0, tag);
    std::string link = text.substr(gt + 1, close - gt - 1);
    std::string after = text.substr(close + 4);

    rt::TextFormat style;
    style.size = _txtFormat.size;
    style.color = _txtFormat.color;
    style.underline = false;
    // Attributes are looked up by their first occurrence in the text. A colour is the eight
    // characters after "color=", as in 0xFF0000.
    if (size_t p = text.find("color="); p != std::string::npos)
        style.color = static_cast<uint32_t>(rt::Value(text.substr(p + 6, 8)).toInt()) & 0xFFFFFF;
    if (size_t p = text.find("underline="); p != std::string::npos)
        style.underline = p + 10 < text.size() && text[p + 10] == '1';
    if (size_t p = text.find("textSize="); p != std::string::npos) {
        size_t b = p + 9, e = b;
        while (e < text.size() && ((text[e] >= '0' && text[e] <= '9') || text[e] == '.')) ++e;
        // Without a digit or point after "textSize=" the base size stays.
        if (e > b) style.size = limits::clampTextSize(rt::textToNumber(text.substr(b, e - b)));
    }
    std::string script;
    bool hasScript = false;
    if (size_t p = text.find("onPress=["); p != std::string::npos) {
        hasScript = true;
        size_t b = p + 9, e = text.find(']', b);
        // The script ends at the first "]", so it cannot contain one; without any, it takes the
        // rest of the text.
        script = text.substr(b, e == std::string::npos ? std::string::npos : e - b);
    }

    _tf->defaultTextFormat = _txtFormat;
    _tf->setText(before + link + after);
    applyFormat();
    int begin = static_cast<int>(charCount(before));
    int len = static_cast<int>(charCount(link));
    // After applyFormat, which covers the whole field and would wipe out the link's style.
    if (len > 0) _tf->setTextFormat(style, begin, begin + len);

    // A link without a script keeps its style but takes no press.
    if (!hasScript || len == 0) {
        if (_btn) _btn->removeFromParent();
        return;
    }
    if (!_btn) _btn = KelButton::create();
    _btn->setText("");
    _btn->label()->setFieldWidth(2);
    _btn->label()->setFieldHeight(2);
    _btn->setOnPress(script);
    _btn->background()->setDefPic("BmpBgDark");
    auto first = _tf->getCharBoundaries(begin);
    auto last = _tf->getCharBoundaries(begin + len - 1);
    // Without boundaries for both end characters there is nothing to place the button on.
    if (!first || !last) {
        _btn->removeFromParent();
        return;
    }
    // Used when the link ends the text or its line; otherwise the button reaches to where the next
    // character starts, leaving no gap between them.
    double right = last->right();
    int nextIndex = begin + len;
    if (nextIndex < static_cast<int>(_tf->length())) {
        auto next = _tf->getCharBoundaries(nextIndex);
        // The next character only bounds the link when it stands on the same line.
        if (next && next->y == first->y && next->x >= first->x) right = next->x;
    }
    _btn->x = _tf->x + first->x;
    _btn->y = _tf->y + first->y;
    // Neither side goes below 1, and the height is that of the link's first character.
    double w = std::max(1.0, right - first->x), h = std::max(1.0, first->height);
    _btn->setWidth(w);
    _btn->setHeight(h);
    // The field below already draws the link, so the button is there only for the press.
    _btn->alpha = 0;
    addChild(_btn);
}

void KelText::dispose() {
    // setText may have taken the button off the display, so it is disposed of through the member
    // and not left to be found among the children.
    if (_btn) {
        _btn->dispose();
        _btn->removeFromParent();
        _btn.reset();
    }
    KelEf::dispose();
}

const rt::PropTable& KelText::properties() const {
    using T = KelText;
    using rt::ValueType;
    static const rt::PropTable table(
        &KelEf::properties(),
        {
            rt::PropTable::readWrite<T>("textSize", ValueType::Int, [](const T& o) { return int32_t(o.textSize()); },
                                        [](T& o, const rt::Value& v) { o.setTextSize(v.toInt()); }),
            rt::PropTable::readWrite<T>("font", ValueType::Text,
                                        [](const T& o) { return o._txtFormat.font.value_or("_sans"); },
                                        [](T& o, const rt::Value& v) { o.setFont(v.toText()); }),
            rt::PropTable::readWrite<T>("align", ValueType::Text,
                                        [](const T& o) { return o._txtFormat.align.value_or("left"); },
                                        [](T& o, const rt::Value& v) { o.setAlign(v.toText()); }),
            rt::PropTable::readWrite<T>("color", ValueType::Text, [](const T& o) { return o.color(); },
                                        [](T& o, const rt::Value& v) { o.setColor(v.toText()); }),
            rt::Prop{"text", ValueType::Text, nullptr,
                     [](rt::PropertyHost& h, const rt::Value& v) { static_cast<T&>(h).setText(v.toText()); }, nullptr},
            rt::PropTable::readWrite<T>("textColor", ValueType::Number,
                                        [](const T& o) { return double(o.textColor()); },
                                        [](T& o, const rt::Value& v) {
                                            o.setTextColor(static_cast<uint32_t>(v.toInt()));
                                        }),
            rt::PropTable::readWrite<T>("width", ValueType::Number, [](const T& o) { return o._tf->boxWidth(); },
                                        [](T& o, const rt::Value& v) { o.setFieldWidth(v.toNumber()); }),
            rt::PropTable::readWrite<T>("height", ValueType::Number, [](const T& o) { return o._tf->boxHeight(); },
                                        [](T& o, const rt::Value& v) { o.setFieldHeight(v.toNumber()); }),
            rt::Prop{"tf", ValueType::None, nullptr, nullptr,
                     [](rt::PropertyHost& h) -> std::shared_ptr<rt::DisplayObject> { return static_cast<T&>(h)._tf; }},
            rt::Prop{"btn", ValueType::None, nullptr, nullptr,
                     [](rt::PropertyHost& h) -> std::shared_ptr<rt::DisplayObject> { return static_cast<T&>(h)._btn; }},
        });
    return table;
}

}  // namespace privacy
