/*
 * Runs the game window one turn at a time over SDL. A turn calls the app's hook, updates the
 * stage's screen sizes, feeds events to the stage, advances the runtime's clock and draws if a
 * tick passed or input asked for it. Real time and runtime time are tied by one offset,
 * clockStart, which open, turn and setDriveClock keep in step.
 */
#include <SDL2/SDL.h>

#include <algorithm>

#include "runtime/Log.h"
#include "runtime/Runtime.h"
#include "backend/sdl/Backend.h"
#include "backend/sdl/SdlInput.h"

namespace rt::sdl {

namespace {
// The most runtime time, in ms, that one turn may make up.
constexpr double MAX_CATCH_UP_MS = 1000;
}  // namespace

struct LoopTurn::Impl {
    WindowOptions options;
    SDL_Window* win = nullptr;
    SDL_Renderer* ren = nullptr;
    std::unique_ptr<StageRenderer> renderer;
    SDL_Cursor* arrow = nullptr;
    SDL_Cursor* hand = nullptr;
    bool handShown = false, done = false, driveClock = true;
    InputState input;
    // SDL's tick count at which the runtime's clock would have read 0, so SDL ticks minus this is
    // the runtime time due.
    double clockStart = 0;
    uint64_t lastTick = 0;

    // Textures belong to the SDL renderer and that to the window, so they go in this order, video
    // last. A failed open also ends here, hence the null checks.
    ~Impl() {
        renderer.reset();
        if (arrow) SDL_FreeCursor(arrow);
        if (hand) SDL_FreeCursor(hand);
        if (ren) SDL_DestroyRenderer(ren);
        if (win) SDL_DestroyWindow(win);
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    }
};

std::unique_ptr<LoopTurn> LoopTurn::open(const WindowOptions& options) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        log(std::string("[sdl] window: cannot start video: ") + SDL_GetError());
        return nullptr;
    }
    std::unique_ptr<LoopTurn> loop(new LoopTurn);
    loop->_impl = std::make_unique<Impl>();
    Impl& m = *loop->_impl;
    m.options = options;
    // Keeps SDL from making mouse events out of touches and the reverse, so one press does not
    // arrive twice.
    SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
    SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
    m.win = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, options.width,
                             options.height, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!m.win) {
        log(std::string("[sdl] window: cannot open: ") + SDL_GetError());
        return nullptr;
    }
    m.ren = SDL_CreateRenderer(m.win, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC |
                                              SDL_RENDERER_TARGETTEXTURE);
    if (!m.ren) m.ren = SDL_CreateRenderer(m.win, -1, SDL_RENDERER_SOFTWARE | SDL_RENDERER_TARGETTEXTURE);
    if (!m.ren) {
        log(std::string("[sdl] window: no renderer: ") + SDL_GetError());
        return nullptr;
    }
    m.renderer = std::make_unique<StageRenderer>(m.ren, options.artDir, options.rasterCacheDir, options.shippedRasterDir);
    m.arrow = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_ARROW);
    m.hand = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_HAND);
    Runtime& rt = Runtime::instance();
    // With SDL at 5000 and the runtime at 200 this is 4800; at SDL 5016 the target is then 216.
    m.clockStart = double(SDL_GetTicks64()) - rt.now();
    m.lastTick = rt.tickCount();
    return loop;
}

LoopTurn::~LoopTurn() = default;

bool LoopTurn::turn() {
    Impl& m = *_impl;
    if (m.done) return false;
    Runtime& rt = Runtime::instance();
    if (m.options.onTurn) m.options.onTurn();
    const std::shared_ptr<Stage>& stage = rt.stage();
    int outW = 0, outH = 0;
    SDL_GetRendererOutputSize(m.ren, &outW, &outH);
    // The stretch the renderer applies, for what measures itself on screen.
    stage->screenWidth = outW, stage->screenHeight = outH;
#ifdef __EMSCRIPTEN__
    // A page's screen is its canvas: the phone's own may stand in portrait while the game is shown
    // letterboxed in landscape.
    stage->fullScreenWidth = outW, stage->fullScreenHeight = outH;
#else
    // The display index is negative on error, so max falls back to display 0; if the mode can't be
    // read, the old sizes stay.
    if (SDL_DisplayMode dm; SDL_GetCurrentDisplayMode(std::max(0, SDL_GetWindowDisplayIndex(m.win)), &dm) == 0)
        stage->fullScreenWidth = dm.w, stage->fullScreenHeight = dm.h;
#endif

    SDL_Event e;
    while (SDL_PollEvent(&e)) translateEvent(e, *stage, m.win, m.input);
    m.input.closeAsked = false;
    // The assignment marks the loop done and its negation returns false.
    if (rt.exitRequested() || m.input.quit) return !(m.done = true);

    if (m.driveClock) {
        double target = double(SDL_GetTicks64()) - m.clockStart;
        // After a stall (a debugger, a suspended machine) the loop resumes instead of replaying it.
        if (target - rt.now() > MAX_CATCH_UP_MS) {
            // Runtime at 2000 and target 9000: clockStart moves on by 6000 and the target becomes
            // 3000, so the next turn does not see the lost time again.
            m.clockStart += target - rt.now() - MAX_CATCH_UP_MS;
            target = rt.now() + MAX_CATCH_UP_MS;
        }
        rt.advanceTo(target);
    }
    // Ticks run by advanceTo may have asked to exit, so this is checked again before drawing.
    if (rt.exitRequested()) return !(m.done = true);
    // Several ticks caught up in one turn give a single frame.
    if (rt.tickCount() != m.lastTick || m.input.dirty) {
        m.lastTick = rt.tickCount();
        m.input.dirty = false;
        m.renderer->render(*stage, outW, outH);
        SDL_RenderPresent(m.ren);
        if (m.options.onPresented) m.options.onPresented();
    }
    bool want = stage->handCursorWanted();
    if (want != m.handShown) {
        SDL_SetCursor(want ? m.hand : m.arrow);
        m.handShown = want;
    }
    return true;
}

double LoopTurn::msToNext() const {
    // Something due at 240 when the clock stands at 216 gives 24; overdue work gives 0.
    return std::max(0.0, Runtime::instance().nextDue() - (double(SDL_GetTicks64()) - _impl->clockStart));
}

void LoopTurn::setDriveClock(bool on) {
    // Only a change from off to on moves the offset; doing it while already on would drop time not
    // yet played.
    if (on && !_impl->driveClock) _impl->clockStart = double(SDL_GetTicks64()) - Runtime::instance().now();
    _impl->driveClock = on;
}

int LoopTurn::exitCode() const {
    Runtime& rt = Runtime::instance();
    // A loop ended by input.quit alone, with no exit requested from the runtime, gives 0.
    return rt.exitRequested() ? rt.exitCode() : 0;
}

}  // namespace rt::sdl
