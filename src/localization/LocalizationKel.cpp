#include "localization/LocalizationKel.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "localization/TextCase.h"
#include "runtime/Log.h"

namespace localization {

namespace {

// Fitting never goes below this size: a box too small for any text must not end with a size the
// text engine cannot draw.
constexpr double MIN_FONT_SIZE = 1;
constexpr int MAX_FIT_STEPS = 100;

// Horizontal over vertical scale of the field on screen, through all its parents.
double screenRatio(const rt::DisplayObject& object) {
    const rt::Matrix m = object.concatenatedMatrix();
    const double sx = std::hypot(m.a, m.b);
    const double sy = std::hypot(m.c, m.d);
    return sy > 0 ? sx / sy : 1;
}

int clampLines(int maxLines) {
    return std::clamp(maxLines, 1, 999);
}

int wholeSize(const rt::TextFormat& format) {
    return static_cast<int>(format.size.value_or(12));
}

}  // namespace

LocalizationKel::LocalizationKel(std::shared_ptr<LocChoiceStore> store,
                                 std::shared_ptr<LocPhoneLanguage> phoneLanguage)
    : _store(std::move(store)), _phoneLanguage(std::move(phoneLanguage)) {
    if (!_store || !_phoneLanguage)
        throw std::logic_error("LocalizationKel needs a store for its choice and the phone's language");
    rt::log("[LocalizationKel v1.73]");
    _langSizeAdditive = {{"SV", -2}, {"FR", -1}, {"PL", -1}};
}

void LocalizationKel::addLanguage(std::string_view fileBytes, std::string iconLabel, std::string shortCode,
                                  std::string longName) {
    _arrLang.push_back(LocLanguage{textFromFileBytes(fileBytes), std::move(iconLabel), std::move(shortCode),
                                   std::move(longName)});
}

int LocalizationKel::sizeAdditive(const std::string& shortCode) const {
    auto it = _langSizeAdditive.find(shortCode);
    return it == _langSizeAdditive.end() ? 0 : it->second;
}

void LocalizationKel::loadCookiesOrUseOSlangOrSetDefault() {
    if (_arrLang.empty()) throw std::logic_error("LocalizationKel: no language registered");
    std::string code = _store->read();
    if (code.empty()) code = _phoneLanguage->languageCode();
    std::u32string chars = rt::utf8ToU32(code);
    if (chars.size() > 2) chars.resize(2);
    code = localization::toUpperCase(rt::u32ToUtf8(chars));

    size_t chosen = 0;
    if (!code.empty()) {
        // From the last to the first: "EN" finds British English, "AR" Arabic.
        for (size_t i = _arrLang.size(); i-- > 0;) {
            if (_arrLang[i].shortCode == code) {
                chosen = i;
                break;
            }
        }
    }
    changeLanguage(chosen);
}

void LocalizationKel::changeLanguage(size_t index) {
    _langNow = index;
    const LocLanguage& lang = _arrLang[index];
    _store->write(lang.shortCode);
    _store->flush();
    parseAndFillDic(lang.strFile);
    redrawTextFieldsText();
    if (changeLangEvent) changeLangEvent();
}

template <class P>
LocalizationKel::Registered<P>* LocalizationKel::find(std::vector<Registered<P>>& list,
                                                      const rt::TextField* field) {
    for (auto& r : list) {
        auto f = r.field.lock();
        if (f && f.get() == field) return &r;
    }
    return nullptr;
}

void LocalizationKel::locText(const rt::TextFieldPtr& field, const std::string& key, int maxLines,
                              bool remember, const std::string& caseMode, bool recentre) {
    if (!field || !_langNow) return;
    int startSize = wholeSize(field->getTextFormat()) + 1;

    auto* entry = find(_redrawList, field.get());
    if (!entry) {
        _redrawList.push_back({field, std::nullopt});
        entry = &_redrawList.back();
    } else {
        remember = false;
    }

    KeyParams p{key, 0, maxLines, caseMode, startSize, recentre};
    if (remember) {
        p.middle = static_cast<int>(field->y + field->height() / 2);
        p.maxLines = clampLines(maxLines);
        entry->params = p;
    } else if (entry->params) {
        // A field keeps what it was first filled with, the key included.
        p = *entry->params;
    }

    auto found = getTxt(p.key);
    std::string text = found && !found->empty() ? *found : "!!!" + p.key + "!!!";
    text = localization::applyCaseMode(text, p.caseMode);

    writeInArea(field, text, p.maxLines, p.startSize, false, false, true);

    if (p.recentre) field->y = -2 + p.middle - field->textHeight() * screenRatio(*field) / 2;
}

void LocalizationKel::lcTxt(const rt::TextFieldPtr& field, const std::string& key, int maxLines,
                            const std::string& caseMode) {
    locText(field, key, maxLines, true, caseMode, true);
}

void LocalizationKel::writeInArea(const rt::TextFieldPtr& field, const std::string& text, int maxLines,
                                  int startSize, bool recentre, bool remember, bool skipRegistration) {
    if (!field || !_langNow) return;
    rt::TextFormat format = field->getTextFormat();
    format.bold = true;
    const int boxW = static_cast<int>(field->boxWidth());
    const int boxH = static_cast<int>(field->boxHeight());
    double middle = field->y + field->height() / 2;

    auto* area = find(_redrawListAreas, field.get());
    if (!area && !skipRegistration) {
        _redrawListAreas.push_back({field, std::nullopt});
        area = &_redrawListAreas.back();
    } else {
        remember = false;
    }

    int start = startSize == -1 ? wholeSize(format) + 1 : startSize + 1;
    const int keptStart = start;
    if (!remember && area && area->params) {
        middle = area->params->middle;
        maxLines = area->params->maxLines;
        start = area->params->startSize;
        recentre = area->params->recentre;
    }
    if (start < 0) start = 30;

    const double ratio = screenRatio(*field);
    const long percent = std::lround(ratio * 100);
    _dSclX = percent == 75 || percent == 80 ? 1.1 : 1;

    // A limit below one line could never be met and would only shrink the text to nothing.
    const int limit = clampLines(maxLines);
    int lines = 10000;
    int steps = 0;
    double size = start;
    while (lines > limit || field->textHeight() + 5 > boxH || field->textWidth() * _dSclX + 5 > boxW) {
        field->setText(text);
        if (++steps > MAX_FIT_STEPS) break;
        if (size - 1 < MIN_FONT_SIZE) break;
        size -= 1;
        format.size = size;
        field->setTextFormat(format);
        lines = claclLen(*field, format, limit);
    }

    const std::string fitted = field->text();
    const int additive = sizeAdditive(_arrLang[*_langNow].shortCode);
    format.size = std::max(MIN_FONT_SIZE, size + additive);
    field->setTextFormat(format);

    if (remember) area->params = AreaParams{fitted, middle, clampLines(maxLines), keptStart, recentre};

    if (recentre) field->y = -2 + middle - field->textHeight() * ratio / 2;
}

int LocalizationKel::claclLen(rt::TextField& field, const rt::TextFormat& format, int limit) {
    const std::u32string text = field.chars();
    // The box is measured empty: a field that sizes itself to its text must not measure itself.
    field.setText("");
    const int boxW = static_cast<int>(field.boxWidth());
    field.setText(rt::u32ToUtf8(text));
    field.setTextFormat(format);
    auto measured = [&] { return static_cast<int>(field.textWidth() * _dSclX) + WIDTH_MARGIN; };
    if (measured() <= boxW) return 1;
    // The whole text overflows, so its last character makes at least one break. Past the limit the
    // caller shrinks and starts again from its own text, whatever the count and the field hold.
    if (limit <= 1) return 2;

    int count = 1;
    std::u32string acc;
    acc.reserve(text.size());
    for (char32_t c : text) {
        acc += c;
        field.setText(rt::u32ToUtf8(acc));
        field.setTextFormat(format);
        if (measured() <= boxW) continue;
        const size_t space = acc.rfind(U' ');
        if (space != std::u32string::npos) {
            acc[space] = U'\r';
            count += 1;
        } else {
            // A word longer than the line: it can only fit at a smaller size.
            acc.back() = U'\r';
            count += 1 + 1000;
        }
        if (count > limit) return count;
    }
    // A break made for the last character is shown too, or a text that just needs its last line
    // would be shrunk instead. A break without a space leaves the count too high to be kept.
    if (acc != field.chars()) {
        field.setText(rt::u32ToUtf8(acc));
        field.setTextFormat(format);
    }
    return count;
}

void LocalizationKel::redrawTextFieldsText() {
    for (size_t i = _redrawList.size(); i-- > 0;) {
        auto field = _redrawList[i].field.lock();
        if (!field) {
            _redrawList.erase(_redrawList.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        // A field registered without parameters has no key to be filled with.
        if (!_redrawList[i].params) continue;
        const std::string key = _redrawList[i].params->key;
        locText(field, key, 3, false);
    }
    redrawAreas();
}

void LocalizationKel::redrawAreas() {
    for (size_t i = _redrawListAreas.size(); i-- > 0;) {
        auto field = _redrawListAreas[i].field.lock();
        if (!field) {
            _redrawListAreas.erase(_redrawListAreas.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        writeInArea(field, field->text(), 0, -1);
    }
}

void LocalizationKel::removeTextFieldFromRedrawList(const rt::TextFieldPtr& field) {
    std::erase_if(_redrawListAreas, [&](const Registered<AreaParams>& r) {
        auto f = r.field.lock();
        return !f || f == field;
    });
}

void LocalizationKel::mcToBtn(const rt::MovieClipPtr& clip) {
    if (!clip) return;
    std::erase_if(_buttons, [](const std::weak_ptr<rt::MovieClip>& b) { return b.expired(); });
    for (const auto& b : _buttons)
        if (b.lock() == clip) return;
    _buttons.push_back(clip);

    clip->stop();
    clip->buttonMode = true;
    clip->useHandCursor = true;
    clip->mouseChildren = false;
    std::weak_ptr<rt::MovieClip> weak = clip;
    clip->addEventListener(rt::MouseEvent::MOUSE_OVER, [weak](rt::Event&) {
        if (auto c = weak.lock()) c->gotoAndStop(2);
    });
    clip->addEventListener(rt::MouseEvent::MOUSE_OUT, [weak](rt::Event&) {
        if (auto c = weak.lock()) c->gotoAndStop(1);
    });
}

}  // namespace localization
