/*
 * Turns the argument list into options in one pass from left to right, stopping at the first
 * argument that is wrong. Rules about combinations, such as options that need --headless, are
 * checked after the loop, so the order of the options doesn't matter. An option given twice keeps
 * its last value. On an error the options hold whatever was read up to then.
 */
#include "app/CommandLine.h"

#include <charconv>

namespace app {

namespace {

// Accepts a number only when it uses up the whole text: "12x" stops at the x and fails, as do a
// leading space, a plus sign or a value too large for T. A minus sign is read only for signed
// types, so "-1" is no seed. After a failure out may already be changed, so callers parse into a
// local first.
template <class T>
bool parseWhole(const std::string& s, T& out) {
    if (s.empty()) return false;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && p == s.data() + s.size();
}

}  // namespace

std::string usageText() {
    return "usage: cupcake-shop [options]\n"
           "  (no options)        open a window and play\n"
           "  --headless          no window; a virtual clock that runs as fast as it can\n"
           "  --frames N          headless: run N ticks (after the script, if one is given), then exit\n"
           "  --script FILE       headless: run a play script; exit 0 when it passes, 1 when a line fails\n"
           "  --screenshot FILE   headless: write a PNG of the last frame, at the screen's size\n"
           "  --screen WxH        headless: the screen's size in pixels (1280x768; 2400x1080, 2048x1536, ...)\n"
           "  --settings FILE     build settings (JSON) over the compiled defaults\n"
           "  --data-dir DIR      keep every file and store under DIR\n"
           "  --assets DIR        the asset folder (art/, sounds/, fonts/, library/)\n"
           "  --seed N            seed the random source, so every run meets the same customers\n"
           "  --tick-report       headless: at the end, print the longest tick in real milliseconds\n"
           "  --help              this text\n";
}

CommandLineResult parseCommandLine(const std::vector<std::string>& args, bool hostRunsScripts) {
    CommandLineResult r;
    AppOptions& o = r.options;
    // The size has defaults, so the options alone can't tell "--screen 1280x768" from no --screen
    // at all.
    bool screen = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Takes the next argument as the value, even one that starts with dashes, and moves i past
        // it so that the loop doesn't read it as an option. An empty value counts as missing,
        // which lets the checks below take an empty text to mean "not given".
        auto value = [&](std::string& out) {
            if (i + 1 >= args.size() || args[i + 1].empty()) {
                r.error = a + " needs a value";
                return false;
            }
            out = args[++i];
            return true;
        };
        std::string v;
        if (a == "--help" || a == "-h") {
            o.help = true;
        } else if (a == "--headless") {
            o.headless = true;
        } else if (a == "--tick-report") {
            o.tickReport = true;
        } else if (a == "--frames") {
            if (!value(v)) return r;
            int n = 0;
            if (!parseWhole(v, n) || n < 0) {
                r.error = "--frames needs a whole number of ticks, 0 or more (got \"" + v + "\")";
                return r;
            }
            o.frames = n;
        } else if (a == "--seed") {
            if (!value(v)) return r;
            uint64_t n = 0;
            if (!parseWhole(v, n)) {
                r.error = "--seed needs a whole number, 0 or more (got \"" + v + "\")";
                return r;
            }
            o.seed = n;
        } else if (a == "--screen") {
            if (!value(v)) return r;
            // Splits at the first x: "2400x1080" gives 2400 and 1080, while "1x2x3" leaves "2x3",
            // which is no whole number.
            size_t x = v.find('x');
            int w = 0, h = 0;
            if (x == std::string::npos || !parseWhole(v.substr(0, x), w) || !parseWhole(v.substr(x + 1), h) || w < 1 ||
                h < 1 || w > 8192 || h > 8192) {
                r.error = "--screen needs WIDTHxHEIGHT in pixels, each 1 to 8192 (got \"" + v + "\")";
                return r;
            }
            o.screenWidth = w, o.screenHeight = h;
            screen = true;
        } else if (a == "--screenshot") {
            if (!value(o.screenshot)) return r;
        } else if (a == "--script") {
            if (!value(o.script)) return r;
        } else if (a == "--settings") {
            if (!value(o.settingsFile)) return r;
        } else if (a == "--data-dir") {
            if (!value(o.dataDir)) return r;
        } else if (a == "--assets") {
            if (!value(o.assetsDir)) return r;
        } else {
            r.error = "unknown option \"" + a + "\" (see --help)";
            return r;
        }
    }
    // Help skips the combination checks, so "--help --frames 5" is good, but an unknown option
    // beside it is still an error.
    if (o.help) return r;
    if (!o.headless) {
        // Names the first offending option in this order. frames is an optional, so "--frames 0"
        // counts as given too. A host that runs scripts itself may have --script without
        // --headless.
        const char* needs = o.frames                                   ? "--frames"
                            : !o.script.empty() && !hostRunsScripts ? "--script"
                            : !o.screenshot.empty()                ? "--screenshot"
                            : screen                               ? "--screen"
                            : o.tickReport                         ? "--tick-report"
                                                                   : nullptr;
        if (needs) {
            r.error = std::string(needs) + " needs --headless";
            return r;
        }
    } else if (!o.frames && o.script.empty()) {
        // A headless run needs something that ends it, either a tick count, which may be 0, or a
        // script.
        r.error = "--headless needs --frames N or --script FILE";
    }
    return r;
}

}  // namespace app
