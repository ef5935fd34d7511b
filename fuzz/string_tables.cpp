// Any bytes as a string table file: decode, parse into a table with a reserve, look keys up.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "localization/LocalizationDictionary.h"
#include "runtime/Log.h"

namespace {
class Table : public localization::LocalizationDictionary {
public:
    using LocalizationDictionary::checkForError;
    using LocalizationDictionary::parseAndFillDic;
    using LocalizationDictionary::reserveDictionary;
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    rt::LogCapture quiet;
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::string text = localization::LocalizationDictionary::textFromFileBytes(bytes);
    Table t;
    // the second half as the reserve table, so lookups fall through
    t.reserveDictionary(bytes.substr(size / 2));
    t.parseAndFillDic(text);
    std::vector<std::string> keys;
    size_t at = 0;
    while (at < text.size() && keys.size() < 64) {
        size_t eq = text.find('=', at);
        size_t nl = text.find('\n', at);
        if (eq == std::string::npos) break;
        if (nl == std::string::npos || eq < nl) keys.push_back(text.substr(at, eq - at));
        at = nl == std::string::npos ? text.size() : nl + 1;
    }
    keys.push_back("IDS_TR_MORE_GAMES");
    keys.push_back("");
    for (auto& k : keys) (void)t.getTxt(k);
    t.checkForError(keys);
    return 0;
}
