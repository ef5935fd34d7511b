#include "runtime/Log.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <unordered_map>

namespace rt {

namespace {
LogCapture* g_capture = nullptr;
thread_local HeldLog* t_held = nullptr;
LogSink g_sink;
LogClock g_clock;

struct Window {
    int64_t start = 0;
    size_t written = 0;
    size_t dropped = 0;
};

// The first LOG_KIND_BYTES bytes of a line held in place: a kind costs no allocation of its own.
struct Kind {
    char bytes[LOG_KIND_BYTES];
    uint8_t size;
    explicit Kind(std::string_view s) : size(static_cast<uint8_t>(s.size())) { std::memcpy(bytes, s.data(), s.size()); }
    std::string_view view() const { return {bytes, size}; }
    bool operator==(const Kind& o) const { return view() == o.view(); }
};
struct KindHash {
    size_t operator()(const Kind& k) const { return std::hash<std::string_view>{}(k.view()); }
};
using Windows = std::unordered_map<Kind, Window, KindHash>;
Windows g_windows;
// The windows in the order they opened, which is the order they end: the oldest lie in front, so
// each line looks at the few that ended since the last one instead of at all of them.
std::deque<Windows::iterator> g_order;

int64_t nowMs() {
    if (g_clock) return g_clock();
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void emit(std::string_view line) {
    if (g_sink) g_sink(line);
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fputc('\n', stderr);
}

// Reports the drops of every window that has ended, so a burst leaves one line behind it.
void reportEnded(int64_t now) {
    while (!g_order.empty()) {
        auto it = g_order.front();
        Window& w = it->second;
        if (now - w.start < 1000) break;
        if (w.dropped > 0)
            emit("[log] " + std::to_string(w.dropped) + " more lines beginning \"" + std::string(it->first.view()) + "\" were dropped");
        g_order.pop_front();
        g_windows.erase(it);
    }
}

// Length of the UTF-8 sequence at s[i] that may be written as it is, or 0 when its first byte
// must be escaped: a control byte, a C1 control, or a byte that starts no well-formed sequence.
size_t plainLength(std::string_view s, size_t i) {
    auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = b(i);
    if (c == '\t') return 1;
    if (c < 0x20 || c == 0x7f) return 0;
    if (c < 0x80) return 1;
    size_t n = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return 0;
    for (size_t k = 1; k < n; ++k)
        if ((b(i + k) & 0xC0) != 0x80) return 0;
    if (c == 0xC2 && b(i + 1) < 0xA0) return 0;                        // C1 controls
    if (c == 0xE0 && b(i + 1) < 0xA0) return 0;                        // overlong
    if (c == 0xED && b(i + 1) >= 0xA0) return 0;                       // surrogates
    if (c == 0xF0 && b(i + 1) < 0x90) return 0;                        // overlong
    if (c == 0xF4 && b(i + 1) >= 0x90) return 0;                       // past U+10FFFF
    return n;
}

bool isPlain(std::string_view s, size_t maxBytes) {
    if (s.size() > maxBytes) return false;
    for (size_t i = 0; i < s.size();) {
        // the common case, plain ASCII, without the call
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c >= 0x20 && c < 0x7f) {
            ++i;
            continue;
        }
        size_t n = plainLength(s, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}
}  // namespace

std::string logSafe(std::string_view text, size_t maxBytes) {
    std::string out;
    out.reserve(std::min(text.size(), maxBytes) + 16);
    size_t i = 0;
    while (i < text.size()) {
        size_t n = plainLength(text, i);
        size_t adds = n ? n : 4;
        if (out.size() + adds > maxBytes) break;
        if (n) {
            out.append(text.substr(i, n));
            i += n;
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", static_cast<unsigned char>(text[i]));
            out += buf;
            ++i;
        }
    }
    if (i < text.size()) out += "... (" + std::to_string(text.size() - i) + " more bytes)";
    return out;
}

std::string_view logKind(std::string_view line) { return line.substr(0, LOG_KIND_BYTES); }

void log(std::string_view given) {
    if (t_held) {
        t_held->_lines.emplace_back(given);
        return;
    }
    // No line may carry another line, a terminal escape or a megabyte of someone else's text.
    std::string safe;
    std::string_view line = given;
    if (!isPlain(given, LOG_MAX_LINE_BYTES)) {
        safe = logSafe(given, LOG_MAX_LINE_BYTES);
        line = safe;
    }
    if (g_capture) {
        g_capture->_lines.emplace_back(line);
        if (g_capture->_quiet) {
            if (g_sink) g_sink(line);
            return;
        }
    }
    int64_t now = nowMs();
    reportEnded(now);
    Kind kind(logKind(line));
    auto [it, fresh] = g_windows.try_emplace(kind, Window{now, 0, 0});
    if (fresh) g_order.push_back(it);
    Window& w = it->second;
    if (w.written >= LOG_LINES_PER_KIND_PER_SECOND) {
        ++w.dropped;
        return;
    }
    ++w.written;
    emit(line);
}

void flushLogDrops() { reportEnded(INT64_MAX / 2); }

void setLogSink(LogSink sink) { g_sink = std::move(sink); }

void setLogClock(LogClock clock) {
    g_clock = std::move(clock);
    g_order.clear();
    g_windows.clear();
}

HeldLog::HeldLog() : _previous(t_held) { t_held = this; }
HeldLog::~HeldLog() { t_held = _previous; }

LogCapture::LogCapture(bool quiet) : _quiet(quiet), _previous(g_capture) { g_capture = this; }
LogCapture::~LogCapture() { g_capture = _previous; }

bool LogCapture::contains(std::string_view fragment) const { return count(fragment) > 0; }

size_t LogCapture::count(std::string_view fragment) const {
    size_t n = 0;
    for (const auto& l : _lines)
        if (l.find(fragment) != std::string::npos) ++n;
    return n;
}

}  // namespace rt
