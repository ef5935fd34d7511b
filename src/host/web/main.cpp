// The browser's entry point: the page calls main with its arguments; the app is set up and the
// browser's animation frames drive it, one frame at a time, from then on. The page's events come
// through the exported web_* calls below, between frames.
#include <SDL2/SDL.h>
#include <emscripten.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/App.h"
#include "host/web/WebPlatform.h"
#include "runtime/Log.h"
#include "runtime/Runtime.h"
#include "platform/Platform.h"
#include "platform/Settings.h"

namespace {

std::unique_ptr<app::HostedApp> hosted;
bool firstFrame = true;

void frame() {
    bool alive = hosted->frame();
    rt::web::Persistence::instance().sync();
    if (firstFrame) {
        firstFrame = false;
        EM_ASM(if (Module.onFirstFrame) Module.onFirstFrame(););
    }
    EM_ASM(Module.frames = (Module.frames || 0) + 1;);
    if (alive) return;
    int code = hosted->exitCode();
    emscripten_cancel_main_loop();
    hosted.reset();
    rt::web::Persistence::instance().sync();
    EM_ASM({ if (Module.onExit) Module.onExit($0); }, code);
}

}  // namespace

extern "C" {

char* web_page_origin();

// 0: back (the phone's back gesture).
EMSCRIPTEN_KEEPALIVE void web_key(int key) {
    if (!hosted || key != 0) return;
    rt::Runtime::instance().stage()->keyDown("back", rt::KeyboardEvent::BACK);
}

// 0: the page was hidden or put away; 1: shown again. The stores are handed to IndexedDB at once:
// a hidden page may never run again.
EMSCRIPTEN_KEEPALIVE void web_lifecycle(int visible) {
    if (!hosted) return;
    auto& rt = rt::Runtime::instance();
    if (visible && !rt.active()) rt.activate();
    if (!visible && rt.active()) {
        rt.deactivate();
        if (auto& stores = rt::platform().stores) stores->flushAll();
        rt::web::Persistence::instance().sync();
    }
}

// The page's canvas in CSS pixels: the window takes that size (the backend draws at the device's
// pixels), and the stage stretches over it.
EMSCRIPTEN_KEEPALIVE void web_resize(int width, int height) {
    if (SDL_Window* win = SDL_GetWindowFromID(1)) SDL_SetWindowSize(win, width, height);
}

EMSCRIPTEN_KEEPALIVE int web_stores_durable() { return rt::web::Persistence::instance().durable() ? 1 : 0; }

// A property by a play script's path, for the page's tests; "" when there is none.
EMSCRIPTEN_KEEPALIVE const char* web_read(const char* path) {
    static std::string text;
    std::string why;
    text = hosted ? app::HostedApp::read(path, why) : "";
    return text.c_str();
}
}

int main(int argc, char** argv) {
    // A page served over plain http from a chosen address (a phone on the same network) may reach
    // the services on that same origin.
    char* origin = web_page_origin();
    rt::setPageOrigin(origin ? origin : "");
    std::free(origin);
    app::ScriptReports reports;
    reports.screenshotWritten = [](const std::string& file) {
        EM_ASM({ if (Module.onScreenshot) Module.onScreenshot(UTF8ToString($0)); }, file.c_str());
    };
    reports.scriptEnded = [](const std::string& outcome) {
        EM_ASM({ if (Module.onOutcome) Module.onOutcome(UTF8ToString($0)); }, outcome.c_str());
    };
    int code = 0;
    hosted = app::HostedApp::start(std::vector<std::string>(argv + 1, argv + argc), std::move(reports), code);
    if (!hosted) {
        EM_ASM({ if (Module.onExit) Module.onExit($0); }, code);
        return code;
    }
    // 0: the browser's animation frames; the runtime stays when main returns.
    emscripten_set_main_loop(frame, 0, false);
    return 0;
}
