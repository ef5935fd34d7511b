#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace rt {

// Writes one line to the debug output (stderr), exactly as given, plus a line break. A line that
// could end early or speak to the terminal (control bytes but the tab, bytes that are not UTF-8)
// or runs past LOG_MAX_LINE_BYTES is written as logSafe makes it, so no line can forge another.
// Lines of one kind (the same first LOG_KIND_BYTES bytes) are capped per second, so outside
// input cannot flood the output: past the cap they are dropped, and the first line logged after
// the second ends says how many were. The loop's thread logs; another thread holds its lines
// (HeldLog) for the loop's thread to log.
void log(std::string_view line);

constexpr size_t LOG_KIND_BYTES = 24;
constexpr size_t LOG_MAX_LINE_BYTES = 4096;
// Outside text as it may stand in a line: control bytes (but the tab), C1 controls and bytes that
// are not well-formed UTF-8 as \xNN, cut at about maxBytes with a note of how much was left out.
std::string logSafe(std::string_view text, size_t maxBytes = 200);
constexpr size_t LOG_LINES_PER_KIND_PER_SECOND = 200;
std::string_view logKind(std::string_view line);
// Reports the drops still counted (at exit).
void flushLogDrops();
// The clock of the cap in milliseconds (tests); none for the steady clock.
using LogClock = std::function<int64_t()>;
void setLogClock(LogClock clock);

// Captures every logged line while alive (tests), uncapped. Lines still go to stderr (and the
// sink) unless `quiet`; quiet captures hand every line to the sink uncapped as well.
class LogCapture {
public:
    explicit LogCapture(bool quiet = true);
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    const std::vector<std::string>& lines() const { return _lines; }
    bool contains(std::string_view fragment) const;
    size_t count(std::string_view fragment) const;
    void clear() { _lines.clear(); }

private:
    std::vector<std::string> _lines;
    bool _quiet;
    LogCapture* _previous;
    friend void log(std::string_view);
};

// Holds what this thread logs while alive, for the loop's thread to log when it takes the work's
// result: start-up work on a thread of its own logs where and in the order it would have on the
// loop's thread.
class HeldLog {
public:
    HeldLog();
    ~HeldLog();
    HeldLog(const HeldLog&) = delete;
    HeldLog& operator=(const HeldLog&) = delete;
    std::vector<std::string> take() { return std::move(_lines); }

private:
    std::vector<std::string> _lines;
    HeldLog* _previous;
    friend void log(std::string_view);
};

// A sink that sees every line as well (the headless driver's expect-log keeps its own history).
using LogSink = std::function<void(std::string_view)>;
void setLogSink(LogSink sink);

}  // namespace rt
