// consent-check: reads a popup description as the consent service would send it, runs it on the
// framework's own parser, interpreter and elements, walks every way a child or a parent can go
// through it, and says where someone would be stuck or what would be recorded.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>
#include <unistd.h>

#include "Description.h"
#include "Report.h"
#include "Walk.h"
#include "platform/HttpClient.h"
#include "backend/sdl/Backend.h"
#include "privacy/ConsentServices.h"
#include "privacy/CtrlEU.h"
#include "privacy/PrivacyPolicy.h"
#include "runtime/Json.h"
#include "runtime/Log.h"
#include "runtime/Runtime.h"
#include "runtime/TextField.h"

namespace fs = std::filesystem;

namespace {

// The status is the result for scripts. EXIT_UNREADABLE also covers a bad option, an unusable
// stored file and a missing assets folder, so 1 stays reserved for a finished walk that found
// something.
constexpr int EXIT_CLEAN = 0, EXIT_FINDINGS = 1, EXIT_UNREADABLE = 2;

const char* USAGE =
    "usage: consent-check [options] FILE\n"
    "       consent-check [options] --url URL\n"
    "Checks a consent popup description: parse findings with line and column, a walk of every\n"
    "press and answer, and the outcome table of what the consent step records.\n"
    "  --url URL        fetch the description; an address ending in / is the consent service's\n"
    "                   base, asked as the app asks it (consent.php?&application_id=..&os=..)\n"
    "  --app-id ID      application identifier for --url (default com.frostlane.cupcakes)\n"
    "  --stored FILE    JSON object of consent values as an earlier launch stored them\n"
    "  --shots DIR      a PNG of every reached popup over the dimmed preloader\n"
    "  --html FILE      one page with the popups, the flow graph and the outcome table\n"
    "  --depth N        most actions on one path (default 24)\n"
    "  --year N         the device's calendar year for the year picker (default 2025)\n"
    "  --assets DIR     the game's assets folder (default: the source tree's)\n"
    "Exit status: 0 nothing found, 1 findings, 2 the description cannot be read.\n";

// Reads in binary so that line ends reach the parser unchanged and its positions match the file.
// An empty file counts as success and gives an empty text.
bool readFile(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::stringstream ss;
    ss << in.rdbuf();
    out = ss.str();
    return !in.bad();
}

// Through the platform's client, on the runtime's loop, as the app receives it.
bool fetch(const std::string& url, std::string& out, std::string& why) {
    rt::HttpClient client;
    // The callback writes to these locals by reference, and done is a plain bool, so the answer
    // has to arrive on this thread, inside one of the two polls below.
    bool done = false;
    rt::HttpResponse resp;
    client.get(url, [&](const rt::HttpResponse& r) {
        resp = r;
        done = true;
    });
    // The deadline uses the steady clock, so a change of the system time can neither stretch nor
    // cut the 40 seconds.
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(40);
    while (!done && std::chrono::steady_clock::now() < end) {
        client.poll();
        rt::Runtime::instance().pollSources();
        if (!done) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (!done) {
        why = "no answer from " + url;
        return false;
    }
    if (!resp.ok) {
        // A transport error has its own text and is preferred; without one the status is shown, so
        // a 404 reads as the address followed by "status 404".
        why = url + ": " + (resp.error.empty() ? "status " + std::to_string(resp.status) : resp.error);
        return false;
    }
    out = resp.body;
    return true;
}

// Borrows the app's own address building: it sets a process-wide environment, asks the policy
// singleton for the address, then resets both. Without the reset the base and application id given
// here would still be set when the popups are built and walked.
std::string descriptionAddress(const std::string& base, const std::string& appId) {
    privacy::PrivacyEnv env;
    env.consentBaseUrl = base;
    env.applicationId = appId;
    env.platformVersion = "AND 14";
    privacy::setPrivacyEnv(env);
    std::string url = privacy::PrivacyPolicy::INS().descriptionUrl();
    privacy::PrivacyPolicy::reset();
    privacy::setPrivacyEnv({});
    return url;
}

bool readStored(const std::string& path, rt::ValueMap& out, std::string& why) {
    std::string text;
    if (!readFile(path, text)) {
        why = "cannot read " + path;
        return false;
    }
    // Gets the parser's message, which is quoted only when the text failed to parse; valid JSON
    // that is not an object, such as a list, is refused without it.
    std::string bad;
    auto parsed = rt::parseJson(text, &bad);
    if (!parsed || !parsed->is_object()) {
        why = path + " is not a JSON object of consent values" + (parsed ? "" : " (" + bad + ")");
        return false;
    }
    for (auto& [k, v] : parsed->items()) {
        // The integer test stands before the general number test because the library counts
        // integers as numbers too: 5 becomes an int value, 5.5 a double. A nested list or object
        // stops the load and names its key.
        if (v.is_null()) out[k] = rt::Value();
        else if (v.is_boolean()) out[k] = rt::Value(v.get<bool>());
        else if (v.is_number_integer()) out[k] = rt::Value(int32_t(v.get<long long>()));
        else if (v.is_number()) out[k] = rt::Value(v.get<double>());
        else if (v.is_string()) out[k] = rt::Value(v.get<std::string>());
        else {
            why = path + ": " + k + " is neither a number, a text, a boolean nor null";
            return false;
        }
    }
    // The values go through the framework's typing rules, as a load would have them.
    rt::ValueMap typedMap;
    // Builds a second map with the type each key's prefix asks for. A key with no prefix, or with
    // one other than these four, is dropped, and a null stays an empty value instead of being
    // converted.
    for (auto& [k, v] : out) {
        auto p = privacy::valuePrefix(k);
        if (!p) continue;
        if (*p == "bol") typedMap[k] = v.isNone() ? v : v.as(rt::ValueType::Bool);
        else if (*p == "str") typedMap[k] = v.isNone() ? v : v.as(rt::ValueType::Text);
        else if (*p == "num") typedMap[k] = v.isNone() ? v : v.as(rt::ValueType::Number);
        else if (*p == "int") typedMap[k] = v.isNone() ? v : v.as(rt::ValueType::Int);
    }
    out = typedMap;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::string file, url, storedFile, shots, html, appId = "com.frostlane.cupcakes";
    std::string assets = std::string(CUPCAKE_SOURCE_DIR) + "/assets";
    check::Options o;
    std::vector<std::string> args(argv + 1, argv + argc);
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Takes the following argument and moves the shared index past it, so the loop doesn't
        // read the value as an option or a file name. A missing value ends the program here.
        auto value = [&](std::string& into) {
            if (i + 1 >= args.size()) {
                std::fprintf(stderr, "consent-check: %s needs a value\n%s", a.c_str(), USAGE);
                std::exit(EXIT_UNREADABLE);
            }
            into = args[++i];
        };
        auto number = [&](int& into) {
            std::string v;
            value(v);
            char* end = nullptr;
            long n = std::strtol(v.c_str(), &end, 10);
            // Rejects text after the digits ("12x"), an empty value (read as 0), and numbers too
            // large for long, which strtol clamps to a value far above the limit. The limit of
            // 100000 also makes the cast to int lossless.
            if (!end || *end || n <= 0 || n > 100000) {
                std::fprintf(stderr, "consent-check: %s wants a positive number, not %s\n", a.c_str(), v.c_str());
                std::exit(EXIT_UNREADABLE);
            }
            into = int(n);
        };
        if (a == "-h" || a == "--help") {
            std::fputs(USAGE, stdout);
            return EXIT_CLEAN;
        } else if (a == "--url") value(url);
        else if (a == "--app-id") value(appId);
        else if (a == "--stored") value(storedFile);
        else if (a == "--shots") value(shots);
        else if (a == "--html") value(html);
        else if (a == "--assets") value(assets);
        else if (a == "--depth") number(o.maxDepth);
        else if (a == "--year") number(o.year);
        else if (!a.empty() && a[0] == '-') {
            std::fprintf(stderr, "consent-check: unknown option %s\n%s", a.c_str(), USAGE);
            return EXIT_UNREADABLE;
        } else if (file.empty()) file = a;
        else {
            std::fprintf(stderr, "consent-check: one description at a time\n%s", USAGE);
            return EXIT_UNREADABLE;
        }
    }
    // The two tests are equal when both sources are given and when neither is, so this one
    // comparison enforces exactly one source.
    if (file.empty() == url.empty()) {
        std::fprintf(stderr, "consent-check: give a description file or --url\n%s", USAGE);
        return EXIT_UNREADABLE;
    }

    // Has to live until main returns: the capture ends with this object, and the report goes to
    // standard output while it is still active.
    rt::LogCapture quiet;  // the framework's own log lines are not the report
    std::string text, name = file, why;
    if (!url.empty()) {
        // A trailing slash marks a base address that still needs the app's query; another address
        // is fetched as it stands. The final address also becomes the name in the report.
        std::string address = url.back() == '/' ? descriptionAddress(url, appId) : url;
        name = address;
        if (!fetch(address, text, why)) {
            std::fprintf(stderr, "consent-check: cannot fetch the description: %s\n", why.c_str());
            return EXIT_UNREADABLE;
        }
    } else if (!readFile(file, text)) {
        std::fprintf(stderr, "consent-check: cannot read %s\n", file.c_str());
        return EXIT_UNREADABLE;
    }
    if (!storedFile.empty() && !readStored(storedFile, o.stored, why)) {
        std::fprintf(stderr, "consent-check: %s\n", why.c_str());
        return EXIT_UNREADABLE;
    }
    if (!fs::is_directory(assets + "/library")) {
        std::fprintf(stderr, "consent-check: no assets in %s\n", assets.c_str());
        return EXIT_UNREADABLE;
    }

    o.description = text;
    o.assetsDir = assets;
    std::string tmpShots;
    // The page shows the popups' pictures, so without --shots they go to a temporary folder. The
    // process id in its name keeps two runs at the same time apart, and the folder is removed once
    // the page is written.
    if (!html.empty() && shots.empty()) {
        tmpShots = (fs::temp_directory_path() / ("consent-check-" + std::to_string(::getpid()))).string();
        shots = tmpShots;
    }
    o.shotsDir = shots;

    // The text engine is set before the library is loaded and the popups are built, and is cleared
    // again before main returns.
    rt::TextEngine::setCurrent(rt::sdl::makeTextEngine(assets + "/fonts"));
    check::prepareLibrary(assets);

    // The measured time covers reading the description, building each popup on its own and the
    // walk; loading the library is left out.
    auto started = std::chrono::steady_clock::now();
    check::Description d = check::describe(text);
    // Building the popups one by one complements the walk: it also reports on popups that no path
    // reaches.
    auto built = check::buildEveryPopup(d, o);
    check::WalkResult w = check::walk(d, o);
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();

    check::Report rep = check::makeReport(name, d, built, w);
    std::cout << check::textReport(rep, d, w, ms);
    if (!html.empty()) {
        std::ofstream out(html, std::ios::binary);
        out << check::htmlReport(rep, d, w);
        if (!out) {
            std::fprintf(stderr, "consent-check: cannot write %s\n", html.c_str());
        }
    }
    if (!tmpShots.empty()) fs::remove_all(tmpShots);
    rt::TextEngine::setCurrent(nullptr);
    // The status follows the report's count of findings, so the printed text and the exit status
    // agree.
    return rep.counted > 0 ? EXIT_FINDINGS : EXIT_CLEAN;
}
