/*
 * Parses a play script into commands and runs them one by one against the runtime. The whole text
 * is parsed before anything runs, so a malformed line is reported before the app has been touched.
 * Parsing and running share one convention: a step returns an empty text when it succeeded and the
 * reason when it did not, and the caller puts the script line in front. Paths are checked for
 * their form while parsing but looked up from the stage only when their command runs, since the
 * objects may appear or vanish in between.
 */
#include "app/PlayScript.h"

#include <charconv>
#include <cctype>
#include <cmath>
#include <exception>
#include <fstream>
#include <sstream>

#include "app/LogHistory.h"
#include "runtime/Log.h"
#include "runtime/Runtime.h"

namespace app {

namespace {

// Counting '\r' as space is what lets files with CRLF line ends work: parseScript cuts at '\n' and
// trim drops the rest.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

// The result still points into the caller's text; parseComparison relies on this when it measures
// offsets.
std::string_view trim(std::string_view s) {
    while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
    return s;
}

// Splits off the first whitespace-separated token; `rest` keeps its inner spacing.
std::string_view nextToken(std::string_view& rest) {
    rest = trim(rest);
    size_t i = 0;
    while (i < rest.size() && !isSpace(rest[i])) ++i;
    std::string_view tok = rest.substr(0, i);
    rest = trim(rest.substr(i));
    return tok;
}

// The tokens are views into s, so they must not outlive the text behind it.
std::vector<std::string_view> tokens(std::string_view s) {
    std::vector<std::string_view> out;
    while (!trim(s).empty()) out.push_back(nextToken(s));
    return out;
}

bool isDigits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// A decimal number as written by hand: digits with an optional sign and fraction, no exponent,
// no infinity, so every number a script takes reads the same way.
bool parseNumber(std::string_view s, double& out) {
    // d, without its sign, is used to check the form, and s is what gets converted. "5.", ".5" and
    // "-2.25" pass; "." has no digit and "1e5" has a letter, so both fail.
    std::string_view d = s;
    if (!d.empty() && (d[0] == '-' || d[0] == '+')) d.remove_prefix(1);
    size_t dot = d.find('.');
    std::string_view whole = d.substr(0, dot);
    std::string_view frac = dot == std::string_view::npos ? std::string_view() : d.substr(dot + 1);
    bool form = dot == std::string_view::npos
                    ? isDigits(whole)
                    : (whole.empty() || isDigits(whole)) && (frac.empty() || isDigits(frac)) && whole.size() + frac.size() > 0;
    if (!form) return false;
    // from_chars takes a minus sign but no plus sign. The form check has made sure that s isn't
    // empty.
    if (s[0] == '+') s.remove_prefix(1);
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && p == s.data() + s.size() && std::isfinite(out);
}

// A whole number from 0 to max, digits only.
bool parseCount(std::string_view s, int& out, int max) {
    // At most ten digits, so the sum below can't overflow a long long before it is compared with
    // max.
    if (!isDigits(s) || s.size() > 10) return false;
    long long v = 0;
    for (char c : s) v = v * 10 + (c - '0');
    if (v > max) return false;
    out = static_cast<int>(v);
    return true;
}

const std::string TICKS_RANGE = "from 0 to " + std::to_string(MAX_SCRIPT_TICKS);

// Dots may not lead, trail or follow each other, so splitPath finds no empty segment in a path
// that passed.
bool validPath(std::string_view p) {
    if (p.empty() || p.front() == '.' || p.back() == '.') return false;
    if (p.find("..") != std::string_view::npos) return false;
    for (char c : p)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$' || c == '-' || c == '.')) return false;
    return true;
}

// Yields at least one segment: an empty path gives one empty segment, so callers may use back()
// without a test.
std::vector<std::string> splitPath(std::string_view p) {
    std::vector<std::string> out;
    size_t i = 0;
    while (true) {
        size_t j = p.find('.', i);
        out.emplace_back(p.substr(i, j == std::string_view::npos ? std::string_view::npos : j - i));
        if (j == std::string_view::npos) break;
        i = j + 1;
    }
    return out;
}

// Joins the first n segments, which lets a message name the part of a path that failed:
// "root.shop.door" with n = 2 gives "root.shop".
std::string joinPath(const std::vector<std::string>& segs, size_t n) {
    std::string s;
    for (size_t i = 0; i < n && i < segs.size(); ++i) s += (i ? "." : "") + segs[i];
    return s;
}

// One target from the front of toks: two numbers, or a path.
bool takeTarget(std::vector<std::string_view>& toks, Target& t) {
    if (toks.empty()) return false;
    double x = 0, y = 0;
    // Numbers are tried before paths, and the tokens used are removed, so a second call finds the
    // next target: "drag 10 20 shop.door" gives the point 10,20 and then the path.
    if (toks.size() >= 2 && parseNumber(toks[0], x) && parseNumber(toks[1], y)) {
        t.isPoint = true, t.x = x, t.y = y;
        toks.erase(toks.begin(), toks.begin() + 2);
        return true;
    }
    double dummy = 0;
    // A lone number such as "640" would pass as a path, so it is refused here and a forgotten Y is
    // reported while parsing.
    if (parseNumber(toks[0], dummy) || !validPath(toks[0])) return false;
    t.path = std::string(toks[0]);
    toks.erase(toks.begin());
    return true;
}

// Quotes are removed only as a pair around the whole value. They keep spaces at its ends and make
// it possible to write an empty value; there are no escapes.
std::string unquote(std::string_view v) {
    v = trim(v);
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
    return std::string(v);
}

// "PATH == VALUE" or "PATH != VALUE"; with allowMax a trailing whole number is the tick limit.
std::string parseComparison(std::string_view rest, ScriptCommand& c, bool allowMax) {
    std::string_view path = nextToken(rest);
    std::string_view op = nextToken(rest);
    if (!validPath(path)) return "needs a PATH";
    c.path = std::string(path);
    if (op == "==") c.equal = true;
    else if (op == "!=") c.equal = false;
    else return "needs == or != after the path";
    if (allowMax) {
        c.count = WAIT_UNTIL_DEFAULT_TICKS;
        std::string_view v = trim(rest);
        // A quoted value ends at its closing quote, so a number inside it stays part of the value:
        // "Level 3" in quotes followed by 200 waits for Level 3 for up to 200 ticks. Without the
        // quotes and the 200, the 3 would be the limit.
        if (!v.empty() && v.front() == '"') {
            size_t close = v.find('"', 1);
            if (close == std::string_view::npos) return "has an unclosed quote";
            std::string_view after = trim(v.substr(close + 1));
            if (!after.empty() && !parseCount(after, c.count, MAX_SCRIPT_TICKS))
                return "MAX_TICKS must be a whole number " + TICKS_RANGE;
            c.text = std::string(v.substr(1, close - 1));
            return "";
        }
        auto toks = tokens(v);
        // a trailing whole number is always the limit, never a part of the value
        if (toks.size() >= 2 && isDigits(toks.back())) {
            if (!parseCount(toks.back(), c.count, MAX_SCRIPT_TICKS)) return "MAX_TICKS must be a whole number " + TICKS_RANGE;
            // The last token points into v, so the difference is its offset. Cutting v there,
            // instead of joining the tokens again, keeps the spacing inside the value. A single
            // number, as in "score == 5", has no token before it and is the value itself.
            size_t end = toks.back().data() - v.data();
            c.text = unquote(v.substr(0, end));
            return "";
        }
        c.text = unquote(v);
        return "";
    }
    // Without a limit the whole rest is the value, trailing numbers included.
    c.text = unquote(rest);
    return "";
}

// The arguments are kept in two forms: toks for commands with separate words, and rest, with its
// spacing intact, for those that take free text. On failure c may be half filled, so the caller
// must drop it.
std::string parseLine(std::string_view line, ScriptCommand& c) {
    std::string_view rest = line;
    std::string verb(nextToken(rest));
    auto toks = tokens(rest);
    auto noArgs = [&](Op op) -> std::string {
        c.op = op;
        return toks.empty() ? "" : "takes no arguments";
    };
    auto oneTarget = [&](Op op) -> std::string {
        c.op = op;
        // takeTarget must run first, as it removes the tokens it uses; whatever is left then is
        // one argument too many.
        if (!takeTarget(toks, c.a) || !toks.empty()) return "needs one target: X Y or a PATH";
        return "";
    };
    if (verb == "wait") {
        c.op = Op::Wait;
        if (toks.size() != 1 || !parseCount(toks[0], c.count, MAX_SCRIPT_TICKS))
            return "needs a whole number of ticks " + TICKS_RANGE;
    } else if (verb == "wait-ms") {
        c.op = Op::WaitMs;
        if (toks.size() != 1 || !parseNumber(toks[0], c.ms) || !(c.ms >= 0 && c.ms <= MAX_SCRIPT_MS))
            return "needs a number of milliseconds from 0 to " + rt::numberToText(MAX_SCRIPT_MS);
    } else if (verb == "tap") {
        return oneTarget(Op::Tap);
    } else if (verb == "press") {
        return oneTarget(Op::Press);
    } else if (verb == "release") {
        return oneTarget(Op::Release);
    } else if (verb == "move") {
        return oneTarget(Op::Move);
    } else if (verb == "drag") {
        c.op = Op::Drag;
        if (!takeTarget(toks, c.a) || !takeTarget(toks, c.b) || !toks.empty())
            return "needs two targets, each X Y or a PATH";
    } else if (verb == "key") {
        c.op = Op::Key;
        if (toks.size() != 1 || (toks[0] != "back" && toks[0] != "menu" && toks[0] != "search" && toks[0] != "other"))
            return "needs back, menu, search or other";
        c.text = std::string(toks[0]);
    } else if (verb == "deactivate") {
        return noArgs(Op::Deactivate);
    } else if (verb == "activate") {
        return noArgs(Op::Activate);
    } else if (verb == "screenshot") {
        c.op = Op::Screenshot;
        c.text = unquote(rest);
        if (c.text.empty()) return "needs a file name";
    } else if (verb == "expect") {
        c.op = Op::Expect;
        return parseComparison(rest, c, false);
    } else if (verb == "wait-until") {
        c.op = Op::WaitUntil;
        return parseComparison(rest, c, true);
    } else if (verb == "expect-log") {
        c.op = Op::ExpectLog;
        c.text = unquote(rest);
        if (c.text.empty()) return "needs a text";
    } else if (verb == "expect-visible") {
        c.op = Op::ExpectVisible;
        if (toks.size() != 1 || !validPath(toks[0])) return "needs a PATH";
        c.path = std::string(toks[0]);
    } else if (verb == "expect-exit") {
        c.op = Op::ExpectExit;
        // -1 stands for any exit code; runOne compares codes only when count is 0 or more.
        c.count = -1;
        if (toks.size() > 1) return "takes at most an exit code";
        if (toks.size() == 1 && !parseCount(toks[0], c.count, MAX_EXIT_CODE))
            return "needs a whole number from 0 to " + std::to_string(MAX_EXIT_CODE) + " as exit code";
    } else {
        return "unknown command \"" + verb + "\"";
    }
    return "";
}

// Quotes make an empty value, or spaces at its ends, visible in a message.
std::string shown(const std::string& v) {
    if (v.empty() || isSpace(v.front()) || isSpace(v.back())) return "\"" + v + "\"";
    return v;
}

}  // namespace

ScriptParse parseScript(std::string_view text) {
    ScriptParse r;
    // an editor's byte order mark is no part of the first command
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    int lineNo = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        // A last line without a line break ends at the text's end; pos then lies past it and the
        // loop stops.
        if (nl == std::string_view::npos) nl = text.size();
        std::string_view line = trim(text.substr(pos, nl - pos));
        pos = nl + 1;
        // Blank lines and # lines are counted too, so the numbers match those in an editor.
        ++lineNo;
        if (line.empty() || line.front() == '#') continue;
        ScriptCommand c;
        c.line = lineNo;
        c.source = std::string(line);
        std::string why = parseLine(line, c);
        if (!why.empty()) {
            // one line, however the script line was made
            r.error = "script line " + std::to_string(lineNo) + ": " + rt::logSafe(c.source) + ": " + rt::logSafe(why);
            // A script with one bad line yields no commands at all, so its first half can't be run
            // by mistake.
            r.script.commands.clear();
            return r;
        }
        r.script.commands.push_back(std::move(c));
    }
    return r;
}

