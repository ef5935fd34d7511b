#pragma once
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace privacy {

// What a description from the consent service may ask for at most. Descriptions are outside input:
// a size past these would make the renderer allocate without bound or hold the game's one thread.
namespace limits {

// A description above this is refused like a failed request.
constexpr size_t MAX_DESCRIPTION_BYTES = size_t(1) << 20;
// Text sizes of texts, labels and inline links.
constexpr int MIN_TEXT_SIZE = 1;
constexpr int MAX_TEXT_SIZE = 256;
// Widths and heights in popup units (the popup space is 768 high).
constexpr double MAX_SIZE = 4096;
// Scales of elements and of the clips inside them.
constexpr double MAX_SCALE = 16;
// Positions in popup units.
constexpr double MAX_POSITION = 100000;
// Keys and names: a longer one names nothing (it reads as the empty key), so that a text of
// values behind one long key cannot make the scanners copy that key for every value.
constexpr size_t MAX_KEY_LENGTH = 1024;
// How much of the group text a failed head parameter's log line quotes.
constexpr size_t MAX_LOGGED_GROUP = 120;
// Elements of one popup; later ones are not made.
constexpr size_t MAX_ELEMENTS = 128;
// Work of one run from an entry point (a parse, a press, a tick pass): statements and parameters
// count one each, an element ELEMENT_WORK (making one costs far more than reading a character),
// plus the length of every text they scan. A real flow uses a small part of it; a description
// whose scripts rebuild popups without end is cut off well within a second.
constexpr uint64_t MAX_WORK = 4'000'000;
constexpr uint64_t ELEMENT_WORK = 20'000;
static_assert(MAX_ELEMENTS * ELEMENT_WORK < MAX_WORK, "a run must be able to build one whole popup");

inline double clampNumber(double v, double lo, double hi) {
    if (std::isnan(v)) return 0 < lo ? lo : (0 > hi ? hi : 0);
    return std::clamp(v, lo, hi);
}

inline int clampTextSize(double v) {
    return int(clampNumber(v, MIN_TEXT_SIZE, MAX_TEXT_SIZE));
}

}  // namespace limits
}  // namespace privacy
