#pragma once
#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

namespace app {

// Keeps the latest logged lines (for expect-log) while the lines still go to stderr as usual: at
// most MAX_LINES lines and MAX_BYTES bytes, the oldest forgotten first, so a long run holds a
// bounded amount. One at a time: installing replaces the process's log sink, and the destructor
// removes it.
class LogHistory {
public:
    static constexpr size_t MAX_LINES = 20000;
    static constexpr size_t MAX_BYTES = 4u << 20;

    LogHistory();
    ~LogHistory();
    LogHistory(const LogHistory&) = delete;
    LogHistory& operator=(const LogHistory&) = delete;

    const std::deque<std::string>& lines() const { return _lines; }
    size_t bytes() const { return _bytes; }
    bool contains(std::string_view fragment) const;
    void add(std::string_view line);

private:
    std::deque<std::string> _lines;
    size_t _bytes = 0;
};

}  // namespace app
