// A tick of the runtime while the first popup of the reference consent flow (the age keypad) waits
// for a finger: the popup's tick pass and its check that something can still be pressed. For
// instructions per tick run the dedicated mode under callgrind:
//   valgrind --tool=callgrind --toggle-collect='popuptickbench::measuredTicks*' bench_popup_tick --ticks=1000
// and divide the total by 1,000.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/HttpClient.h"
#include "privacy/ConsentServices.h"
#include "privacy/CtrlEU.h"
#include "privacy/PrivacyPolicy.h"
#include "privacy/PrivacyRegistry.h"
#include "runtime/Assets.h"
#include "runtime/ClipLibrary.h"
#include "runtime/Log.h"
#include "runtime/Reset.h"
#include "runtime/Runtime.h"

namespace popuptickbench {

// Keeps every request; the bench answers the description request itself.
class HeldHttp : public rt::Http {
public:
    rt::HttpRequestId get(const std::string& url, rt::HttpCallback done) override {
        reqs.push_back({url, std::move(done)});
        return reqs.size();
    }
    rt::HttpRequestId postForm(const std::string& url, const std::vector<std::pair<std::string, std::string>>&,
                               rt::HttpCallback done) override {
        reqs.push_back({url, std::move(done)});
        return reqs.size();
    }
    void close(rt::HttpRequestId) override {}
    struct Req {
        std::string url;
        rt::HttpCallback done;
    };
    std::vector<Req> reqs;
};

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The consent framework over a root clip on the stage, with the reference flow's first popup up.
struct PopupScene {
    PopupScene() {
        rt::Runtime::reset();
        auto& lib = rt::ClipLibrary::instance();
        lib.reset();
        lib.setArtFolder(rt::assetPath("art"));
        registerPrivacyClasses(lib);
        for (const char* f : {"library/privacy.json", "library/privacy_age.json"}) lib.load(rt::assetPath(f));
        privacy::PrivacyPolicy::reset();
        http = std::make_shared<HeldHttp>();
        privacy::PrivacyEnv env;
        env.consentBaseUrl = "https://consent.example/";
        env.store = std::make_shared<privacy::MemoryConsentStore>();
        env.http = http;
        env.platformVersion = "AND 14";
        env.applicationId = "com.frostlane.cupcakes";
        privacy::setPrivacyEnv(env);
        root = std::make_shared<rt::MovieClip>();
        rt::Runtime::instance().stage()->addChild(root);
        auto& p = privacy::PrivacyPolicy::INS();
        p.popupSize = 1.19;
        p.init(root, 1280, 768);
        std::string flow = readFile(std::string(CUPCAKE_SOURCE_DIR) + "/tools/services/consent_flow.txt");
        for (auto& r : http->reqs)
            if (r.url.find("consent.php") != std::string::npos) {
                rt::HttpResponse resp;
                resp.ok = true;
                resp.status = 200;
                resp.body = flow;
                r.done(resp);
                break;
            }
        rt::Runtime::instance().runTicks(5);
        auto c = p.ctrlEU();
        if (!c || !c->flowOpen() || c->popupName() != "popup_age")
            throw std::runtime_error("the age popup is not up");
    }
    ~PopupScene() {
        root.reset();
        rt::resetAll();
    }
    rt::LogCapture quiet;
    std::shared_ptr<HeldHttp> http;
    std::shared_ptr<rt::MovieClip> root;
};

// Kept out of line so callgrind can switch collection on and off around it.
__attribute__((noinline)) void measuredTicks(int n) {
    auto& r = rt::Runtime::instance();
    for (int i = 0; i < n; ++i) r.runTicks(1);
}

}  // namespace popuptickbench

namespace {

void BM_IdlePopupTick(benchmark::State& state) {
    popuptickbench::PopupScene scene;
    for (auto _ : state) popuptickbench::measuredTicks(1);
    if (!privacy::PrivacyPolicy::INS().ctrlEU()->flowOpen()) state.SkipWithError("the popup went away");
}
BENCHMARK(BM_IdlePopupTick);

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--ticks=", 8) == 0) {
            popuptickbench::PopupScene scene;
            int ticks = std::atoi(argv[i] + 8);
            popuptickbench::measuredTicks(ticks);
            bool open = privacy::PrivacyPolicy::INS().ctrlEU()->flowOpen();
            std::printf("%d ticks, popup %s\n", ticks, open ? "still up" : "gone");
            return open ? 0 : 1;
        }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
