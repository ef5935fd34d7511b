#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

#include "support/TempDir.h"
#include "app/App.h"
#include "runtime/Log.h"

// A folder, a FIFO or a missing file after --script or --settings stops the start with one line
// and exit code 2; a folder once passed as a script of no commands.
TEST(CommandLineFiles, ScriptAndSettingsMustBeReadableRegularFiles) {
    TempDir dir;
    std::string fifo = dir.str() + "/pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    std::string script = dir.str() + "/ok.play";
    std::ofstream(script) << "wait 1\n";
    struct Case {
        std::vector<std::string> args;
        std::string line;
    } cases[] = {
        {{"--headless", "--script", dir.str()}, "[cupcake] --script " + dir.str() + " is a folder, not a file"},
        {{"--headless", "--script", fifo}, "[cupcake] --script " + fifo + " is not a regular file"},
        {{"--headless", "--script", dir.str() + "/none.play"}, "[cupcake] --script " + dir.str() + "/none.play cannot be read"},
        {{"--headless", "--script", script, "--settings", dir.str()},
         "[cupcake] --settings " + dir.str() + " is a folder, not a file"},
    };
    for (auto& c : cases) {
        rt::LogCapture logs;
        EXPECT_EQ(app::runApp(c.args), app::EXIT_BAD_START) << c.line;
        ASSERT_FALSE(logs.lines().empty());
        EXPECT_EQ(logs.lines().front().rfind(c.line, 0), 0u) << logs.lines().front();
        EXPECT_EQ(logs.lines().size(), 1u);
    }
}
