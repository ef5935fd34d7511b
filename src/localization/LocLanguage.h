#pragma once
#include <string>

namespace localization {

// One language of a string table.
struct LocLanguage {
    std::string strFile;    // the whole text of the language's table file, not its name
    std::string iconLabel;  // language and region, lower case: "en_us", "es_ar"
    std::string shortCode;  // upper case; matched against the phone's language and stored as the choice
    std::string longName;   // the language's own name: "deutsch"
};

}  // namespace localization
