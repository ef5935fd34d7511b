#pragma once
#include <string>
#include <string_view>

namespace localization {

// Case changes of UTF-8 text by the language's rules, the same on every device whatever its
// locale. `language` is the tag of the text's language ("tr", "nl", "pt-BR"); without one, or for
// a language without rules of its own, the common mapping applies (so a Turkish phone still
// upper-cases an English name's "i" to "I"). Turkish and Azerbaijani pair i with İ and ı with I;
// German upper-cases "ß" to "SS".
std::string toUpperCase(std::string_view utf8, std::string_view language = {});
std::string toLowerCase(std::string_view utf8, std::string_view language = {});

// "caseUp", "caseLow", "caseUpFirstAll" (first character of every word), "caseUpFirst" (first
// character of the first word); "caseNo" and every other mode leave the text as it is. Only the
// space character separates words. In Dutch a word's leading "ij" is one letter: "IJ".
std::string applyCaseMode(std::string_view utf8, std::string_view mode, std::string_view language = {});

}  // namespace localization
