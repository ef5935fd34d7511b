// Any bytes as the answer of the EU notice (and of the policy page beside it), delivered the way
// the HTTP client delivers them.
#include <cstddef>
#include <cstdint>
#include <string>

#include "runtime/ClipLibrary.h"
#include "runtime/Log.h"
#include "runtime/Loop.h"
#include "runtime/Runtime.h"
#include "privacy/ConsentServices.h"
#include "privacy/PolicyViews.h"

namespace {
// Feeds the fuzzer's bytes to the privacy views as the body of a successful HTTP reply. Each input
// resets the runtime, puts the bytes in a new client and installs it through the privacy
// environment before the views are made. The notice is opened first and the policy page second,
// with a few ticks after each.
class AnswerHttp : public rt::Http {
public:
    rt::HttpRequestId get(const std::string&, rt::HttpCallback done) override {
        // Callback and body are captured by value, so the posted task does not depend on this
        // object.
        rt::postToLoop([done = std::move(done), body = body] {
            rt::HttpResponse r;
            r.ok = true;
            r.status = 200;
            r.body = body;
            done(r);
        });
        return ++n;
    }
    rt::HttpRequestId postForm(const std::string& url, const std::vector<std::pair<std::string, std::string>>&,
                               rt::HttpCallback done) override {
        return get(url, std::move(done));
    }
    void close(rt::HttpRequestId) override {}
    std::string body;
    rt::HttpRequestId n = 0;
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The clip library is read from disk once per process, not for each input.
    static bool once = [] {
        auto& lib = rt::ClipLibrary::instance();
        lib.setArtFolder(std::string(CUPCAKE_SOURCE_DIR) + "/assets/art");
        lib.load(std::string(CUPCAKE_SOURCE_DIR) + "/assets/library/privacy.json");
        return true;
    }();
    (void)once;
    rt::LogCapture quiet;
    rt::Runtime::reset();
    auto http = std::make_shared<AnswerHttp>();
    http->body.assign(reinterpret_cast<const char*>(data), size);
    privacy::PrivacyEnv env;
    env.consentBaseUrl = "https://consent.example/";
    env.http = http;
    privacy::setPrivacyEnv(env);
    auto stage = rt::Runtime::instance().stage();
    auto root = std::make_shared<rt::MovieClip>();
    stage->addChild(root);
    bool showBar = false;
    // The input's length picks the flag, 0 for even and 1 for odd, so no byte of the answer is
    // spent on it.
    int debug = size % 2;
    {
        privacy::PolicyViews views(showBar, debug);
        views.EUzone(root);
        rt::Runtime::instance().runTicks(3);
        views.show(stage.get());
        rt::Runtime::instance().runTicks(2);
    }
    // The views are already destroyed here, and the empty environment replaces this input's.
    privacy::setPrivacyEnv({});
    return 0;
}
