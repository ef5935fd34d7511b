#pragma once
// Play scripts for the headless driver: one command a line, "#" starts a comment line.
//
//   wait N                        N ticks
//   wait-ms N                     N ms of clock time
//   tap TARGET                    press, one tick, release
//   press TARGET | release TARGET | move TARGET
//   drag TARGET TARGET            press on the first, move over several ticks, release on the second
//   key back|menu|search|other
//   deactivate | activate
//   screenshot FILE
//   expect PATH == VALUE | expect PATH != VALUE
//   wait-until PATH == VALUE [MAX_TICKS]   (also !=; MAX_TICKS defaults to 3000)
//   expect-log TEXT               some line logged so far contains TEXT
//   expect-visible PATH           on stage, and it and every ancestor visible with alpha > 0
//   expect-exit [CODE]            the app has asked to exit (with that code)
//
// TARGET is "X Y" in design coordinates or a PATH, meaning the centre of that object's stage bounds.
// PATH is instance names from the stage joined by "."; in expectations its last segment is a
// property, and a segment may name a service its owner publishes (root.adMob). VALUE is compared with the property's text form; quotes around it are dropped.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/Display.h"
#include "runtime/Value.h"

namespace app {

class LogHistory;

struct Target {
    bool isPoint = false;
    double x = 0, y = 0;
    std::string path;
};

enum class Op {
    Wait, WaitMs, Tap, Press, Release, Move, Drag, Key, Deactivate, Activate, Screenshot,
    Expect, WaitUntil, ExpectLog, ExpectVisible, ExpectExit,
};

struct ScriptCommand {
    int line = 0;
    std::string source;  // the line as written, trimmed
    Op op = Op::Wait;
    int count = 0;       // wait: ticks; wait-until: most ticks; expect-exit: code (-1: any)
    double ms = 0;
    Target a, b;
    std::string path;    // expect, wait-until, expect-visible
    bool equal = true;   // "==" or "!="
    std::string text;    // expected value, log text, key name or screenshot file
};

struct Script {
    std::vector<ScriptCommand> commands;
};

struct ScriptParse {
    Script script;
    std::string error;  // "script line N: <line>: what is wrong"
    bool ok() const { return error.empty(); }
};

ScriptParse parseScript(std::string_view text);
ScriptParse loadScriptFile(const std::string& path);

struct ScriptOutcome {
    bool ok = true;
    std::string message;  // on failure: "script line N: <line>: why"
};

constexpr int WAIT_UNTIL_DEFAULT_TICKS = 3000;
// Every count and time of a script is checked against these: a day of play at most.
constexpr int MAX_SCRIPT_TICKS = 30 * 60 * 60 * 24;
constexpr double MAX_SCRIPT_MS = 1000.0 * 60 * 60 * 24;
constexpr int MAX_EXIT_CODE = 255;
// A script file longer than this is refused before it is read whole.
constexpr size_t MAX_SCRIPT_BYTES = 1u << 20;
constexpr int DRAG_STEPS = 8;

// Runs a script against the runtime's stage and clock.
class ScriptRunner {
public:
    // Writes a screenshot; returns "" or why it could not.
    using ScreenshotFn = std::function<std::string(const std::string& file)>;
    ScriptRunner(const LogHistory* log, ScreenshotFn screenshot)
        : _log(log), _screenshot(std::move(screenshot)) {}

    ScriptOutcome run(const Script& script);

    // Resolution against the runtime's stage; on failure `why` says what is missing.
    static rt::DisplayPtr resolveObject(std::string_view path, std::string& why);
    // Like resolveObject, but a segment may also name an object that is not a display object
    // (a service published in its owner's property table, such as root.adMob).
    static std::shared_ptr<rt::PropertyHost> resolveHost(std::string_view path, std::string& why);
    static std::optional<rt::Point> resolveTarget(const Target& t, std::string& why);
    static std::optional<rt::Value> readProperty(std::string_view path, std::string& why);
    static bool isVisible(std::string_view path, std::string& why);

private:
    // "" when the command passed, otherwise why it failed.
    std::string runOne(const ScriptCommand& c);
    std::string checkValue(const ScriptCommand& c);

    const LogHistory* _log;
    ScreenshotFn _screenshot;
};

}  // namespace app
