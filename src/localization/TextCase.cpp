#include "localization/TextCase.h"

#include <algorithm>
#include <iterator>

#include "runtime/TextField.h"

namespace localization {

namespace {

struct CasePair {
    char32_t from, to;
};

#include "localization/CaseTable.inc"

template <size_t N>
char32_t mapChar(const CasePair (&table)[N], char32_t c) {
    if (c < 0x80) return c;  // callers handle ASCII themselves
    const auto* it = std::lower_bound(std::begin(table), std::end(table), c,
                                      [](const CasePair& p, char32_t v) { return p.from < v; });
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

template <class F>
std::string mapAll(std::string_view utf8, F f) {
    std::u32string s = rt::utf8ToU32(utf8);
    for (auto& c : s) c = f(c);
    return rt::u32ToUtf8(s);
}

}  // namespace

std::string toUpperCase(std::string_view utf8) {
    return mapAll(utf8, upper);
}

std::string toLowerCase(std::string_view utf8) {
    return mapAll(utf8, lower);
}

std::string applyCaseMode(std::string_view utf8, std::string_view mode) {
    if (mode == "caseUp") return toUpperCase(utf8);
    if (mode == "caseLow") return toLowerCase(utf8);
    if (mode == "caseUpFirstAll") {
        std::u32string s = rt::utf8ToU32(utf8);
        for (size_t i = 0; i < s.size(); ++i)
            if (i == 0 || s[i - 1] == U' ') s[i] = upper(s[i]);
        return rt::u32ToUtf8(s);
    }
    if (mode == "caseUpFirst") {
        std::u32string s = rt::utf8ToU32(utf8);
        // Leading spaces do not make a word; the first character after them is the one.
        const size_t first = s.find_first_not_of(U' ');
        if (first != std::u32string::npos) s[first] = upper(s[first]);
        return rt::u32ToUtf8(s);
    }
    return std::string(utf8);
}

}  // namespace localization
