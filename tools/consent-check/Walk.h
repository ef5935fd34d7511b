#pragma once
// The exhaustive bounded walk of a consent flow on the real framework: every world is a fresh
// bootstrap over memory stores and a consent service that only records, driven by presses on the
// stage as a child's finger would make them.
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Description.h"
#include "runtime/Value.h"
#include "platform/KeyValueStore.h"

namespace check {

struct Action {
    enum Kind { Press, Age, Clear, Task, Menu } kind = Press;
    std::string element;  // the element pressed or set (for Menu: empty)
    int arg = 0;          // Age: the age; Task: 1 right, 0 wrong
    std::string label() const;
};

struct Options {
    std::string description;
    rt::ValueMap stored;        // values as an earlier launch left them
    int maxDepth = 24;          // actions on one path
    size_t maxStates = 20000;
    int settleTicks = 3;        // ticks after every action
    int year = 2025;            // the device's calendar year
    uint64_t seed = 7;
    std::string shotsDir;       // PNG of every reached popup, when set
    std::string assetsDir;
};

// One distinct way back to the game.
struct Outcome {
    std::vector<Action> path;
    std::vector<std::string> route;  // popups on the way
    std::map<std::string, rt::Value> values;
    bool isIBA = false, isCoppa = false, isCoppaEU = false;
    std::string rating;
    bool callback = false;
    std::string callbackUrl;
    bool fromMenu = false;
    bool changed = true;  // an answer differs from the one on record when the flow opened
    std::string recovery;  // the app's recovery ended the flow, for this cause
};

struct Edge {
    int from, to;
    Action action;
    bool policy = false;  // the action showed the policy text view
};

struct State {
    std::string signature;
    std::string popup;  // empty: in the game
    bool game = false;
    std::vector<Action> path;
    std::map<std::string, rt::Value> values;
    bool stuck = false;     // no path from here back to the game
    bool expanded = false;  // its moves were tried (a bound may leave a state unexpanded)
};

struct WalkResult {
    std::vector<State> states;
    std::vector<Edge> edges;
    std::vector<Outcome> outcomes;
    std::vector<Finding> findings;
    std::set<std::string> reached;        // popups built at least once
    std::map<std::string, std::string> shots;  // popup -> PNG file
    bool bounded = false;                 // a bound cut the walk short
    int replays = 0;
    int deepest = 0;
};

// The lowest age of every class of ages 0-99 that comparisons with these numbers tell apart.
std::vector<int> ageRepresentatives(const std::set<double>& cuts);

// Loads the clip library and the element classes once per process.
void prepareLibrary(const std::string& assetsDir);

WalkResult walk(const Description& d, const Options& o);

// The file of a popup's picture: a safe name made from the popup's, unique among `used`.
std::string shotFileName(const std::string& popup, std::set<std::string>& used);

// What the parser itself reports for every popup built on its own (parameters an element does
// not have, failing start scripts), mapped to positions.
std::vector<Finding> buildEveryPopup(const Description& d, const Options& o);

}  // namespace check
