/*
 * Builds the app's single language table from embedded texts and controls when it may be created.
 * init() only keeps the two collaborators. The first INS() raises a flag and runs the constructor,
 * which fetches those collaborators back through guardedEnvironment(). The constructor registers
 * the rows, then chooses a language, then fills the reserve table, and this order matters because
 * the choice needs a filled list.
 */
#include "localization/LocKELVANTOR.h"

#include <stdexcept>

#include "localization/EmbeddedTables.h"
#include "runtime/Reset.h"

namespace localization {

namespace {

struct Environment {
    std::shared_ptr<LocChoiceStore> store;
    std::shared_ptr<LocPhoneLanguage> phoneLanguage;
};

std::unique_ptr<Environment>& environment() {
    static std::unique_ptr<Environment> env;
    return env;
}

std::unique_ptr<LocKELVANTOR>& slot() {
    static std::unique_ptr<LocKELVANTOR> ins;
    return ins;
}

// True only while INS() is constructing the table. The constructor has to be public for
// make_unique, so this flag is what turns other callers away.
bool& creating() {
    static bool flag = false;
    return flag;
}

// Checked before the base class exists, so a refused construction leaves no trace.
const Environment& guardedEnvironment() {
    if (!creating()) throw std::logic_error("Instantiate with init() first");
    // INS() checks that the environment exists before it raises the flag, so this dereference
    // needs no check of its own.
    return *environment();
}

// A suffix without a table throws out of the constructor. INS() then still has an empty slot, and
// its next call tries again from the start.
std::string_view tableFile(std::string_view suffix) {
    auto bytes = localization::embeddedServiceTable(suffix);
    if (!bytes) throw std::logic_error("LocKELVANTOR: no embedded table LocKELVANTOR_" + std::string(suffix));
    return *bytes;
}

// The file member is the suffix given to tableFile(), not a path. Short codes may repeat: "EN" and
// "AR" each stand in two rows.
struct Row {
    const char* file;
    const char* iconLabel;
    const char* shortCode;
    const char* longName;
};

// The order matters: the phone's language is searched from the last row up, and row 1 is both
// the default and the reserve table.
constexpr Row ROWS[] = {
    {"EN", "en_us", "EN", "english"},   {"UK", "en_uk", "EN", "english"},
    {"RU", "ru", "RU", "русский"},      {"FR", "fr", "FR", "français"},
    {"AR", "es_ar", "AR", "español"},   {"MX", "es_mx", "MX", "español"},
    {"BR", "br", "BR", "português"},    {"PT", "pt", "PT", "português"},
    {"NL", "nl", "NL", "nederlands"},   {"ZH", "zh", "ZH", "中文"},
    {"DE", "de", "DE", "deutsch"},      {"ES", "es", "ES", "español"},
    {"IT", "it", "IT", "italiano"},     {"JA", "ja", "JA", "日本語"},
    {"PL", "pl", "PL", "język polsk"},  {"SV", "sv", "SV", "svenska"},
    {"TR", "tr", "TR", "türkçe"},       {"KO", "ko", "KO", "한국어"},
    {"ARA", "ar", "AR", "العربية"},     {"MS", "ms", "MS", "bahasa Melayu"},
    {"TH", "th", "TH", "ไทย"},          {"DA", "da", "DA", "dansk"},
    {"FI", "fi", "FI", "suomi"},        {"HU", "hu", "HU", "magyar"},
    {"NB", "nb", "NB", "norsk bokmål"}, {"HI", "hi", "HI", "हिन्दी, हिंदी"},
    {"CS", "cs", "CS", "čeština"},
};

}  // namespace

LocKELVANTOR::LocKELVANTOR()
    : LocalizationKel(guardedEnvironment().store, guardedEnvironment().phoneLanguage) {
    for (const Row& row : ROWS) addLanguage(tableFile(row.file), row.iconLabel, row.shortCode, row.longName);
    loadCookiesOrUseOSlangOrSetDefault();
    // Set after the choice, so a key missing in the chosen language falls back to American English.
    reserveDictionary(tableFile(ROWS[0].file));
}

void LocKELVANTOR::init(std::shared_ptr<LocChoiceStore> store,
                        std::shared_ptr<LocPhoneLanguage> phoneLanguage) {
    if (!store || !phoneLanguage)
        throw std::logic_error("LocKELVANTOR.init needs a store and the phone's language");
    rt::onReset("localization", &LocKELVANTOR::reset);
    // A table that already exists keeps the collaborators it was built with; these reach only a
    // table made later.
    environment() = std::make_unique<Environment>(Environment{std::move(store), std::move(phoneLanguage)});
}

bool LocKELVANTOR::initialized() {
    return environment() != nullptr;
}

LocKELVANTOR& LocKELVANTOR::INS() {
    auto& ins = slot();
    if (ins) return *ins;
    if (!environment()) throw std::logic_error("Call init method first");
    // Lowered again on both the normal and the throwing path, so a failed attempt does not leave
    // the constructor open.
    creating() = true;
    try {
        ins = std::make_unique<LocKELVANTOR>();
    } catch (...) {
        creating() = false;
        throw;
    }
    creating() = false;
    return *ins;
}

// References taken from INS() dangle after this, and INS() throws until init() is called again.
void LocKELVANTOR::reset() {
    slot().reset();
    environment().reset();
    rt::TextEngine::setCurrentLanguage("");
}

}  // namespace localization
