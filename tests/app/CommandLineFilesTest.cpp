#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

#include "support/TempDir.h"
#include "app/App.h"
#include "app/PlayScript.h"
#include "platform/InstanceLock.h"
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

// One writer per data folder: while another instance holds it, a second start says so in one
// line and exits 2 before it touches a file there; the same folder is free again afterwards.
TEST(CommandLineFiles, ASecondInstanceOnTheSameDataFolderStops) {
    TempDir dir;
    std::string why;
    bool held = false;
    auto first = rt::InstanceLock::acquire(dir.path() / "app", why, held);
    ASSERT_TRUE(first) << why;
    {
        rt::LogCapture logs;
        EXPECT_EQ(app::runApp({"--headless", "--frames", "1", "--data-dir", dir.str()}), app::EXIT_BAD_START);
        EXPECT_TRUE(logs.contains("[cupcake] the data folder " + dir.str() +
                                  " is in use by another instance of the game; close that one first"));
        EXPECT_FALSE(logs.contains("random seed"));
    }
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "app" / "stores.sqlite"));
    auto second = rt::InstanceLock::acquire(dir.path() / "app", why, held);
    EXPECT_FALSE(second);
    EXPECT_TRUE(held);
    first.reset();
    EXPECT_TRUE(rt::InstanceLock::acquire(dir.path() / "app", why, held)) << why;
}

// A script file is judged on its first megabyte; a byte order mark before it is no command.
TEST(CommandLineFiles, LongScriptsAreRefusedUnread) {
    TempDir dir;
    std::string script = dir.str() + "/long.play";
    {
        std::ofstream out(script, std::ios::binary);
        for (size_t n = 0; n <= app::MAX_SCRIPT_BYTES / 7; ++n) out << "wait 1\n";
    }
    rt::LogCapture logs;
    EXPECT_EQ(app::runApp({"--headless", "--script", script, "--data-dir", dir.str() + "/d"}), app::EXIT_BAD_START);
    ASSERT_EQ(logs.lines().size(), 1u);
    EXPECT_EQ(logs.lines()[0], "[cupcake] script " + script + ": longer than " + std::to_string(app::MAX_SCRIPT_BYTES) + " bytes");
}
