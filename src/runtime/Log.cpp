#include "runtime/Log.h"

#include <chrono>
#include <cstdio>
#include <map>

namespace rt {

namespace {
LogCapture* g_capture = nullptr;
LogSink g_sink;
LogClock g_clock;

struct Window {
    int64_t start = 0;
    size_t written = 0;
    size_t dropped = 0;
};
std::map<std::string, Window, std::less<>> g_windows;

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
    for (auto it = g_windows.begin(); it != g_windows.end();) {
        Window& w = it->second;
        if (now - w.start < 1000) {
            ++it;
            continue;
        }
        if (w.dropped > 0)
            emit("[log] " + std::to_string(w.dropped) + " more lines beginning \"" + it->first + "\" were dropped");
        it = g_windows.erase(it);
    }
}
}  // namespace

std::string_view logKind(std::string_view line) { return line.substr(0, LOG_KIND_BYTES); }

void log(std::string_view line) {
    if (g_capture) {
        g_capture->_lines.emplace_back(line);
        if (g_capture->_quiet) {
            if (g_sink) g_sink(line);
            return;
        }
    }
    int64_t now = nowMs();
    reportEnded(now);
    std::string_view kind = logKind(line);
    auto it = g_windows.find(kind);
    if (it == g_windows.end()) it = g_windows.emplace(std::string(kind), Window{now, 0, 0}).first;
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
    g_windows.clear();
}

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
