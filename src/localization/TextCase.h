#pragma once
#include <string>
#include <string_view>

namespace localization {

// Character-by-character case changes of UTF-8 text, the same on every device whatever its locale
// (a Turkish phone still upper-cases "i" to "I").
std::string toUpperCase(std::string_view utf8);
std::string toLowerCase(std::string_view utf8);

// "caseUp", "caseLow", "caseUpFirstAll" (first character of every word), "caseUpFirst" (first
// character of the first word); "caseNo" and every other mode leave the text as it is. Only the
// space character separates words.
std::string applyCaseMode(std::string_view utf8, std::string_view mode);

}  // namespace localization
