/*
 * Installs itself as the log sink and keeps the received lines in a queue trimmed from the front.
 * g_current marks the newest history, so an older one destroyed later leaves the newer sink in
 * place.
 */
#include "app/LogHistory.h"

#include "runtime/Log.h"

namespace app {

namespace {
LogHistory* g_current = nullptr;
}  // namespace

LogHistory::LogHistory() {
    g_current = this;
    rt::setLogSink([this](std::string_view line) { add(line); });
}

LogHistory::~LogHistory() {
    // A newer history may have taken the sink over already.
    if (g_current != this) return;
    g_current = nullptr;
    rt::setLogSink(nullptr);
}

void LogHistory::add(std::string_view line) {
    _lines.emplace_back(line);
    _bytes += line.size();
    // The newest line stays even when it alone is longer than MAX_BYTES.
    while (_lines.size() > 1 && (_lines.size() > MAX_LINES || _bytes > MAX_BYTES)) {
        _bytes -= _lines.front().size();
        _lines.pop_front();
    }
}

bool LogHistory::contains(std::string_view fragment) const {
    for (const auto& l : _lines)
        if (l.find(fragment) != std::string::npos) return true;
    return false;
}

}  // namespace app
