#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace rt {

// Writes one line to the debug output (stderr), exactly as given, plus a line break.
void log(std::string_view line);

// Captures every logged line while alive (tests). Lines still go to stderr unless `quiet`.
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

// A sink that sees every line as well (the headless driver's expect-log keeps its own history).
using LogSink = std::function<void(std::string_view)>;
void setLogSink(LogSink sink);

}  // namespace rt