ScriptParse loadScriptFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    ScriptParse r;
    if (!in) {
        r.error = "script " + rt::logSafe(path) + ": cannot be read";
        return r;
    }
    // Room for one byte more than allowed: when that byte is filled the file is too long, and no
    // more of it has to be read to know this.
    std::string text(MAX_SCRIPT_BYTES + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // A shorter file ends the read early; gcount tells how many bytes did arrive.
    text.resize(static_cast<size_t>(in.gcount()));
    if (text.size() > MAX_SCRIPT_BYTES) {
        r.error = "script " + rt::logSafe(path) + ": longer than " + std::to_string(MAX_SCRIPT_BYTES) + " bytes";
        return r;
    }
    return parseScript(text);
}

// ---------------------------------------------------------------- resolution

rt::DisplayPtr ScriptRunner::resolveObject(std::string_view path, std::string& why) {
    // Walks down from the stage one segment at a time. On a miss, why names the path up to the
    // first segment not found, so a wrong "root.shop.door" tells whether shop or door is missing.
    auto segs = splitPath(path);
    rt::DisplayPtr cur = rt::Runtime::instance().stage();
    for (size_t i = 0; i < segs.size(); ++i) {
        rt::DisplayPtr next = cur->getObjectProperty(segs[i]);
        if (!next) {
            why = "no object " + joinPath(segs, i + 1);
            return nullptr;
        }
        cur = std::move(next);
    }
    return cur;
}

