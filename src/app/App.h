#pragma once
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

// Registers the clip classes of every subsystem that is built into the program.
void registerSubsystemClasses();

}  // namespace app
