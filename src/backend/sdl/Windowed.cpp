/*
 * Runs the windowed main loop until a turn returns false, then returns its exit code.
 */
#include <SDL2/SDL.h>

#include <algorithm>

#include "backend/sdl/Backend.h"

namespace rt::sdl {

int runWindowed(const WindowOptions& options) {
    std::unique_ptr<LoopTurn> loop = LoopTurn::open(options);
    if (!loop) return 1;
    // The wait is capped at 100 ms; the null event leaves input queued.
    while (loop->turn())
        if (double wait = loop->msToNext(); wait > 0) SDL_WaitEventTimeout(nullptr, int(std::min(wait, 100.0)));
    return loop->exitCode();
}

}  // namespace rt::sdl
