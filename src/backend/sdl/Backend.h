#pragma once
// The SDL2 backend of the runtime: rendering, text, sound, input and the windowed loop.
// Only src/app and tests include this; subsystems see the platform interfaces alone.
#include <functional>
#include <memory>
#include <string>

#include "runtime/Display.h"
#include "runtime/Sound.h"
#include "runtime/TextField.h"

struct SDL_Renderer;
struct SDL_Surface;

namespace rt::sdl {

// The HarfBuzz text engine over the bundled fonts in fontDir (assets/fonts), drawing with FreeType;
// its language comes through TextEngine::setCurrentLanguage.
std::shared_ptr<TextEngine> makeTextEngine(const std::string& fontDir);

// Draws a stage into an SDL renderer, stretched to the output size without keeping proportions.
class StageRenderer {
public:
    // rasterCacheDir: where large rasters are kept between runs; empty: nowhere. shippedRasterDir:
    // rasters made at build time, read when the cache has none.
    StageRenderer(SDL_Renderer* renderer, std::string artDir, std::string rasterCacheDir = {},
                  std::string shippedRasterDir = {});
    ~StageRenderer();
    void render(const Stage& stage, int outWidth, int outHeight);
    // A frame as a fresh renderer would draw it (every sprite counts as still), from the rasters held.
    void renderStill(const Stage& stage, int outWidth, int outHeight);
    // Diagnostics: the textures held for drawn pieces of text, their pixels, and the art rasters' bytes.
    size_t textTextures() const;
    size_t textPixels() const;
    size_t artBytes() const;

private:
    struct Impl;
    std::unique_ptr<Impl> _impl;
};

// Offscreen software rendering of the stage to a PNG of w x h pixels; false (and a log line) on failure.
// One renderer serves every screenshot of a size and art folder, so the art is rasterised once a run.
bool renderStageToPng(const Stage& stage, const std::string& artDir, const std::string& file, int w = 1280,
                      int h = 768);

// Rasterises the art at w x h pixels as an upright 1:1 copy of it is drawn, and keeps the raster in
// `folder` the way a renderer with that raster cache does (the rasters a build ships); false (and a
// log line) when no offscreen target can be made.
bool keepArtRaster(const std::string& artDir, const std::string& folder, const std::string& artId, double artWidth,
                   double artHeight, int w, int h);

// SDL_mixer sound; silent (never failing) when no audio device can be opened. The device is
// opened by openSound or at the first sound played.
std::shared_ptr<SoundSystem> makeSoundSystem(const std::string& soundDir);
// Opens the device of a sound system from makeSoundSystem now (any other system: nothing).
void openSound(SoundSystem& sound);

struct WindowOptions {
    std::string title = "Cupcake Shop";
    int width = 1280, height = 768;
    std::string artDir;
    std::string rasterCacheDir, shippedRasterDir;  // see StageRenderer
    // Called once per loop turn before events are read (the app hooks services in here).
    std::function<void()> onTurn;
    // Called after each frame is presented.
    std::function<void()> onPresented;
};

// One resizable window and one turn of the loop at a time, for a host that owns the loop (a browser
// calls turn() once per frame). Input is translated as SdlInput.h says.
class LoopTurn {
public:
    // Opens the window; null (and a log line) when it cannot.
    static std::unique_ptr<LoopTurn> open(const WindowOptions& options);
    ~LoopTurn();
    // The app's hook, the pending events, the clock to now, a frame when something changed.
    // False once the app exits; later calls do nothing.
    bool turn();
    // Milliseconds until the runtime has something due (0: now).
    double msToNext() const;
    // Off: turn() reads events and draws but leaves the clock to its caller (a play script moves
    // it); on again, the clock goes on in real time from where the caller left it.
    void setDriveClock(bool on);
    int exitCode() const;

private:
    LoopTurn() = default;
    struct Impl;
    std::unique_ptr<Impl> _impl;
};

// Turns the loop in real time until the app exits, sleeping while nothing is due; returns the exit
// code (1 when no window opens).
int runWindowed(const WindowOptions& options);

}  // namespace rt::sdl