// The same walk as resolveObject, but over property hosts, so a step need not be a display object.
// readProperty uses it to find a property's owner.
std::shared_ptr<rt::PropertyHost> ScriptRunner::resolveHost(std::string_view path, std::string& why) {
    auto segs = splitPath(path);
    std::shared_ptr<rt::PropertyHost> cur = rt::Runtime::instance().stage();
    for (size_t i = 0; i < segs.size(); ++i) {
        auto next = cur->getHostProperty(segs[i]);
        if (!next) {
            why = "no object " + joinPath(segs, i + 1);
            return nullptr;
        }
        cur = std::move(next);
    }
    return cur;
}

std::optional<rt::Point> ScriptRunner::resolveTarget(const Target& t, std::string& why) {
    // Coordinates are used as given, with no check of what lies there.
    if (t.isPoint) return rt::Point{t.x, t.y};
    auto obj = resolveObject(t.path, why);
    if (!obj) return std::nullopt;
    if (!obj->onStage()) {
        why = t.path + " is not on the stage";
        return std::nullopt;
    }
    // A hidden ancestor hides the target as well, so the whole parent chain is checked. Unlike
    // isVisible, this ignores alpha.
    for (auto* o = obj.get(); o; o = o->parentRaw())
        if (!o->visible) {
            why = t.path + " is hidden" + (o == obj.get() ? "" : " (" + o->name + " has visible false)");
            return std::nullopt;
        }
    // The pointer goes to the middle of the bounds: a box at 100,50 of 40 by 20 gives 120,60.
    rt::Rect b = obj->getBounds(nullptr);
    return rt::Point{b.x + b.width / 2, b.y + b.height / 2};
}

