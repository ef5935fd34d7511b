#pragma once
// SDL events to the stage and the application: pointer, the app's keys, focus and closing.
#include <SDL2/SDL.h>

#include "runtime/Display.h"

namespace rt::sdl {

// What the translation keeps between events of one window.
struct InputState {
    bool active = true;
    bool fullScreen = false;
    bool quit = false;   // the app agreed to close, or the system ends it
    bool dirty = true;   // something on screen may have changed
    // A close was asked in this batch of events; the loop clears it after each batch.
    bool closeAsked = false;
};

// Mouse and touch become the stage's pointer; Escape and AC Back are "back", Menu is "menu", the search
// key is "search", other keys are dropped; focus lost or minimised is deactivate, regained is activate;
// closing is exiting, once per close; F11 toggles full screen. win may be null (no window to size or
// switch).
void translateEvent(const SDL_Event& e, Stage& stage, SDL_Window* win, InputState& state);

}  // namespace rt::sdl
