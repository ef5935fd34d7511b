#pragma once
#include <string>
#include <vector>

#include "Description.h"
#include "Walk.h"

namespace check {

// One line of the outcome table: paths that differ only in ages of one class range are one row.
struct Row {
    std::string route;   // popups on the way, "→" between them
    std::string inputs;  // what was pressed and entered
    std::vector<std::pair<std::string, std::string>> values;
    std::string getters;
    bool callback = false;
    bool due = true;  // a report was due: an answer changed (always on a first launch)
    bool fromMenu = false;
};

struct Report {
    std::string name;
    std::vector<Finding> findings;  // sorted by position
    std::vector<Row> rows;
    int counted = 0;  // errors and warnings
};

Report makeReport(const std::string& name, const Description& d, const std::vector<Finding>& built,
                  const WalkResult& w);
std::string textReport(const Report& r, const Description& d, const WalkResult& w, double ms);
std::string htmlReport(const Report& r, const Description& d, const WalkResult& w);

}  // namespace check
