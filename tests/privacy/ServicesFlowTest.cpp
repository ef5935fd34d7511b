// The description request and the callback against the reference services on loopback.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "PrivacyFixture.h"
#include "platform/HttpClient.h"
#include "platform/KeyValueStore.h"

using namespace privacy;
namespace fs = std::filesystem;

namespace {

// Runs the reference services as a child process for as long as the object lives. The port stays 0
// when the program is absent, the pipe cannot be made or the child ends before it reports its
// address, so it has to be checked before use.
class ServicesProcess {
public:
    explicit ServicesProcess(std::vector<std::string> extra, const fs::path& record) {
        const char* bin = std::getenv("CUPCAKE_BIN_DIR");
        std::string exe = std::string(bin ? bin : "") + "/cupcake-services";
        if (!bin || !fs::exists(exe)) return;
        int out[2];
        if (pipe(out) != 0) return;
        // Port 0 lets the system choose a free port, so test runs side by side do not collide. The
        // real number is read from the child's output.
        std::vector<std::string> args = {exe, "--port", "0", "--record", record.string()};
        args.insert(args.end(), extra.begin(), extra.end());
        _pid = fork();
        if (_pid == 0) {
            dup2(out[1], 1);
            close(out[0]);
            close(out[1]);
            // These pointers lead into args, which stays alive until execv replaces the process.
            // The list must end with a null pointer.
            std::vector<char*> argv;
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(exe.c_str(), argv.data());
            // Reached only when execv fails. _exit leaves without running the exit handlers or
            // flushing the buffers copied from the test process.
            _exit(127);
        }
        // While the parent holds a write end, read would not see the end of the output if the
        // child died, and the loop below would hang.
        close(out[1]);
        std::string line;
        char ch;
        while (read(out[0], &ch, 1) == 1) {
            if (ch == '\n') {
                if (line.rfind("[services] listening on 127.0.0.1:", 0) == 0) {
                    port = std::stoi(line.substr(line.rfind(':') + 1));
                    break;
                }
                line.clear();
            } else {
                line += ch;
            }
        }
        // The read end stays open until the destructor, because a child that writes to a pipe
        // without a reader would be killed by SIGPIPE.
        _out = out[0];
    }
    ~ServicesProcess() {
        if (_pid > 0) {
            kill(_pid, SIGTERM);
            int st;
            // A server holding a delayed answer may take its time; it is ours to stop.
            for (int i = 0; i < 100 && waitpid(_pid, &st, WNOHANG) == 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            // 0 means the child is still running after about one second of polling. If the loop
            // has already collected it, this call gives -1 and the kill is skipped.
            if (waitpid(_pid, &st, WNOHANG) == 0) {
                kill(_pid, SIGKILL);
                waitpid(_pid, &st, 0);
            }
        }
        if (_out >= 0) close(_out);
    }
    int port = 0;

private:
    pid_t _pid = -1;
    int _out = -1;
};

// The server may still be writing while this reads. With exceptions off, a half-written line
// parses to a discarded value, which is not an object and is left out.
std::vector<std::string> recordedQueries(const fs::path& record) {
    std::vector<std::string> q;
    std::ifstream in(record);
    std::string line;
    while (std::getline(in, line)) {
        auto j = nlohmann::json::parse(line, nullptr, false);
        if (j.is_object() && j.value("route", "") == "consent.php") q.push_back(j.value("query", ""));
    }
    return q;
}

}  // namespace

class ServicesFlowTest : public PrivacyTest {
protected:
    void start(std::vector<std::string> flags) {
        // The process id and test name keep the folders of parallel runs apart.
        tmp = fs::temp_directory_path() / ("privacy-flow-" + std::to_string(getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(tmp);
        fs::create_directories(tmp);
        server = std::make_unique<ServicesProcess>(flags, tmp / "record.jsonl");
        if (server->port == 0) GTEST_SKIP() << "cupcake-services not built in CUPCAKE_BIN_DIR";
        stores = std::make_unique<rt::Stores>(tmp / "app");
        client = std::make_shared<rt::HttpClient>();
        // Replaces the fake store and transport from the base set-up. This has to happen before
        // init, which sends the request.
        PrivacyEnv env;
        env.consentBaseUrl = "http://127.0.0.1:" + std::to_string(server->port) + "/";
        env.store = consentStoreOn(stores->open("kelEU"));
        env.http = client;
        env.platformVersion = "AND 14";
        env.applicationId = "com.frostlane.cupcakes";
        setPrivacyEnv(env);
        auto& p = PrivacyPolicy::INS();
        p.allFormsClosedFun = [this] { ++closed; };
        p.popupSize = 1.19;
        p.init(root, 1280, 768);
    }
    // Ticks on the real clock's pace until pred holds (or a real-time limit passes).
    bool ticksUntil(const std::function<bool()>& pred, int limitMs = 8000) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
        while (!pred()) {
            if (std::chrono::steady_clock::now() > end) return false;
            rt::Runtime::instance().runTicks(1);
        }
        return true;
    }
    void TearDown() override {
        // The policy is reset first, so it is gone before the client and stores it worked with.
        // The folder is removed after the server has stopped, since the server writes its record
        // there.
        PrivacyPolicy::reset();
        client.reset();
        stores.reset();
        server.reset();
        if (!tmp.empty()) fs::remove_all(tmp);
        PrivacyTest::TearDown();
    }
    fs::path tmp;
    std::unique_ptr<ServicesProcess> server;
    std::unique_ptr<rt::Stores> stores;
    std::shared_ptr<rt::HttpClient> client;
    int closed = 0;
};

TEST_F(ServicesFlowTest, FirstStartWithAnAnswerShowsTheFirstPopup) {
    start({});
    // The answer needs real time to arrive. Without pacing, the ticks would run through the
    // 150-tick wait almost at once and bring the fallback.
    rt::Runtime::instance().setRealTimePacing(true);
    auto c = PrivacyPolicy::INS().ctrlEU();
    ASSERT_TRUE(ticksUntil([&] { return PrivacyPolicy::INS().popupDataFromServer().has_value(); }));
    EXPECT_FALSE(logs.contains("loadDefaultGlobVar"));
    EXPECT_TRUE(c->flowOpen());
    EXPECT_TRUE(c->element("vec_panel"));
    EXPECT_TRUE(c->element("txt_title"));
    EXPECT_EQ(c->btnMainConsent->scaleX, 1);
    ASSERT_TRUE(c->popupTable());
    EXPECT_EQ((*c->popupTable())[0], "popup_age");
    EXPECT_EQ(c->popupTable()->size(), 14u);  // seven popups
    auto q = recordedQueries(tmp / "record.jsonl");
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0], "&application_id=com.frostlane.cupcakes&os=AND");
    // the description reached the real store
    auto stored = stores->open("kelEU").get("defaultSettingsData");
    ASSERT_TRUE(stored);
    EXPECT_EQ(std::get<rt::Value>(*stored).toText(), *PrivacyPolicy::INS().popupDataFromServer());
}

