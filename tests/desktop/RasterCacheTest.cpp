// Large rasters kept on disk between runs, and the 1:1 copies that leave clear margins out: the
// pixels stay exactly those of the art rasterised and blended afresh.
#include <SDL2/SDL_image.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "runtime/Log.h"
#include "support/SdlTestUtil.h"
#include "support/TempDir.h"

using namespace rt;
using sdltest::Frame;
namespace fs = std::filesystem;

namespace {

// The stage and the output share this size, so one design unit is one device pixel and the sizes
// in scene() can be written out as device rectangles in plainFrame().
constexpr int W = 320, H = 240;

// A red square under a blue disc whose corners are clear, both upright on whole pixels (copied
// 1:1), the disc half transparent over the square's edge; both large enough to be kept on disk.
std::shared_ptr<Stage> scene() {
    auto s = std::make_shared<Stage>();
    s->stageWidth = W, s->stageHeight = H;
    auto sq = std::make_shared<ArtShape>("red_square", 100, 100);
    // 100 units at scale 2 cover 200 x 200, or 40,000 pixels, against the 10,000 of the unscaled
    // square that stays off the disk further down.
    sq->x = 10, sq->y = 10, sq->scaleX = sq->scaleY = 2;
    auto disc = std::make_shared<ArtShape>("blue_disc", 60, 60);
    disc->x = 120, disc->y = 20, disc->scaleX = disc->scaleY = 200.0 / 60;
    disc->alpha = 0.5;
    s->addChild(sq);
    s->addChild(disc);
    return s;
}

// The same frame as plain SDL draws it: each art rasterised at its device size and blended whole.
std::string plainFrame() {
    SDL_Surface* surf = SDL_CreateRGBSurfaceWithFormat(0, W, H, 32, SDL_PIXELFORMAT_ARGB8888);
    SDL_Renderer* ren = SDL_CreateSoftwareRenderer(surf);
    SDL_SetRenderDrawColor(ren, 255, 255, 255, 255);
    SDL_RenderClear(ren);
    struct Piece {
        const char* art;
        SDL_Rect dst;
        Uint8 alpha;
    };
    // Same order as the children in scene(), since the disc blends over the square. Its alpha of
    // 0.5 is 127.5 of 255, rounded up to 128 here.
    for (const Piece& p : {Piece{"red_square", {10, 10, 200, 200}, 255}, Piece{"blue_disc", {120, 20, 200, 200}, 128}}) {
        SDL_RWops* rw = SDL_RWFromFile((sdltest::fixtures() + "/" + p.art + ".svg").c_str(), "rb");
        // Rasterised at the size of the target rectangle, so the copy below is 1:1 and no scaling
        // filter alters a pixel.
        SDL_Surface* s = IMG_LoadSizedSVG_RW(rw, p.dst.w, p.dst.h);
        SDL_RWclose(rw);
        SDL_Texture* t = SDL_CreateTextureFromSurface(ren, s);
        SDL_FreeSurface(s);
        SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
        SDL_SetTextureAlphaMod(t, p.alpha);
        SDL_RenderCopy(ren, t, nullptr, &p.dst);
        SDL_DestroyTexture(t);
    }
    // SDL may queue draw calls; presenting carries them out before the surface's pixels are read.
    SDL_RenderPresent(ren);
    std::string px;
    // Copied row by row because the pitch may be wider than W * 4 bytes; the result is 320 * 240 *
    // 4 = 307,200 bytes without padding.
    for (int y = 0; y < H; ++y) px.append(static_cast<const char*>(surf->pixels) + size_t(y) * surf->pitch, size_t(W) * 4);
    SDL_DestroyRenderer(ren);
    SDL_FreeSurface(surf);
    return px;
}

// Each call builds a new scene and a new renderer, so a raster can pass from one call to the next
// only through the disk. The Frame is destroyed on return, so callers can look for written files
// straight after.
std::string drawn(const std::string& cacheDir = {}, const std::string& shippedDir = {}) {
    auto s = scene();
    Frame f(W, H, cacheDir, shippedDir);
    f.draw(*s);
    return f.pixels();
}

// A folder that does not exist gives an empty list, as the error code keeps the iterator from
// throwing. Directory order is unspecified; sorting makes the indexes used by the tests stable.
std::vector<fs::path> cacheFiles(const fs::path& dir) {
    std::vector<fs::path> v;
    std::error_code ec;
    for (auto& e : fs::directory_iterator(dir, ec))
        if (e.path().extension() == ".px") v.push_back(e.path());
    std::sort(v.begin(), v.end());
    return v;
}

}  // namespace

TEST(RasterCache, CopiesWithoutClearMarginsOrBlendingOfOpaqueArtLeaveThePixelsOfAPlainBlend) {
    const std::string plain = plainFrame();
    EXPECT_TRUE(drawn() == plain);
}

