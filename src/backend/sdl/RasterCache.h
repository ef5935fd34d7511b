#pragma once
// Rasters of large art kept on disk between runs, so start-up draws its full-screen backgrounds
// from ready pixels instead of rasterising their SVG again. A file is named by what it was made
// from (the SVG's content hash, the size and the raster step) and trusted only when its header
// and its pixels' checksum agree; anything else is ignored, and the raster made afresh replaces it.
#include <SDL2/SDL.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace rt::sdl {

class RasterCache {
public:
    // Smaller rasters are made about as quickly as they are read back; from here up reading pays
    // (the load bar's fill, 25 K pixels: 0.5 ms to make, a tenth of that to read).
    static constexpr int64_t MIN_PIXELS = 16 * 1024;
    // The folder is trimmed, oldest first, to this many bytes.
    static constexpr uint64_t MAX_BYTES = uint64_t(64) << 20;
    // New files a run writes at most (a window resized over and over makes a raster per size).
    static constexpr int MAX_WRITES_PER_RUN = 24;

    // Empty folder: a cache that keeps nothing. `shipped`: rasters made at build time, read (with
    // the same checks) when the folder has none, never written.
    explicit RasterCache(std::filesystem::path folder, std::filesystem::path shipped = {});

    // What a raster is made from.
    struct Key {
        uint64_t content = 0;  // of the SVG's bytes
        int w = 0, h = 0;
        int step = 0;
        double artW = 0, artH = 0;
    };
    static uint64_t contentHash(std::string_view bytes);
    static bool worthKeeping(int w, int h) { return int64_t(w) * h >= MIN_PIXELS; }

    // The raster as it was stored, or null (missing, damaged, or made from something else). Its
    // pixels may be the file itself, mapped: free it with freeSurface.
    SDL_Surface* find(const Key& key);
    // Frees any surface, and the mapped file under one that find() gave.
    static void freeSurface(SDL_Surface* surf);
    // Queues the raster's pixels to be written by flush(); the surface is not kept.
    void keep(const Key& key, SDL_Surface* surf);
    // Writes what keep() queued (after a frame is on screen, so start-up does not wait for the disk).
    void flush();

    std::filesystem::path fileOf(const Key& key) const { return fileIn(_folder, key); }

private:
    static std::filesystem::path fileIn(const std::filesystem::path& folder, const Key& key);
    SDL_Surface* read(const std::filesystem::path& file, const Key& key);
    struct Mapping;
    struct Pending {
        std::filesystem::path file;
        std::vector<uint8_t> bytes;
    };
    void trim();
    std::filesystem::path _folder, _shipped;
    std::vector<Pending> _pending;
    int _writes = 0;
    bool _unwritable = false;
};

}  // namespace rt::sdl
