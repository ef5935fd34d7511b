/*
 * Turns the bytes of a table file into a map from key to text and answers lookups from it. Bytes
 * are first repaired into valid UTF-8, then split into lines, and each accepted line goes through
 * store(), which keeps the map and the key order in step. A lookup that finds nothing useful
 * passes on to the reserve, which is another object of this same class. Bad lines and missing
 * texts are logged, not thrown.
 */
#include "localization/LocalizationDictionary.h"

#include <algorithm>
#include <cstdint>

#include "runtime/Log.h"

namespace localization {

namespace {

constexpr std::string_view BOM = "\xEF\xBB\xBF";

// Continuation bytes have the top bits 10: 0x95 & 0xC0 gives 0x80, while the letter 0x41 gives
// 0x40.
bool isContinuation(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

// Characters are counted as code points, not bytes: a short line of Korean is still short.
size_t charCount(std::string_view s) {
    return static_cast<size_t>(std::count_if(
        s.begin(), s.end(), [](char c) { return !isContinuation(static_cast<unsigned char>(c)); }));
}

// Bytes of s without its last code point.
std::string_view dropLastChar(std::string_view s) {
    if (s.empty()) return s;
    size_t n = s.size() - 1;
    // Steps back over at most three continuation bytes, because a code point has at most four
    // bytes. A final CR loses one byte, a final Korean syllable three.
    for (int i = 0; i < 3 && n > 0 && isContinuation(static_cast<unsigned char>(s[n])); ++i) --n;
    return s.substr(0, n);
}

void appendReplacement(std::string& out) {
    out += "\xEF\xBF\xBD";
}

}  // namespace

std::string LocalizationDictionary::textFromFileBytes(std::string_view bytes) {
    if (bytes.substr(0, BOM.size()) == BOM) bytes.remove_prefix(BOM.size());
    std::string out;
    out.reserve(bytes.size());
    size_t i = 0;
    while (i < bytes.size()) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        size_t len = 0;
        uint32_t cp = 0;
        if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            len = 2, cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3, cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4, cp = c & 0x07;
        } else {
            // Lands here for a stray continuation byte, for 0xC0 and 0xC1, which could only start
            // overlong forms, and for 0xF5 upwards, which would exceed U+10FFFF.
            appendReplacement(out);
            ++i;
            continue;
        }
        size_t k = 1;
        for (; k < len && i + k < bytes.size(); ++k) {
            const auto cc = static_cast<unsigned char>(bytes[i + k]);
            if (!isContinuation(cc)) break;
            // Each continuation byte adds six bits: ED 95 9C goes from 0xD to 0x355 to 0xD55C.
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Two-byte forms need no overlong test, since their lead bytes start at 0xC2.
        const bool overlong = (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000);
        const bool invalid = cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF);
        if (k < len || overlong || invalid) {
            appendReplacement(out);
            // Skips only the bytes that belonged to the broken sequence. In E2 82 41, k stops at
            // 2, so one U+FFFD is written and 0x41 is read next as a plain "A".
            i += std::max<size_t>(k, 1);
            continue;
        }
        out.append(bytes.substr(i, len));
        i += len;
    }
    return out;
}

// The pointer stays good only until the table is parsed again.
const std::string* LocalizationDictionary::find(std::string_view key) const {
    auto it = _table.find(std::string(key));
    return it == _table.end() ? nullptr : &it->second;
}

void LocalizationDictionary::store(std::string key, std::string text) {
    // try_emplace leaves text unmoved when the key exists, so the other branch can still move it.
    // The last text of a repeated key wins, while the key keeps its first place in _order.
    auto [it, inserted] = _table.try_emplace(key, std::move(text));
    if (inserted) {
        _order.push_back(std::move(key));
    } else {
        it->second = std::move(text);
    }
}

void LocalizationDictionary::parseAndFillDic(std::string_view text) {
    _table.clear();
    _order.clear();
    // The mark belongs to no key, also when a caller hands over undecoded file text.
    if (text.substr(0, BOM.size()) == BOM) text.remove_prefix(BOM.size());

    size_t lineNo = 0;
    size_t pos = 0;
    // With <=, a text ending in a line feed yields one last empty line, which the length test
    // below drops.
    while (pos <= text.size()) {
        const size_t lf = text.find('\n', pos);
        const size_t end = lf == std::string_view::npos ? text.size() : lf;
        const std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        ++lineNo;

        // The count includes the CR, so "A=b" plus CR has four characters and is skipped. The
        // count must come first: it also ensures that front() has a character to read.
        if (charCount(line) <= 4 || line.front() == '/' || line.front() == ' ') continue;
        // Only the first '=' separates; later ones belong to the text.
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos) {
            rt::log(std::string(ERROR_PREFIX) + "sign '=' not exist in line:" + std::to_string(lineNo));
            continue;
        }
        std::string key(line.substr(0, eq));
        // The last character of the line is its CR; whatever it is, it goes.
        std::string value(dropLastChar(line.substr(eq + 1)));
        // A backslash in the file marks a line break in the shown text.
        std::replace(value.begin(), value.end(), '\\', '\n');
        if (_generateConstByTrace) rt::log("public const " + key + ":String = \"" + key + "\";");
        store(std::move(key), std::move(value));
    }
    _generateConstByTrace = false;
}

std::optional<std::string> LocalizationDictionary::getTxt(std::string_view key) const {
    const std::string* text = find(key);
    if (text && !text->empty()) return *text;
    rt::log(std::string(ERROR_PREFIX) + "::getTxt text is absent: " + std::string(key));
    // Once a reserve exists its answer is final: a key that is empty here and unknown there gives
    // no text, not "". The reserve logs its own miss too.
    if (_reserveDictionary) return _reserveDictionary->getTxt(key);
    if (text) return *text;
    return std::nullopt;
}

void LocalizationDictionary::reserveDictionary(std::string_view fileBytes) {
    if (!_reserveDictionary) _reserveDictionary = std::make_unique<LocalizationDictionary>();
    _reserveDictionary->parseAndFillDic(textFromFileBytes(fileBytes));
}

void LocalizationDictionary::checkForError(const std::vector<std::string>& keys) const {
    // Each key is compared with those before it, so a key listed three times is logged twice.
    for (size_t i = keys.size(); i-- > 0;) {
        if (std::find(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(i), keys[i]) !=
            keys.begin() + static_cast<std::ptrdiff_t>(i))
            rt::log(std::string(ERROR_PREFIX) + "same constant value: " + keys[i] + " " + keys[i]);
    }
    for (size_t i = keys.size(); i-- > 0;) {
        const std::string* text = find(keys[i]);
        if (!text || text->empty())
            rt::log(std::string(ERROR_PREFIX) + "text absent for constant: " + keys[i]);
    }
    // Goes through _order because the hash map could not report the keys in file order.
    for (const auto& key : _order) {
        if (std::find(keys.begin(), keys.end(), key) == keys.end())
            rt::log(std::string(ERROR_PREFIX) + "useless text: " + key);
    }
}

}  // namespace localization