TEST(RasterCache, AWarmRunDrawsTheSamePixelsAndAnythingButItsOwnFileIsIgnoredAndRebuilt) {
    TempDir dir;
    const fs::path cache = dir.path() / "rasters";
    const std::string fresh = drawn();
    LogCapture logs;
    EXPECT_TRUE(drawn(cache.string()) == fresh);  // the first run writes when its renderer goes
    auto files = cacheFiles(cache);
    ASSERT_EQ(files.size(), 2u);
    EXPECT_TRUE(drawn(cache.string()) == fresh);  // the second reads
    EXPECT_TRUE(logs.lines().empty()) << logs.lines().front();

    const fs::path victim = files[0], other = files[1];
    std::string good;
    {
        std::ifstream in(victim, std::ios::binary);
        good.assign(std::istreambuf_iterator<char>(in), {});
    }
    // Removes whatever stands at the path first, and the temporary stream closes at the end of the
    // statement, so the bytes are on disk before the next draw.
    auto put = [&](const std::string& bytes) {
        fs::remove_all(victim);
        std::ofstream(victim, std::ios::binary) << bytes;
    };
    struct Case {
        const char* what;
        std::function<void()> damage;
        const char* reason;
    } cases[] = {
        {"truncated", [&] { put(good.substr(0, good.size() - 4)); }, "wrong length"},
        {"a pixel changed", [&] { std::string b = good; b[b.size() / 2] ^= 0x40; put(b); }, "damaged pixels"},
        {"not a raster", [&] { std::string b = good; b[0] = 'X'; put(b); }, "not a raster"},
        {"another art's file under this name",
         [&] {
             // copy_file refuses an existing target, so the old file goes first. The copy is a
             // sound raster in itself; only what it was made from is wrong.
             fs::remove(victim);
             fs::copy_file(other, victim);
         },
         "made from other art"},
        {"a folder in its place", [&] { fs::remove(victim), fs::create_directory(victim); }, "not a regular file"},
        {"empty", [&] { put(""); }, "wrong length"},
    };
    for (auto& c : cases) {
        c.damage();
        logs.clear();
        EXPECT_TRUE(drawn(cache.string()) == fresh) << c.what;
        EXPECT_TRUE(logs.contains("[sdl] art cache: " + victim.filename().string() + " ignored")) << c.what;
        EXPECT_TRUE(logs.contains(std::string("(") + c.reason + ")")) << c.what;
        // A folder at the path is left standing by the renderer, so it is removed here and the
        // next case starts from an empty place.
        if (fs::is_directory(victim)) {
            fs::remove(victim);
            continue;
        }
        // Rebuilt: the next run reads it without a word.
        logs.clear();
        EXPECT_TRUE(drawn(cache.string()) == fresh) << c.what;
        EXPECT_TRUE(logs.lines().empty()) << c.what << ": " << logs.lines().front();
    }
}

TEST(RasterCache, SmallRastersAndRenderersWithoutAFolderKeepNothing) {
    TempDir dir;
    const fs::path cache = dir.path() / "rasters";
    auto s = std::make_shared<Stage>();
    s->stageWidth = W, s->stageHeight = H;
    s->addChild(std::make_shared<ArtShape>("red_square", 100, 100));  // 10,000 pixels
    {
        // The block ends the renderer before the folder is looked at; a check made earlier would
        // pass even if the raster were written.
        Frame f(W, H, cache.string());
        f.draw(*s);
    }
    EXPECT_TRUE(cacheFiles(cache).empty());
    drawn();
    EXPECT_TRUE(cacheFiles(cache).empty());
}

TEST(RasterCache, ShippedRastersAreReadWithTheSameChecksAndNeverWritten) {
    TempDir dir;
    const fs::path shipped = dir.path() / "shipped", cache = dir.path() / "rasters";
    const std::string fresh = drawn();
    drawn(shipped.string());  // made as the build makes them
    auto files = cacheFiles(shipped);
    ASSERT_EQ(files.size(), 2u);
    LogCapture logs;
    EXPECT_TRUE(drawn(cache.string(), shipped.string()) == fresh);
    EXPECT_TRUE(cacheFiles(cache).empty());  // read from the shipped ones, nothing copied
    EXPECT_TRUE(logs.lines().empty());
    // A damaged shipped raster is made again and kept in the app's own folder only.
    {
        // Opening for both reading and writing keeps the existing bytes; one byte at offset 200
        // changes and the length stays.
        std::fstream f(files[0], std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(200);
        f.put('\x7F');
    }
    EXPECT_TRUE(drawn(cache.string(), shipped.string()) == fresh);
    EXPECT_TRUE(logs.contains(files[0].filename().string() + " ignored (damaged pixels)"));
    EXPECT_EQ(cacheFiles(cache).size(), 1u);
    EXPECT_EQ(cacheFiles(shipped).size(), 2u);
    logs.clear();
    // The shipped file is still damaged, so a silent run means the app's own copy is taken before
    // that one is looked at.
    EXPECT_TRUE(drawn(cache.string(), shipped.string()) == fresh);
    EXPECT_TRUE(logs.lines().empty());
}

TEST(RasterCache, AFolderThatCannotBeWrittenIsSaidOnceAndTheFrameIsTheSame) {
    TempDir dir;
    const fs::path cache = dir.path() / "rasters";
    std::ofstream(cache) << "a file where the folder would be";
    const std::string fresh = drawn();
    LogCapture logs;
    EXPECT_TRUE(drawn(cache.string()) == fresh);
    EXPECT_EQ(logs.count("[sdl] art cache: cannot write"), 1u);
    // Two rasters are large enough to be kept, yet only one line appears in all.
    EXPECT_EQ(logs.lines().size(), 1u);
}
