// Any text as a popup description: parse it, build every popup of its table, apply its parameters
// to every element, run its values as command lists, press whatever shows and tick the popups.
// A step that takes more than a second, or an input that leaves a position or scale that is no
// number, is reported as a finding. POPUP_PARSE_TIMES=1 prints the time of every step.
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "runtime/ClipLibrary.h"
#include "runtime/Log.h"
#include "runtime/Runtime.h"
#include "privacy/ConsentServices.h"
#include "privacy/CtrlEU.h"
#include "privacy/KelPopup.h"
#include "privacy/Limits.h"
#include "privacy/PopupError.h"
#include "privacy/PrivacyPolicy.h"
#include "privacy/PrivacyRegistry.h"
#include "support/SilentHttp.h"

namespace {

constexpr double MAX_SECONDS = 1.0;
// Enough to reach every path; more only repeats them.
constexpr size_t MAX_POPUPS = 6, MAX_SCRIPTS = 24, MAX_PARAMS = 24;

void setUp() {
    auto& lib = rt::ClipLibrary::instance();
    lib.setArtFolder(std::string(CUPCAKE_SOURCE_DIR) + "/assets/art");
    registerPrivacyClasses(lib);
    for (const char* f : {"privacy.json", "privacy_age.json"})
        lib.load(std::string(CUPCAKE_SOURCE_DIR) + "/assets/library/" + f);
    rt::setLogSink(nullptr);
}

using Clock = std::chrono::steady_clock;

// Each step below is what the game does within one event (a parse, a press, a few ticks, a
// script): none of them may hold the game's one thread for more than a second.
struct Deadline {
    Clock::time_point start = Clock::now();
    size_t size;
    void check(const char* where) {
        auto now = Clock::now();
        double s = std::chrono::duration<double>(now - start).count();
        if (s > MAX_SECONDS) {
            std::fprintf(stderr, "popup_parse: an input of %zu bytes took %.2f s at %s\n", size, s, where);
            std::abort();
        }
        if (std::getenv("POPUP_PARSE_TIMES")) std::fprintf(stderr, "popup_parse: %.3f s at %s\n", s, where);
        start = now;
    }
};

// Nothing a description sets may leave a position or scale that is no number.
void checkSizes(const rt::DisplayObject& o) {
    if (!(std::isfinite(o.x) && std::isfinite(o.y) && std::isfinite(o.scaleX) && std::isfinite(o.scaleY))) {
        std::fprintf(stderr, "popup_parse: %s has x %g, y %g, scales %g, %g\n", o.name.c_str(), o.x.value(),
                     o.y.value(), o.scaleX.value(), o.scaleY.value());
        std::abort();
    }
    if (auto* c = dynamic_cast<const rt::DisplayObjectContainer*>(&o))
        for (auto& ch : c->children()) checkSizes(*ch);
}

void tryRun(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const privacy::PopupError&) {
    }
}

void pressShown(privacy::CtrlEU& ctrl, rt::Stage& stage, Deadline& d) {
    std::vector<rt::DisplayPtr> shown(ctrl.curPopUp->children().begin(), ctrl.curPopUp->children().end());
    for (auto& o : shown) {
        if (!o->onStage()) continue;
        rt::Rect b = o->getBounds(nullptr);
        double x = b.x + b.width / 2, y = b.y + b.height / 2;
        if (!std::isfinite(x) || !std::isfinite(y)) continue;
        stage.pointerDown(x, y);
        d.check("a press");
        rt::Runtime::instance().runTicks(2);
        stage.pointerUp(x, y);
        d.check("two ticks");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool once = (setUp(), true);
    (void)once;
    // The privacy layer refuses larger descriptions before they reach the parser.
    if (size > privacy::limits::MAX_DESCRIPTION_BYTES) return 0;
    Deadline deadline{Clock::now(), size};
    rt::LogCapture quiet;
    rt::Runtime::reset();
    privacy::PrivacyPolicy::reset();
    privacy::PrivacyEnv env;
    env.consentBaseUrl = "https://consent.example/";
    env.http = std::make_shared<SilentHttp>();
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

    const std::string text(reinterpret_cast<const char*>(data), size);
    ctrl->parse(text);
    deadline.check("the parse");

    // Press the middle of whatever shows, a few rounds, ticking in between.
    for (int round = 0; round < 2; ++round) {
        pressShown(*ctrl, *stage, deadline);
        rt::Runtime::instance().runTicks(3);
        deadline.check("the ticks");
    }

    // Every popup of the table, each with the description's values as parameters of its elements
    // and as command lists.
    auto pairs = privacy::CtrlEU::parsePrm(text);
    std::vector<std::string> names;
    if (auto& table = ctrl->popupTable())
        for (size_t i = 0; i + 1 < table->size() && names.size() < MAX_POPUPS; i += 2) names.push_back((*table)[i]);
    for (const auto& name : names) {
        tryRun([&] { ctrl->gotoPopup(name); });
        deadline.check("a popup build");
        auto registry = ctrl->registry();
        for (auto& entry : registry) {
            rt::PropertyHost* target = entry.second.get();
            for (size_t i = 0; i + 1 < pairs.size() && i / 2 < MAX_PARAMS; i += 2) {
                tryRun([&] { ctrl->setNestedObj(target, pairs[i], rt::Value(pairs[i + 1])); });
                deadline.check("an element parameter");
            }
        }
        for (size_t i = 1; i < pairs.size() && i / 2 < MAX_SCRIPTS; i += 2) {
            tryRun([&] { ctrl->parseCmdList(pairs[i]); });
            deadline.check("a command list");
        }
        rt::Runtime::instance().runTicks(3);
        pressShown(*ctrl, *stage, deadline);
        deadline.check("the ticks");
    }
    // The whole input as one command list, as a start script would carry it.
    tryRun([&] { ctrl->parseCmdList(text); });
    deadline.check("the input as a command list");
    rt::Runtime::instance().runTicks(2);
    deadline.check("the ticks");

    stage->pointerDown(45, 45);  // the consent-settings button
    rt::Runtime::instance().runTicks(2);
    deadline.check("the consent-settings button");
    checkSizes(*ctrl);
    privacy::PrivacyPolicy::reset();
    return 0;
}
