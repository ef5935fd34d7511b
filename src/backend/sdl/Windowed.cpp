#include <SDL2/SDL.h>

#include <algorithm>
#include <cmath>

#include "runtime/Log.h"
#include "runtime/Runtime.h"
#include "backend/sdl/Backend.h"

namespace rt::sdl {

namespace {

constexpr double MAX_CATCH_UP_MS = 1000;

// Window pixels to design units: the stage is stretched over the whole output.
Point toDesign(const Stage& stage, double px, double py, int outW, int outH) {
    return {outW > 0 ? px * stage.stageWidth / outW : px, outH > 0 ? py * stage.stageHeight / outH : py};
}

void keyFor(SDL_Keycode k, std::string& name, int& code) {
    switch (k) {
        case SDLK_ESCAPE:
        case SDLK_AC_BACK: name = "back", code = KeyboardEvent::BACK; return;
        case SDLK_MENU:
        case SDLK_APPLICATION: name = "menu", code = KeyboardEvent::MENU; return;
        case SDLK_AC_SEARCH: name = "search", code = KeyboardEvent::SEARCH; return;
        default: name = "other", code = int(k); return;
    }
}

}  // namespace

int runWindowed(const WindowOptions& options) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        log(std::string("[sdl] window: cannot start video: ") + SDL_GetError());
        return 1;
    }
    SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
    SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
    SDL_Window* win = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                       options.width, options.height,
                                       SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!win) {
        log(std::string("[sdl] window: cannot open: ") + SDL_GetError());
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
        return 1;
    }
    SDL_Renderer* ren = SDL_CreateRenderer(win, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC |
                                                          SDL_RENDERER_TARGETTEXTURE);
    if (!ren) ren = SDL_CreateRenderer(win, -1, SDL_RENDERER_SOFTWARE | SDL_RENDERER_TARGETTEXTURE);
    if (!ren) {
        log(std::string("[sdl] window: no renderer: ") + SDL_GetError());
        SDL_DestroyWindow(win);
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
        return 1;
    }

    int code = 0;
    {
        StageRenderer renderer(ren, options.artDir);
        Runtime& rt = Runtime::instance();
        SDL_Cursor* arrow = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_ARROW);
        SDL_Cursor* hand = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_HAND);
        bool handShown = false, fullScreen = false, quit = false, active = true;
        double clockStart = double(SDL_GetTicks64()) - rt.now();
        uint64_t lastTick = rt.tickCount();
        bool dirty = true;

        while (!quit) {
            if (options.onTurn) options.onTurn();
            const std::shared_ptr<Stage>& stage = rt.stage();
            int outW = 0, outH = 0;
            SDL_GetRendererOutputSize(ren, &outW, &outH);
            // The stretch the renderer applies, for what measures itself on screen.
            stage->screenWidth = outW, stage->screenHeight = outH;
            int winW = 0, winH = 0;
            SDL_GetWindowSize(win, &winW, &winH);
            if (SDL_DisplayMode dm; SDL_GetCurrentDisplayMode(std::max(0, SDL_GetWindowDisplayIndex(win)), &dm) == 0)
                stage->fullScreenWidth = dm.w, stage->fullScreenHeight = dm.h;

            SDL_Event e;
            while (SDL_PollEvent(&e)) {
                switch (e.type) {
                    case SDL_QUIT:
                        if (rt.exiting()) quit = true;
                        break;
                    case SDL_MOUSEBUTTONDOWN:
                    case SDL_MOUSEBUTTONUP:
                    case SDL_MOUSEMOTION: {
                        if (e.type != SDL_MOUSEMOTION && e.button.button != SDL_BUTTON_LEFT) break;
                        double mx = e.type == SDL_MOUSEMOTION ? e.motion.x : e.button.x;
                        double my = e.type == SDL_MOUSEMOTION ? e.motion.y : e.button.y;
                        Point p = toDesign(*stage, mx, my, winW, winH);
                        if (e.type == SDL_MOUSEBUTTONDOWN) stage->pointerDown(p.x, p.y);
                        else if (e.type == SDL_MOUSEBUTTONUP) stage->pointerUp(p.x, p.y);
                        else stage->pointerMove(p.x, p.y);
                        dirty = true;
                        break;
                    }
                    case SDL_FINGERDOWN:
                    case SDL_FINGERUP:
                    case SDL_FINGERMOTION: {
                        // Touch coordinates are 0..1 of the window.
                        Point p{e.tfinger.x * stage->stageWidth, e.tfinger.y * stage->stageHeight};
                        if (e.type == SDL_FINGERDOWN) stage->pointerDown(p.x, p.y);
                        else if (e.type == SDL_FINGERUP) stage->pointerUp(p.x, p.y);
                        else stage->pointerMove(p.x, p.y);
                        dirty = true;
                        break;
                    }
                    case SDL_KEYDOWN: {
                        if (e.key.keysym.sym == SDLK_F11) {
                            fullScreen = !fullScreen;
                            SDL_SetWindowFullscreen(win, fullScreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
                            stage->displayState = fullScreen ? "fullScreenInteractive" : "normal";
                            break;
                        }
                        std::string name;
                        int kc = 0;
                        keyFor(e.key.keysym.sym, name, kc);
                        stage->keyDown(name, kc);
                        dirty = true;
                        break;
                    }
                    case SDL_WINDOWEVENT:
                        switch (e.window.event) {
                            case SDL_WINDOWEVENT_FOCUS_LOST:
                            case SDL_WINDOWEVENT_MINIMIZED:
                                if (active) rt.deactivate(), active = false;
                                break;
                            case SDL_WINDOWEVENT_FOCUS_GAINED:
                            case SDL_WINDOWEVENT_RESTORED:
                                if (!active) rt.activate(), active = true;
                                break;
                            case SDL_WINDOWEVENT_CLOSE:
                                if (rt.exiting()) quit = true;
                                break;
                            default: dirty = true; break;
                        }
                        break;
                    case SDL_APP_WILLENTERBACKGROUND:
                        if (active) rt.deactivate(), active = false;
                        break;
                    case SDL_APP_DIDENTERFOREGROUND:
                        if (!active) rt.activate(), active = true;
                        break;
                    case SDL_APP_TERMINATING: rt.exiting(), quit = true; break;
                    default: break;
                }
            }
            if (rt.exitRequested()) quit = true;
            if (quit) break;

            double target = double(SDL_GetTicks64()) - clockStart;
            // After a stall (a debugger, a suspended machine) the loop resumes instead of replaying it.
            if (target - rt.now() > MAX_CATCH_UP_MS) {
                clockStart += target - rt.now() - MAX_CATCH_UP_MS;
                target = rt.now() + MAX_CATCH_UP_MS;
            }
            rt.advanceTo(target);
            if (rt.exitRequested()) break;
            if (rt.tickCount() != lastTick || dirty) {
                lastTick = rt.tickCount();
                dirty = false;
                renderer.render(*stage, outW, outH);
                SDL_RenderPresent(ren);
            }
            bool want = stage->handCursorWanted();
            if (want != handShown) {
                SDL_SetCursor(want ? hand : arrow);
                handShown = want;
            }
            double wait = rt.nextDue() - (double(SDL_GetTicks64()) - clockStart);
            if (wait > 0) SDL_WaitEventTimeout(nullptr, int(std::min(wait, 100.0)));
        }
        code = rt.exitRequested() ? rt.exitCode() : 0;
        SDL_FreeCursor(arrow);
        SDL_FreeCursor(hand);
    }
    SDL_DestroyRenderer(ren);
    SDL_DestroyWindow(win);
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    return code;
}

}  // namespace rt::sdl