TEST_F(ServicesFlowTest, FirstStartWithAFailureAppliesTheFallbackAndReportsOnce) {
    start({"--fail", "consent.php"});
    rt::Runtime::instance().setRealTimePacing(true);
    ASSERT_TRUE(ticksUntil([&] { return closed > 0; }));
    EXPECT_TRUE(logs.contains("\t!!!!\tERROR [PrivacyPolice] loadPopupData: "));
    EXPECT_EQ(closed, 1);
    // the unchecked callback goes out and fails, so int_callback keeps its 0
    ASSERT_TRUE(ticksUntil([&] { return recordedQueries(tmp / "record.jsonl").size() >= 2 && client->openCount() == 0; }));
    auto q = recordedQueries(tmp / "record.jsonl");
    // The server drops the callback's connection; the transport may retry it once on a fresh one.
    ASSERT_GE(q.size(), 2u);
    ASSERT_LE(q.size(), 3u);
    if (q.size() == 3) {
        EXPECT_EQ(q[2], q[1]);
    }
    EXPECT_NE(q[1].find("int_callback=0"), std::string::npos);
    // A consent value that is not set goes out as the word null.
    EXPECT_NE(q[1].find("int_agree=null"), std::string::npos);
    // The description request carries application_id, so its absence shows that this is the
    // callback and not a repeat of the first request.
    EXPECT_EQ(q[1].find("application_id"), std::string::npos);
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(PrivacyPolicy::INS().getGlobalValue("int_callback"), rt::Value(int32_t(0)));
}

TEST_F(ServicesFlowTest, FirstStartWithSilenceFallsBackOnThe151stTick) {
    // A delay of a minute outlasts the test, so the server stays silent throughout. Pacing is left
    // off, so the 151 ticks need not take their real time.
    start({"--delay-ms", "60000"});
    rt::Runtime::instance().runTicks(150);
    EXPECT_EQ(closed, 0);
    rt::Runtime::instance().runTicks(1);
    EXPECT_EQ(closed, 1);
    EXPECT_TRUE(logs.contains("[PrivacyPolicy] loadDefaultGlobVar()"));
    EXPECT_FALSE(PrivacyPolicy::INS().requestOpen());
    EXPECT_EQ(client->openCount(), 1u) << "only the policy page, which the server holds, is still open";
    EXPECT_TRUE(PrivacyPolicy::INS().getGlobalValue("int_agree").isNone());
    auto level = stores->open("kelEU").get("level");
    ASSERT_TRUE(level);
    // The fallback's 0 is not only held in memory but also written to the level record of the real
    // store.
    EXPECT_EQ(std::get<rt::ValueMap>(*level).at("int_callback"), rt::Value(int32_t(0)));
}
