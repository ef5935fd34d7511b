#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace app {

struct AppOptions {
    bool help = false;
    bool headless = false;
    std::optional<int> frames;
    std::string screenshot;
    std::string script;
    std::string settingsFile;
    std::string dataDir;
    std::string assetsDir;
    std::optional<uint64_t> seed;
    // Headless: at the end, one line with the longest tick's real time.
    bool tickReport = false;
    // Headless: the phone's screen in pixels the stage is stretched to (screenshots too).
    int screenWidth = 1280, screenHeight = 768;
};

struct CommandLineResult {
    AppOptions options;
    std::string error;  // empty when the command line is good
    bool ok() const { return error.empty(); }
};

// hostRunsScripts: the host runs --script in its own loop (a browser page), without --headless.
CommandLineResult parseCommandLine(const std::vector<std::string>& args, bool hostRunsScripts = false);
std::string usageText();

}  // namespace app