std::optional<rt::Value> ScriptRunner::readProperty(std::string_view path, std::string& why) {
    auto segs = splitPath(path);
    // The last segment is the property and those before it are its owner: "root.currentFrame"
    // reads currentFrame from root. A path of one segment reads from the stage itself.
    std::string prop = segs.back();
    segs.pop_back();
    std::shared_ptr<rt::PropertyHost> owner = segs.empty() ? rt::Runtime::instance().stage()
                                                           : resolveHost(joinPath(segs, segs.size()), why);
    if (!owner) return std::nullopt;
    rt::Value v;
    switch (owner->getProperty(prop, v)) {
        case rt::PropStatus::Ok:
            return v;
        case rt::PropStatus::NotReadable:
            why = "property " + prop + " of " + (segs.empty() ? "the stage" : joinPath(segs, segs.size())) +
                  " is not readable";
            return std::nullopt;
        default:
            why = "no property " + prop + " on " + (segs.empty() ? "the stage" : joinPath(segs, segs.size()));
            return std::nullopt;
    }
}

// Needs the object on the stage, and it and each ancestor below the stage visible with alpha above
// 0. It doesn't test whether something covers the object or whether it lies outside the screen.
bool ScriptRunner::isVisible(std::string_view path, std::string& why) {
    auto obj = resolveObject(path, why);
    if (!obj) return false;
    if (!obj->onStage()) {
        why = std::string(path) + " is not on the stage";
        return false;
    }
    for (auto* o = obj.get(); o && o->kind() != rt::DisplayKind::Stage; o = o->parentRaw()) {
        std::string who = o == obj.get() ? std::string(path) : std::string(path) + "'s ancestor " + o->name;
        if (!o->visible) {
            why = who + " has visible false";
            return false;
        }
        // Written as a negation so that an alpha that is not a number fails too.
        if (!(o->alpha > 0)) {
            why = who + " has alpha " + rt::numberToText(o->alpha);
            return false;
        }
    }
    return true;
}

// ---------------------------------------------------------------- running

std::string ScriptRunner::checkValue(const ScriptCommand& c) {
    std::string why;
    auto v = readProperty(c.path, why);
    // A property that can't be read fails the check for != as well, so a misspelt path doesn't
    // pass as "different".
    if (!v) return why;
    std::string got = v->toText();
    // Compares texts, not numbers: 5.0 in a script doesn't match a property whose text is 5. For
    // != equal is false, so the line passes when the texts differ.
    if ((got == c.text) == c.equal) return "";
    return c.equal ? "got " + shown(got) : "got " + shown(got) + ", which it should not be";
}

