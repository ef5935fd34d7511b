/*
 * Picks one of the registered languages and keeps text fields filled and fitted in it. A change of
 * language stores the choice, parses that table into the inherited dictionary and then refills the
 * fields. locText() looks up a key and hands the text to writeInArea(), which does the fitting.
 * Two lists hold the fields weakly, together with the parameters of their first call, and redraws
 * drop the entries of destroyed fields. Languages must be added before the choice is made, and
 * filling does nothing until then.
 */
#include "localization/LocalizationKel.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <stdexcept>

#include "localization/TextCase.h"
#include "localization/TextFit.h"
#include "runtime/Log.h"

namespace localization {

namespace {

// Keeps a remembered line limit within 1 to 999, so a stored 0 becomes 1.
int clampLines(int maxLines) {
    return std::clamp(maxLines, 1, 999);
}

// Cuts fractions off, so 13.9 gives 13; a format without a size counts as 12.
int wholeSize(const rt::TextFormat& format) {
    return static_cast<int>(format.size.value_or(12));
}

}  // namespace

std::string textLanguageOf(const LocLanguage& language) {
    const std::string& label = language.iconLabel;
    // The tables' own labels that are no language tags: "br" is Brazil, "en_uk" Britain, and the
    // Chinese table is written in simplified characters.
    if (label == "br") return "pt-BR";
    if (label == "zh") return "zh-Hans";
    const size_t cut = label.find('_');
    if (cut == std::string::npos) return label;
    // "es_ar" becomes "es-AR" and "en_uk" becomes "en-GB"; a label without an underscore, such as
    // "ja", has already been returned unchanged.
    std::string region = localization::toUpperCase(label.substr(cut + 1));
    if (region == "UK") region = "GB";
    return label.substr(0, cut) + "-" + region;
}

LocalizationKel::LocalizationKel(std::shared_ptr<LocChoiceStore> store,
                                 std::shared_ptr<LocPhoneLanguage> phoneLanguage)
    : _store(std::move(store)), _phoneLanguage(std::move(phoneLanguage)) {
    // Tests the members, because the parameters are empty after the moves above.
    if (!_store || !_phoneLanguage)
        throw std::logic_error("LocalizationKel needs a store for its choice and the phone's language");
    rt::log("[LocalizationKel v1.73]");
    // Keyed by short code, so tables that share a code share the offset; codes not listed get 0.
    _langSizeAdditive = {{"SV", -2}, {"FR", -1}, {"PL", -1}};
}

void LocalizationKel::addLanguage(std::string_view fileBytes, std::string iconLabel, std::string shortCode,
                                  std::string longName) {
    // Appending may move the elements, so a pointer from langNow() does not survive it. Indexes
    // do, as languages are only ever appended.
    _arrLang.push_back(LocLanguage{textFromFileBytes(fileBytes), std::move(iconLabel), std::move(shortCode),
                                   std::move(longName)});
}

int LocalizationKel::sizeAdditive(const std::string& shortCode) const {
    auto it = _langSizeAdditive.find(shortCode);
    return it == _langSizeAdditive.end() ? 0 : it->second;
}

namespace {

struct Tag {
    std::string language, script, region;
};

// "es_AR", "pt-BR", "zh-Hant-TW", "sr_RS@latin", "es_ES.UTF-8": language in lower case, script
// in title case, region in upper case ("UK" read as "GB").
Tag parseTag(std::string_view text) {
    // Drops an encoding or modifier first: "es_ES.UTF-8" is read as "es_ES".
    text = text.substr(0, text.find_first_of(".@"));
    Tag t;
    size_t start = 0;
    for (int part = 0; start <= text.size(); ++part) {
        size_t end = text.find_first_of("-_", start);
        std::string p(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        for (auto& c : p) c = char(std::tolower(static_cast<unsigned char>(c)));
        if (part == 0) {
            // The first part is the language. After it, four letters count as a script only before
            // any region, and two or three characters as the region, so "zh-Hant-TW" gives zh,
            // Hant, TW and "es-419" gives region 419.
            t.language = p;
        } else if (p.size() == 4 && t.script.empty() && t.region.empty()) {
            t.script = p;
            t.script[0] = char(std::toupper(static_cast<unsigned char>(t.script[0])));
        } else if ((p.size() == 2 || p.size() == 3) && t.region.empty()) {
            for (auto& c : p) c = char(std::toupper(static_cast<unsigned char>(c)));
            t.region = p == "UK" ? "GB" : p;
        }
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    // Norwegian goes by three names; its table is the Bokmål one.
    if (t.language == "no" || t.language == "nn" || t.language == "nob" || t.language == "nno" || t.language == "nor")
        t.language = "nb";
    return t;
}

std::string upperAscii(std::string s) {
    for (auto& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

std::optional<size_t> LocalizationKel::languageForTag(std::string_view tag) const {
    const Tag want = parseTag(tag);
    if (want.language.empty()) return std::nullopt;
    // Only the tables of the same language; a language without a table gets none, whatever its
    // letters ("fil" is no Finnish, "br" no Brazilian).
    std::vector<size_t> same;
    // Labels pass through textLanguageOf() and the same parser as the phone's tag, so the table
    // labelled "br" is compared as Portuguese of region BR.
    for (size_t i = 0; i < _arrLang.size(); ++i)
        if (parseTag(textLanguageOf(_arrLang[i])).language == want.language) same.push_back(i);
    if (same.empty()) return std::nullopt;
    // A short code that another language's table has too would read back as that one's.
    auto ownCode = [&](size_t i) {
        for (size_t k = 0; k < _arrLang.size(); ++k)
            if (_arrLang[k].shortCode == _arrLang[i].shortCode &&
                parseTag(textLanguageOf(_arrLang[k])).language != want.language)
                return false;
        return true;
    };
    for (auto it = same.rbegin(); it != same.rend(); ++it) {
        const Tag has = parseTag(textLanguageOf(_arrLang[*it]));
        bool region = !want.region.empty() && has.region == want.region;
        bool script = !want.script.empty() && has.script == want.script;
        if ((region || script) && ownCode(*it)) return *it;
    }
    // The two-letter rule among the language's own tables, the last first.
    const std::string code = upperAscii(want.language.substr(0, 2));
    // With both English tables registered, "en-US" has already matched by region, while "en-AU"
    // gets here and takes the later one, British English.
    for (auto it = same.rbegin(); it != same.rend(); ++it)
        if (_arrLang[*it].shortCode == code) return *it;
    return same.back();
}

void LocalizationKel::loadCookiesOrUseOSlangOrSetDefault() {
    if (_arrLang.empty()) throw std::logic_error("LocalizationKel: no language registered");
    // Worked out even when a choice is stored, because it also settles which of several tables
    // sharing a code is meant.
    const std::optional<size_t> phone = languageForTag(_phoneLanguage->languageCode());
    std::string code = _store->read();
    size_t chosen = 0;
    if (code.empty()) {
        chosen = phone.value_or(0);
    } else {
        std::u32string chars = rt::utf8ToU32(code);
        // Cut by code points, not bytes, so no character is split; a stored "en_us" is read as
        // "EN".
        if (chars.size() > 2) chars.resize(2);
        code = localization::toUpperCase(rt::u32ToUtf8(chars));
        // With "EN" stored and a phone set to "en-US", this keeps American English, where the
        // search from the end would stop at British English.
        if (phone && _arrLang[*phone].shortCode == code) {
            // Of the tables that share the stored code, the one the phone's language picks.
            chosen = *phone;
        } else {
            // From the last to the first: "EN" finds British English, "AR" Arabic.
            for (size_t i = _arrLang.size(); i-- > 0;) {
                // A code that no table has leaves chosen at 0, the first language.
                if (_arrLang[i].shortCode == code) {
                    chosen = i;
                    break;
                }
            }
        }
    }
    changeLanguage(chosen);
}

void LocalizationKel::changeLanguage(size_t index) {
    // Set before the redraw, since locText() and writeInArea() return at once without a current
    // language and take the size offset from it.
    _langNow = index;
    const LocLanguage& lang = _arrLang[index];
    // Written also when the choice came from the phone or the default, so the next run finds it as
    // a stored choice.
    _store->write(lang.shortCode);
    _store->flush();
    parseAndFillDic(lang.strFile);
    // Before the fields are filled again, so they are measured in the forms they are drawn in.
    rt::TextEngine::setCurrentLanguage(textLanguageOf(lang));
    redrawTextFieldsText();
    // Runs last, so a listener finds the new table parsed and the registered fields already
    // refilled.
    if (changeLangEvent) changeLangEvent();
}

template <class P>
LocalizationKel::Registered<P>* LocalizationKel::find(std::vector<Registered<P>>& list,
                                                      const rt::TextField* field) {
    for (auto& r : list) {
        // Comparing through lock() keeps a dead entry from matching a new field that happens to
        // get the same address. The result points into the list and holds only until the list
        // changes.
        auto f = r.field.lock();
        if (f && f.get() == field) return &r;
    }
    return nullptr;
}

void LocalizationKel::locText(const rt::TextFieldPtr& field, const std::string& key, int maxLines,
                              bool remember, const std::string& caseMode, bool recentre) {
    if (!field || !_langNow) return;
    // Matters only when the call's own parameters are used. A remembered field starts from its
    // stored size, so shrinking for a long text in one language does not carry over to the next.
    int startSize = wholeSize(field->getTextFormat()) + 1;

    auto* entry = find(_redrawList, field.get());
    if (!entry) {
        _redrawList.push_back({field, std::nullopt});
        entry = &_redrawList.back();
    } else {
        // The first call decides: a field first filled with remember off has an entry without
        // parameters, and later calls do not add them.
        remember = false;
    }

    // Without stored parameters the field centres on its own middle, not on its parent's top.
    KeyParams p{key, static_cast<int>(field->y + field->height() / 2), maxLines, caseMode, startSize, recentre};
    if (remember) {
        p.maxLines = clampLines(maxLines);
        entry->params = p;
    } else if (entry->params) {
        // A field keeps what it was first filled with, the key included.
        p = *entry->params;
    }

    auto found = getTxt(p.key);
    // A missing or empty text shows its key on screen, as in "!!!IDS_TR_NEW!!!".
    std::string text = found && !found->empty() ? *found : "!!!" + p.key + "!!!";
    text = localization::applyCaseMode(text, p.caseMode, textLanguageOf(_arrLang[*_langNow]));

    // Keeps a key-filled field off the area list, where it would be fitted a second time on each
    // redraw. Re-centring is off because the next step does it from the stored middle.
    writeInArea(field, text, p.maxLines, p.startSize, false, false, true);

    // With a middle of 100, a text height of 40 and a ratio of 1, y becomes -2 + 100 - 20 = 78.
    if (p.recentre) field->y = -2 + p.middle - field->textHeight() * designScaleRatio(*field) / 2;
}

void LocalizationKel::lcTxt(const rt::TextFieldPtr& field, const std::string& key, int maxLines,
                            const std::string& caseMode) {
    locText(field, key, maxLines, true, caseMode, true);
}

void LocalizationKel::writeInArea(const rt::TextFieldPtr& field, const std::string& text, int maxLines,
                                  int startSize, bool recentre, bool remember, bool skipRegistration) {
    if (!field || !_langNow) return;
    auto* area = find(_redrawListAreas, field.get());
    if (!area && !skipRegistration) {
        _redrawListAreas.push_back({field, std::nullopt});
        area = &_redrawListAreas.back();
    } else {
        // From here on remember is true only for an entry just added, so the last step can use
        // area without a null check.
        remember = false;
    }

    FitOptions options;
    options.maxLines = maxLines;
    // A start size of -1 means the field's present size.
    options.startSize = startSize == -1 ? wholeSize(field->getTextFormat()) : startSize;
    options.recentre = recentre;
    options.middle = field->y + field->height() / 2;
    const int keptStart = options.startSize;
    // Stored values replace the caller's, which is why redrawAreas() can pass 0 and -1. An entry
    // without parameters uses the arguments of the call.
    if (!remember && area && area->params) {
        options.middle = area->params->middle;
        options.maxLines = area->params->maxLines;
        options.startSize = area->params->startSize;
        options.recentre = area->params->recentre;
    }
    // Read afresh on each call and not stored, so the offset follows the current language.
    options.sizeAdditive = sizeAdditive(_arrLang[*_langNow].shortCode);
    options.widthMargin = WIDTH_MARGIN;

    const FitResult fit = localization::writeInArea(*field, text, options);
    _dSclX = fit.widthFactor;

    if (remember) area->params = AreaParams{fit.text, fit.middle, clampLines(maxLines), keptStart, recentre};
}

void LocalizationKel::redrawTextFieldsText() {
    // Runs backwards so that erasing an entry does not shift the ones still to be visited.
    for (size_t i = _redrawList.size(); i-- > 0;) {
        auto field = _redrawList[i].field.lock();
        if (!field) {
            _redrawList.erase(_redrawList.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        // A field registered without parameters has no key to be filled with.
        if (!_redrawList[i].params) continue;
        const std::string key = _redrawList[i].params->key;
        // The 3 has no effect: the entry has parameters, and locText() takes the line limit from
        // them.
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
        // Fits the text the field shows now. These fields have no key, so a change of language
        // refits them but does not translate them.
        writeInArea(field, field->text(), 0, -1);
    }
}

void LocalizationKel::refitWhenTheScreenChanges(const rt::Stage& stage) {
    const rt::Matrix m = stage.screenMatrix();
    // The lengths of the two transformed axes, which a rotation does not change. Scaling both axes
    // from 1 to 2 keeps the shape at 1 and causes no refit; stretching only x to 2 makes it 2.
    const double sx = std::hypot(m.a, m.b), sy = std::hypot(m.c, m.d);
    const double shape = sy > 0 ? sx / sy : 1;
    // 0 means no shape has been seen yet, so the first call only records one.
    if (_screenShape == 0) _screenShape = shape;
    if (shape == _screenShape) return;
    _screenShape = shape;
    redrawTextFieldsText();
}

// Also sweeps out entries of destroyed fields. The list of key-filled fields is untouched, so a
// field filled by locText() is still refilled on a change of language.
void LocalizationKel::removeTextFieldFromRedrawList(const rt::TextFieldPtr& field) {
    std::erase_if(_redrawListAreas, [&](const Registered<AreaParams>& r) {
        auto f = r.field.lock();
        return !f || f == field;
    });
}

void LocalizationKel::mcToBtn(const rt::MovieClipPtr& clip) {
    if (!clip) return;
    // Clears out destroyed clips so the list does not keep growing; the search after it stops a
    // second pair of listeners on the same clip.
    std::erase_if(_buttons, [](const std::weak_ptr<rt::MovieClip>& b) { return b.expired(); });
    for (const auto& b : _buttons)
        if (b.lock() == clip) return;
    _buttons.push_back(clip);

    clip->stop();
    clip->buttonMode = true;
    clip->useHandCursor = true;
    clip->mouseChildren = false;
    // The listeners belong to the clip itself, so capturing a strong pointer would make the clip
    // keep itself alive.
    std::weak_ptr<rt::MovieClip> weak = clip;
    clip->addEventListener(rt::MouseEvent::MOUSE_OVER, [weak](rt::Event&) {
        if (auto c = weak.lock()) c->gotoAndStop(2);
    });
    clip->addEventListener(rt::MouseEvent::MOUSE_OUT, [weak](rt::Event&) {
        if (auto c = weak.lock()) c->gotoAndStop(1);
    });
}

}  // namespace localization
