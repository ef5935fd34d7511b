/*
 * Keeps the list of resets in a function-local static, made on first use, so code that runs before
 * main can register too.
 */
#include "runtime/Reset.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace rt {

namespace {
struct Entry {
    const char* what;
    void (*reset)();
};
std::vector<Entry>& entries() {
    static std::vector<Entry> e;
    return e;
}
}  // namespace

void onReset(const char* what, void (*reset)()) {
    auto& e = entries();
    if (std::none_of(e.begin(), e.end(), [&](const Entry& x) { return x.reset == reset; })) e.push_back({what, reset});
}

void resetAll() {
    // Taken out first, because a reset may register again and so change the list being walked.
    std::vector<Entry> run = std::move(entries());
    entries().clear();
    for (auto it = run.rbegin(); it != run.rend(); ++it) it->reset();
}

std::vector<std::string> resetOrder() {
    std::vector<std::string> names;
    for (auto it = entries().rbegin(); it != entries().rend(); ++it) names.push_back(it->what);
    return names;
}

}  // namespace rt