std::string ScriptRunner::runOne(const ScriptCommand& c) {
    auto& rt = rt::Runtime::instance();
    auto& stage = *rt.stage();
    std::string why;
    switch (c.op) {
        case Op::Wait:
            rt.runTicks(c.count);
            return "";
        case Op::WaitMs:
            rt.advanceMs(c.ms);
            return "";
        case Op::Tap:
        case Op::Press:
        case Op::Release:
        case Op::Move: {
            auto p = resolveTarget(c.a, why);
            if (!p) return why;
            if (c.op == Op::Move) {
                stage.pointerMove(p->x, p->y);
            } else if (c.op == Op::Press) {
                stage.pointerDown(p->x, p->y);
            } else if (c.op == Op::Release) {
                stage.pointerUp(p->x, p->y);
            } else {
                // The tick between down and up lets the app run once with the pointer held. The
                // point was resolved before it, so the release goes to the same place even if the
                // object has moved.
                stage.pointerDown(p->x, p->y);
                rt.runTicks(1);
                stage.pointerUp(p->x, p->y);
            }
            return "";
        }
        case Op::Drag: {
            // Both ends are resolved before the press, so a missing end fails the line without
            // leaving the pointer down.
            auto from = resolveTarget(c.a, why);
            if (!from) return why;
            auto to = resolveTarget(c.b, why);
            if (!to) return why;
            stage.pointerDown(from->x, from->y);
            rt.runTicks(1);
            // f grows in equal steps up to 1, so the last move arrives at the end point. If the
            // app asks to exit on the way, the steps stop but the pointer is still lifted.
            for (int i = 1; i <= DRAG_STEPS && !rt.exitRequested(); ++i) {
                double f = double(i) / DRAG_STEPS;
                stage.pointerMove(from->x + (to->x - from->x) * f, from->y + (to->y - from->y) * f);
                rt.runTicks(1);
            }
            stage.pointerUp(to->x, to->y);
            return "";
        }
        case Op::Key:
            stage.keyDown(c.text);
            return "";
        case Op::Deactivate:
            rt.deactivate();
            return "";
        case Op::Activate:
            rt.activate();
            return "";
        case Op::Screenshot:
            if (!_screenshot) return "no renderer for screenshots";
            return _screenshot(c.text);
        case Op::Expect:
            return checkValue(c);
        case Op::WaitUntil:
            // The check comes before the tick, so a limit of 0 checks once and a limit of 3 checks
            // up to four times, after 0, 1, 2 and 3 ticks. An object that doesn't exist yet counts
            // as not there so far, which lets a script wait for it to appear.
            for (int ticks = 0;; ++ticks) {
                std::string r = checkValue(c);
                if (r.empty()) return "";
                if (ticks >= c.count) return r + " after " + std::to_string(c.count) + " ticks";
                if (rt.exitRequested()) return r + " when the app exited";
                rt.runTicks(1);
            }
        case Op::ExpectLog:
            // Without a log history the line fails as if the text had not been logged.
            if (_log && _log->contains(c.text)) return "";
            return "no log line contains " + shown(c.text);
        case Op::ExpectVisible:
            return isVisible(c.path, why) ? "" : why;
        case Op::ExpectExit:
            if (!rt.exitRequested()) return "the app has not asked to exit";
            if (c.count >= 0 && rt.exitCode() != c.count)
                return "the app exited with code " + std::to_string(rt.exitCode());
            return "";
    }
    return "unknown command";
}

// Runs the commands in order and ends at the first failure, so later lines can rely on the earlier
// ones having worked.
ScriptOutcome ScriptRunner::run(const Script& script) {
    auto& rt = rt::Runtime::instance();
    const auto& cmds = script.commands;
    for (size_t i = 0; i < cmds.size(); ++i) {
        const ScriptCommand& c = cmds[i];
        auto fail = [&](const std::string& why) {
            return ScriptOutcome{false, "script line " + std::to_string(c.line) + ": " + c.source + ": " + why};
        };
        std::string why;
        // A standard exception thrown while a command runs becomes that line's failure, with its
        // number and text, instead of ending the program.
        try {
            why = runOne(c);
        } catch (const std::exception& e) {
            why = std::string("error: ") + e.what();
        }
        if (!why.empty()) return fail(why);
        // Once the app has asked to exit nothing more happens in it; only expect-exit may follow.
        if (rt.exitRequested() && i + 1 < cmds.size() && cmds[i + 1].op != Op::ExpectExit)
            return fail("the app exited (code " + std::to_string(rt.exitCode()) + ") with lines of the script left");
    }
    return {};
}

}  // namespace app
