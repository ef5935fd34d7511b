#include "runtime/Log.h"

#include <cstdio>

namespace rt {

namespace {
LogCapture* g_capture = nullptr;
LogSink g_sink;
}  // namespace

void log(std::string_view line) {
    if (g_sink) g_sink(line);
    if (g_capture) {
        g_capture->_lines.emplace_back(line);
        if (g_capture->_quiet) return;
    }
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fputc('\n', stderr);
}

void setLogSink(LogSink sink) { g_sink = std::move(sink); }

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
