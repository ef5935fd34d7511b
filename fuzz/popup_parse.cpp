// Any text as a popup description: parse it, then press every element and tick the popups.
#include <cstddef>
#include <cstdint>
#include <string>

#include "runtime/ClipLibrary.h"
#include "runtime/Log.h"
#include "runtime/Runtime.h"
#include "privacy/ConsentServices.h"
#include "privacy/CtrlEU.h"
#include "privacy/KelPopup.h"
#include "privacy/PrivacyPolicy.h"

namespace {

class NoHttp : public rt::Http {
public:
    rt::HttpRequestId get(const std::string&, rt::HttpCallback) override { return ++n; }
    rt::HttpRequestId postForm(const std::string&, const std::vector<std::pair<std::string, std::string>>&,
                               rt::HttpCallback) override {
        return ++n;
    }
    void close(rt::HttpRequestId) override {}
    rt::HttpRequestId n = 0;
};

void setUp() {
    auto& lib = rt::ClipLibrary::instance();
    lib.setArtFolder(std::string(CUPCAKE_SOURCE_DIR) + "/assets/art");
    lib.load(std::string(CUPCAKE_SOURCE_DIR) + "/assets/library/privacy.json");
    rt::setLogSink(nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool once = (setUp(), true);
    (void)once;
    rt::LogCapture quiet;
    rt::Runtime::reset();
    privacy::PrivacyPolicy::reset();
    privacy::PrivacyEnv env;
    env.consentBaseUrl = "https://consent.example/";
    env.http = std::make_shared<NoHttp>();
    privacy::setPrivacyEnv(env);
    rt::Runtime::instance().setCalendarYear(2025);

    auto stage = rt::Runtime::instance().stage();
    auto root = std::make_shared<rt::MovieClip>();
    stage->addChild(root);
    auto ctrl = privacy::CtrlEU::create(true);
    root->addChild(ctrl);
    ctrl->x = 640, ctrl->y = 384, ctrl->scaleX = ctrl->scaleY = 1;
    ctrl->aspectStageWH = 1280.0 / 768.0;
    root->addChild(ctrl->btnMainConsent);
    ctrl->btnMainConsent->scaleX = 1;

    ctrl->parse(std::string(reinterpret_cast<const char*>(data), size));

    // Press the middle of whatever shows, a few rounds, ticking in between.
    for (int round = 0; round < 3; ++round) {
        std::vector<rt::DisplayPtr> shown(ctrl->curPopUp->children().begin(), ctrl->curPopUp->children().end());
        for (auto& o : shown) {
            if (!o->onStage()) continue;
            rt::Rect b = o->getBounds(nullptr);
            double x = b.x + b.width / 2, y = b.y + b.height / 2;
            if (!std::isfinite(x) || !std::isfinite(y)) continue;
            stage->pointerDown(x, y);
            rt::Runtime::instance().runTicks(2);
            stage->pointerUp(x, y);
        }
        rt::Runtime::instance().runTicks(3);
    }
    stage->pointerDown(45, 45);  // the consent-settings button
    rt::Runtime::instance().runTicks(2);
    privacy::PrivacyPolicy::reset();
    return 0;
}
