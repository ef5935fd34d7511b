#pragma once
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "localization/LocLanguage.h"
#include "localization/LocPlatform.h"
#include "localization/LocalizationDictionary.h"
#include "runtime/MovieClip.h"
#include "runtime/TextField.h"

namespace localization {

// The language layer over one string table: a list of languages, the choice among them (stored,
// else the phone's, else the first), and the writing of texts into fields, shrunk until they fit
// and re-centred on the middle the field had when first filled. Every filled field is remembered
// so that a change of language fills it again.
class LocalizationKel : public LocalizationDictionary {
  public:
    static constexpr const char* CASE_UP = "caseUp";
    static constexpr const char* CASE_LOW = "caseLow";
    static constexpr const char* CASE_NO = "caseNo";
    static constexpr const char* CASE_UP_FIRST_ALL = "caseUpFirstAll";
    static constexpr const char* CASE_UP_FIRST = "caseUpFirst";

    // Margin added to measured widths when counting lines.
    static constexpr int WIDTH_MARGIN = 0;

    // Chooses the language and changes to it: the stored choice (a short code, searched from the
    // last language to the first; where tables share it, the one the phone's language picks),
    // else the phone's language (languageForTag), else the first language. Parses the language's
    // table again and fills every registered field again.
    void loadCookiesOrUseOSlangOrSetDefault();
    // The table for a language tag of the phone ("es_AR", "pt-BR", "nb_NO", "fil"): among the
    // tables of that language only, the one of its region or script (unless its short code is
    // also another language's), else the one whose short code is the language's two letters,
    // else the last; none for a language without a table.
    std::optional<size_t> languageForTag(std::string_view tag) const;

    // Fills a field with the text of a key, case-changed and fitted in at most maxLines lines.
    // The first call for a field stores its parameters; later calls (and redraws) use those.
    void locText(const rt::TextFieldPtr& field, const std::string& key, int maxLines = 3,
                 bool remember = true, const std::string& caseMode = CASE_NO, bool recentre = true);
    // locText remembering and re-centring.
    void lcTxt(const rt::TextFieldPtr& field, const std::string& key, int maxLines = 3,
               const std::string& caseMode = CASE_NO);
    // Fits a given text into a field with the shared fitting of TextFit.h, plus the current
    // language's size offset. The first call for a field registers it (unless skipRegistration)
    // and stores its middle, line limit, start size and re-centring; later calls and refits after
    // a change of language use those stored values. Does nothing before a language is chosen.
    void writeInArea(const rt::TextFieldPtr& field, const std::string& text, int maxLines = 1,
                     int startSize = -1, bool recentre = true, bool remember = true,
                     bool skipRegistration = false);

    // Fills every field filled by key again, then refits every fitted field.
    void redrawTextFieldsText();
    void redrawAreas();
    // Fits every field again when the shape of the screen the stage is shown on has changed since
    // the last call (a window resized, a phone's screen turned): the width correction depends on
    // it. Cheap when nothing changed, so views call it every tick they are shown.
    void refitWhenTheScreenChanges(const rt::Stage& stage);
    // Takes a field off the list of fitted fields.
    void removeTextFieldFromRedrawList(const rt::TextFieldPtr& field);

    // A two-frame clip as a button: hand cursor, children out of the pointer's way, frame 2 while
    // the pointer is over it, frame 1 otherwise. A clip already treated is left alone.
    void mcToBtn(const rt::MovieClipPtr& clip);

    // Called after every change of language.
    std::function<void()> changeLangEvent;

    // The current language; none before the first choice.
    const LocLanguage* langNow() const { return _langNow ? &_arrLang[*_langNow] : nullptr; }
    const std::vector<LocLanguage>& languages() const { return _arrLang; }
    // Width correction of the last fitting: 1.1 on distorted displays, else 1.
    double distortionFactor() const { return _dSclX; }
    // Font size added after fitting for a language's short code.
    int sizeAdditive(const std::string& shortCode) const;

    size_t redrawListSize() const { return _redrawList.size(); }
    size_t redrawListAreasSize() const { return _redrawListAreas.size(); }

  protected:
    LocalizationKel(std::shared_ptr<LocChoiceStore> store, std::shared_ptr<LocPhoneLanguage> phoneLanguage);

    // Appends a language; the file's bytes are read whole as UTF-8 text.
    void addLanguage(std::string_view fileBytes, std::string iconLabel, std::string shortCode,
                     std::string longName);

  private:
    struct KeyParams {
        std::string key;
        int middle;
        int maxLines;
        std::string caseMode;
        int startSize;
        bool recentre;
    };
    struct AreaParams {
        std::string text;
        double middle;
        int maxLines;
        int startSize;
        bool recentre;
    };
    template <class P>
    struct Registered {
        std::weak_ptr<rt::TextField> field;
        std::optional<P> params;
    };

    void changeLanguage(size_t index);
    template <class P>
    static Registered<P>* find(std::vector<Registered<P>>& list, const rt::TextField* field);

    std::shared_ptr<LocChoiceStore> _store;
    std::shared_ptr<LocPhoneLanguage> _phoneLanguage;
    std::vector<LocLanguage> _arrLang;
    std::optional<size_t> _langNow;
    std::vector<Registered<KeyParams>> _redrawList;
    std::vector<Registered<AreaParams>> _redrawListAreas;
    std::vector<std::weak_ptr<rt::MovieClip>> _buttons;
    double _dSclX = 1;
    double _screenShape = 0;  // the stage's horizontal over vertical stretch at the last refit check
    std::map<std::string, int> _langSizeAdditive;
};

// The BCP 47 tag of a language of the tables ("ja", "pt-BR", "en-GB", "zh-Hans"), for the text
// engine's choice of glyph forms.
std::string textLanguageOf(const LocLanguage& language);

}  // namespace localization
