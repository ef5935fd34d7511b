#pragma once
#include <cstddef>
#include <string>
#include <string_view>

#include "privacy/Limits.h"

namespace privacy {

inline bool isKeySeparator(char c) { return c == ' ' || c == '\t' || c == ','; }

// The key of a value or the name of an object: read leftwards from just before the opening mark,
// past everything up to the nearest ":", then on to the left-most ":" before a separator (or the
// start of the text). The scanners walk forwards, so this keeps, at every ":", where the key that
// the look-back would find starts and ends; a query is then answered without walking back.
class KeyTracker {
public:
    // `origin` is the position of the first character the tracker will see.
    explicit KeyTracker(size_t origin = 0) : _keyStart(origin), _origin(origin) {}
    void see(size_t i, char c) {
        if (isKeySeparator(c)) {
            _lastSep = i;
            _firstColon = npos;
        } else if (c == ':') {
            if (_firstColon == npos) _firstColon = i;
            _keyStart = _lastSep == npos ? _origin : _lastSep + 1;
            _keyEnd = _firstColon;
            _colon = true;
        }
    }
    // Whether a ":" was met; the key of a mark after the last character seen is [start, end).
    bool found() const { return _colon; }
    size_t start() const { return _keyStart; }
    size_t end() const { return _keyEnd; }
    // A key longer than the limit names nothing.
    bool tooLong() const { return _keyEnd - _keyStart > limits::MAX_KEY_LENGTH; }
    std::string key(std::string_view text) const {
        if (!_colon || tooLong()) return "";
        return std::string(text.substr(_keyStart, _keyEnd - _keyStart));
    }

private:
    static constexpr size_t npos = std::string_view::npos;
    size_t _lastSep = npos, _firstColon = npos, _keyStart = 0, _keyEnd = 0, _origin = 0;
    bool _colon = false;
};

}  // namespace privacy
