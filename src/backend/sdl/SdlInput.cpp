/*
 * Turns one SDL event at a time into calls on the stage or the Runtime, and leaves what the caller
 * must act on in InputState. Mouse and touch positions are scaled to design units first; keys pass
 * through a table that drops the unknown ones. Focus and closing go through two helpers whose
 * flags swallow repeats, since SDL may report one change by several events.
 */
#include "backend/sdl/SdlInput.h"

#include "runtime/Runtime.h"

namespace rt::sdl {

namespace {

// Window pixels to design units: the stage is stretched over the whole output.
Point toDesign(const Stage& stage, double px, double py, int outW, int outH) {
    // With a window 1600 wide over a stage 800 wide, pixel 400 becomes 200. An axis of size 0, as
    // when there is no window, is passed through unscaled, which also avoids a division by zero.
    return {outW > 0 ? px * stage.stageWidth / outW : px, outH > 0 ? py * stage.stageHeight / outH : py};
}

// The keys the app answers; any other key is not the app's and is dropped.
bool keyFor(SDL_Keycode k, std::string& name, int& code) {
    switch (k) {
        case SDLK_ESCAPE:
        case SDLK_AC_BACK: name = "back", code = KeyboardEvent::BACK; return true;
        case SDLK_MENU:
        case SDLK_APPLICATION: name = "menu", code = KeyboardEvent::MENU; return true;
        case SDLK_AC_SEARCH: name = "search", code = KeyboardEvent::SEARCH; return true;
        default: return false;
    }
}

void setActive(InputState& state, bool on) {
    // Minimising can bring both a minimise and a focus loss; only a real change reaches the
    // Runtime.
    if (state.active == on) return;
    state.active = on;
    if (on) Runtime::instance().activate();
    else Runtime::instance().deactivate();
}

// Closing the last window sends a close and then a quit: one request, asked once.
void close(InputState& state) {
    if (state.closeAsked) return;
    // Set before the answer is known, so a refused close is not asked again until the loop clears
    // the flag.
    state.closeAsked = true;
    if (Runtime::instance().exiting()) state.quit = true;
}

}  // namespace

void translateEvent(const SDL_Event& e, Stage& stage, SDL_Window* win, InputState& state) {
    switch (e.type) {
        case SDL_QUIT: close(state); break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
        case SDL_MOUSEMOTION: {
            // Motion has no single button, so the type is tested before e.button is read.
            if (e.type != SDL_MOUSEMOTION && e.button.button != SDL_BUTTON_LEFT) break;
            int winW = 0, winH = 0;
            if (win) SDL_GetWindowSize(win, &winW, &winH);
            double mx = e.type == SDL_MOUSEMOTION ? e.motion.x : e.button.x;
            double my = e.type == SDL_MOUSEMOTION ? e.motion.y : e.button.y;
            Point p = toDesign(stage, mx, my, winW, winH);
            if (e.type == SDL_MOUSEBUTTONDOWN) stage.pointerDown(p.x, p.y);
            else if (e.type == SDL_MOUSEBUTTONUP) stage.pointerUp(p.x, p.y);
            else stage.pointerMove(p.x, p.y);
            state.dirty = true;
            break;
        }
        case SDL_FINGERDOWN:
        case SDL_FINGERUP:
        case SDL_FINGERMOTION: {
            // Touch coordinates are 0..1 of the window.
            Point p{e.tfinger.x * stage.stageWidth, e.tfinger.y * stage.stageHeight};
            if (e.type == SDL_FINGERDOWN) stage.pointerDown(p.x, p.y);
            else if (e.type == SDL_FINGERUP) stage.pointerUp(p.x, p.y);
            else stage.pointerMove(p.x, p.y);
            state.dirty = true;
            break;
        }
        case SDL_KEYDOWN: {
            // Taken before keyFor, which would drop F11, and not passed on to the stage.
            if (e.key.keysym.sym == SDLK_F11) {
                state.fullScreen = !state.fullScreen;
                if (win) SDL_SetWindowFullscreen(win, state.fullScreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
                stage.displayState = state.fullScreen ? "fullScreenInteractive" : "normal";
                break;
            }
            std::string name;
            int kc = 0;
            // A dropped key leaves here without marking the screen dirty.
            if (!keyFor(e.key.keysym.sym, name, kc)) break;
            stage.keyDown(name, kc);
            state.dirty = true;
            break;
        }
        case SDL_WINDOWEVENT:
            switch (e.window.event) {
                case SDL_WINDOWEVENT_FOCUS_LOST:
                case SDL_WINDOWEVENT_MINIMIZED: setActive(state, false); break;
                case SDL_WINDOWEVENT_FOCUS_GAINED:
                case SDL_WINDOWEVENT_RESTORED: setActive(state, true); break;
                case SDL_WINDOWEVENT_CLOSE: close(state); break;
                // Resizes, exposures and the like call nothing here; they just ask for a redraw.
                default: state.dirty = true; break;
            }
            break;
        case SDL_APP_WILLENTERBACKGROUND: setActive(state, false); break;
        case SDL_APP_DIDENTERFOREGROUND: setActive(state, true); break;
        // The system ends the app whatever exiting() answers, so the result is ignored and quit is
        // set regardless.
        case SDL_APP_TERMINATING: Runtime::instance().exiting(), state.quit = true; break;
        default: break;
    }
}

}  // namespace rt::sdl
