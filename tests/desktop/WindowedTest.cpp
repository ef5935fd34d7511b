#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "runtime/Runtime.h"
#include "backend/sdl/Backend.h"
#include "support/SdlTestUtil.h"

using namespace rt;

namespace {
void push(SDL_Event e) { SDL_PushEvent(&e); }
}  // namespace

// The real loop on SDL's dummy video driver, fed with synthetic events.
TEST(RunWindowed, EventsReachTheStageAndTheAppThenCloseExits) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    Runtime::reset();
    Runtime& rt = Runtime::instance();
    auto stage = rt.stage();
    std::vector<std::string> seen;
    double downX = -1, downY = -1;
    stage->addEventListener(MouseEvent::MOUSE_DOWN, [&](Event& e) {
        auto& me = static_cast<MouseEvent&>(e);
        downX = me.stageX, downY = me.stageY;
    });
    stage->addEventListener(KeyboardEvent::KEY_DOWN, [&](Event& e) {
        auto& ke = static_cast<KeyboardEvent&>(e);
        seen.push_back("key " + ke.key + " " + std::to_string(ke.keyCode));
    });
    int closes = 0;
    rt.nativeApp().addEventListener(Event::DEACTIVATE, [&](Event&) { seen.push_back("deactivate"); });
    rt.nativeApp().addEventListener(Event::ACTIVATE, [&](Event&) { seen.push_back("activate"); });
    rt.nativeApp().addEventListener(Event::EXITING, [&](Event& e) {
        seen.push_back("exiting");
        if (++closes == 1) e.preventDefault();  // the first close is refused
    });
    sdl::WindowOptions o;
    o.width = 640, o.height = 384;  // half the design size: pointer positions double
    o.artDir = sdltest::fixtures();
    int turn = 0;
    o.onTurn = [&] {
        ++turn;
        SDL_Event e{};
        if (turn == 1) {
            e.type = SDL_MOUSEBUTTONDOWN, e.button.button = SDL_BUTTON_LEFT, e.button.x = 320, e.button.y = 96;
            push(e);
            e = SDL_Event{};
            e.type = SDL_KEYDOWN, e.key.keysym.sym = SDLK_ESCAPE;
            push(e);
            e.key.keysym.sym = SDLK_MENU;
            push(e);
            e.key.keysym.sym = SDLK_AC_SEARCH;
            push(e);
            e.key.keysym.sym = SDLK_a;  // not the app's key: dropped, not "other" (which mutes the sound)
            push(e);
            e = SDL_Event{};
            e.type = SDL_WINDOWEVENT, e.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
            push(e);
            e.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
            push(e);
        } else if (turn == 2 || turn == 3) {
            e.type = SDL_QUIT;
            push(e);
        } else if (turn > 200) {
            rt.exit(3);  // never reached when closing works
        }
    };
    EXPECT_EQ(sdl::runWindowed(o), 0);
    EXPECT_DOUBLE_EQ(downX, 640);
    EXPECT_DOUBLE_EQ(downY, 192);
    std::vector<std::string> want = {"key back " + std::to_string(KeyboardEvent::BACK),
                                     "key menu " + std::to_string(KeyboardEvent::MENU),
                                     "key search " + std::to_string(KeyboardEvent::SEARCH),
                                     "deactivate",
                                     "activate",
                                     "exiting",
                                     "exiting"};
    EXPECT_EQ(seen, want);
    EXPECT_LT(turn, 10);  // closed by the second close, not by the guard
    EXPECT_EQ(stage->fullScreenWidth > 0, true);
    Runtime::reset();
}

// Closing the window sends a close and a quit; the app is asked once, and a host that owns the loop
// drives it one turn at a time.
TEST(LoopTurn, ClosingTheWindowAsksTheAppOnce) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    Runtime::reset();
    Runtime& rt = Runtime::instance();
    int exiting = 0;
    rt.nativeApp().addEventListener(Event::EXITING, [&](Event&) { ++exiting; });
    sdl::WindowOptions o;
    o.width = 320, o.height = 192;
    o.artDir = sdltest::fixtures();
    auto loop = sdl::LoopTurn::open(o);
    ASSERT_TRUE(loop);
    EXPECT_TRUE(loop->turn());
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT, e.window.event = SDL_WINDOWEVENT_CLOSE;
    push(e);
    e = SDL_Event{};
    e.type = SDL_QUIT;
    push(e);
    EXPECT_FALSE(loop->turn());
    EXPECT_EQ(exiting, 1);
    EXPECT_FALSE(loop->turn());
    EXPECT_EQ(loop->exitCode(), 0);
    loop.reset();
    Runtime::reset();
}
