/*
 * Changes the case of UTF-8 text one code point at a time. The text is decoded to UTF-32, each
 * character that changes meets its language's exceptions before the common mapping, and the result
 * is encoded again. The language tag is reduced to a rule set once per call, so the loops compare
 * an enum and not strings. No state is kept between calls.
 */
#include "localization/TextCase.h"

#include <algorithm>
#include <iterator>

#include "runtime/TextField.h"

namespace localization {

namespace {

// Rows must stand in ascending order of `from`, because mapChar finds them by binary search; a row
// out of order could be missed and its character left unchanged.
struct CasePair {
    char32_t from, to;
};

#include "localization/CaseTable.inc"

template <size_t N>
char32_t mapChar(const CasePair (&table)[N], char32_t c) {
    if (c < 0x80) return c;  // callers handle ASCII themselves
    const auto* it = std::lower_bound(std::begin(table), std::end(table), c,
                                      [](const CasePair& p, char32_t v) { return p.from < v; });
    // lower_bound stops at the first row not below c, so the match must still be confirmed; a
    // character without a row maps to itself.
    return it != std::end(table) && it->from == c ? it->to : c;
}

char32_t upper(char32_t c) {
    if (c >= U'a' && c <= U'z') return c - 0x20;
    return mapChar(UPPER_PAIRS, c);
}

char32_t lower(char32_t c) {
    if (c >= U'A' && c <= U'Z') return c + 0x20;
    return mapChar(LOWER_PAIRS, c);
}

enum class Rules { Common, Turkic, Dutch, German };

Rules rulesOf(std::string_view language) {
    // Only the part before the first "-" or "_" counts, in lower case: "TR-cy" becomes "tr" and
    // gives Turkic.
    std::string primary;
    for (char c : language.substr(0, language.find_first_of("-_")))
        primary += char(c >= 'A' && c <= 'Z' ? c + 0x20 : c);
    if (primary == "tr" || primary == "az") return Rules::Turkic;
    if (primary == "nl") return Rules::Dutch;
    if (primary == "de") return Rules::German;
    return Rules::Common;
}

constexpr char32_t DOTTED_CAPITAL_I = 0x130, DOTLESS_SMALL_I = 0x131, SHARP_S = 0xDF;

// Upper case of one character, appended: German writes a capital "ß" as "SS".
void appendUpper(std::u32string& out, char32_t c, Rules rules) {
    if (rules == Rules::Turkic && c == U'i') out += DOTTED_CAPITAL_I;
    else if (rules == Rules::German && c == SHARP_S) out += U"SS";
    else out += upper(c);
}

char32_t lowerOne(char32_t c, Rules rules) {
    if (rules == Rules::Turkic) {
        if (c == U'I') return DOTLESS_SMALL_I;
        if (c == DOTTED_CAPITAL_I) return U'i';
    }
    return lower(c);
}

// The capital of the word beginning at `at`, appended; how many characters it took: a Dutch
// "ij" is one letter, "IJ".
size_t appendWordCapital(const std::u32string& s, size_t at, std::u32string& out, Rules rules) {
    appendUpper(out, s[at], rules);
    if (rules == Rules::Dutch && (s[at] == U'i' || s[at] == U'I') && at + 1 < s.size() &&
        (s[at + 1] == U'j' || s[at + 1] == U'J')) {
        out += U'J';
        return 2;
    }
    return 1;
}

}  // namespace

std::string toUpperCase(std::string_view utf8, std::string_view language) {
    const Rules rules = rulesOf(language);
    std::u32string out;
    for (char32_t c : rt::utf8ToU32(utf8)) appendUpper(out, c, rules);
    return rt::u32ToUtf8(out);
}

std::string toLowerCase(std::string_view utf8, std::string_view language) {
    const Rules rules = rulesOf(language);
    std::u32string s = rt::utf8ToU32(utf8);
    for (auto& c : s) c = lowerOne(c, rules);
    return rt::u32ToUtf8(s);
}

std::string applyCaseMode(std::string_view utf8, std::string_view mode, std::string_view language) {
    if (mode == "caseUp") return toUpperCase(utf8, language);
    if (mode == "caseLow") return toLowerCase(utf8, language);
    const bool everyWord = mode == "caseUpFirstAll";
    if (!everyWord && mode != "caseUpFirst") return std::string(utf8);
    const Rules rules = rulesOf(language);
    const std::u32string s = rt::utf8ToU32(utf8);
    // Leading spaces do not make a word; the first character after them is the one.
    const size_t first = s.find_first_not_of(U' ');
    std::u32string out;
    for (size_t i = 0; i < s.size();) {
        // "new-york city" becomes "New-york City", as a hyphen starts no word. In a text of spaces
        // only, `first` is npos, which i never reaches, so the text is copied unchanged.
        const bool starts = everyWord ? (i == 0 || s[i - 1] == U' ') && s[i] != U' ' : i == first;
        if (starts) {
            i += appendWordCapital(s, i, out, rules);
        } else {
            out += s[i++];
        }
    }
    return rt::u32ToUtf8(out);
}

}  // namespace localization
