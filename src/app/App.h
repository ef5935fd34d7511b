#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace app {

// Exit codes of the program.
constexpr int EXIT_OK = 0;
constexpr int EXIT_SCRIPT_FAILED = 1;  // a play script line failed, or the final screenshot
constexpr int EXIT_BAD_START = 2;      // command line, settings, clip library or script file
constexpr int EXIT_INTERNAL = 3;       // an error escaped the game

// The composition root: everything main() does, from the arguments after the program name.
int runApp(const std::vector<std::string>& args);

// What a host whose system owns the loop (a browser) hears of the play script it runs.
struct ScriptReports {
    // A play script wrote this screenshot file.
    std::function<void(const std::string& file)> screenshotWritten;
    // A play script has ended: "script passed: N commands" or the failing line.
    std::function<void(const std::string& outcome)> scriptEnded;
};

// The app as runApp starts it, then driven one frame at a time by the host's system: frame() once
// per animation frame until it returns false. A play script (--script) moves the clock itself, as
// fast as the frame's budget allows while no answer is awaited and in real time while one is; once
// it has ended the app goes on in real time.
class HostedApp {
public:
    // Null when the app ended at its start (help, a bad command line or settings), with the code.
    static std::unique_ptr<HostedApp> start(const std::vector<std::string>& args, ScriptReports reports, int& exitCode);
    ~HostedApp();  // shuts the app down as runApp does
    // budgetMs: how long this frame may run a play script.
    bool frame(double budgetMs = 10);
    int exitCode() const;
    // A property's text form by the play scripts' paths (root.currentFrame), for the host's tests;
    // empty with why set when there is none.
    static std::string read(const std::string& path, std::string& why);

    struct State;

private:
    HostedApp() = default;
    std::unique_ptr<State> _s;
};

// Registers the clip classes of every subsystem that is built into the program.
void registerSubsystemClasses();

}  // namespace app
