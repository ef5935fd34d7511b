#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace app {

// Keeps every logged line (for expect-log) while the lines still go to stderr as usual.
// One at a time: installing replaces the process's log sink, and the destructor removes it.
class LogHistory {
public:
    LogHistory();
    ~LogHistory();
    LogHistory(const LogHistory&) = delete;
    LogHistory& operator=(const LogHistory&) = delete;

    const std::vector<std::string>& lines() const { return _lines; }
    bool contains(std::string_view fragment) const;

private:
    std::vector<std::string> _lines;
};

}  // namespace app
