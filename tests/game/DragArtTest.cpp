// Every piece a child can drag is drawn under the finger.
#include "GameFixture.h"

#include <cstring>
#include <fstream>

#include "backend/sdl/Backend.h"
#include "backend/sdl/SdlPictureCodec.h"
#include "runtime/Log.h"
#include "support/TempDir.h"

namespace {

// Renders the real stage to pixels, so a piece that exists in the display list but draws nothing
// is still caught.
struct DragArt : GameFixture {
    void SetUp() override {
        GameFixture::SetUp();
        quietLevel(1);
        ticks(10);
    }
    // The stage drawn small, as straight RGBA.
    rt::Picture frame(const std::string& name) {
        // Goes through a PNG on disk, overwritten at each call with the same name. A file that
        // cannot be decoded gives an empty Picture, which the caller must reject with valid()
        // before indexing its pixels.
        auto file = dir.path() / (name + ".png");
        EXPECT_TRUE(rt::sdl::renderStageToPng(stage(), rt::assetPath("art"), file.string(), W, H));
        std::ifstream in(file, std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
        auto p = rt::sdl::makePictureCodec()->decode(bytes);
        return p ? *p : rt::Picture{};
    }
    // A quarter of the 1280 by 768 stage on both axes, which keeps two renders per piece cheap.
    static constexpr int W = 320, H = 192;
    TempDir dir;
};

}  // namespace

TEST(BuiltArt, EveryArtIdTheGameBuildsResolves) {
    rt::ClipLibrary lib;
    lib.setArtFolder(rt::assetPath("art"));
    auto ids = game::builtArtIds();
    EXPECT_EQ(ids.size(), size_t(game::LAYERS * game::PIECE_VARIANTS));
    for (auto& id : ids) EXPECT_EQ(lib.artProblem(id), "") << id;
    // the library loads with them declared, as the program loads it
    registerGameClasses(lib);
    EXPECT_NO_THROW(lib.load(rt::assetPath("library/game.json")));
}

TEST_F(DragArt, APieceIsDrawnUnderTheFingerMidDrag) {
    rt::LogCapture logs;
    const double fx = 640, fy = 250;  // over the counter, clear of the palettes
    for (int l = 1; l <= game::LAYERS; ++l)
        for (int v = 1; v <= game::PIECE_VARIANTS; ++v) {
            auto button = root->clip("palette" + std::to_string(l) + "_mc")->getChildByName("p" + std::to_string(v));
            ASSERT_TRUE(button) << l << "/" << v;
            auto c = centre(*button);
            stage().pointerDown(c.x, c.y);
            stage().pointerMove(fx, fy);
            auto piece = root->getChildByName("dragPiece");
            ASSERT_TRUE(piece) << l << "/" << v;
            // The art is expected as the piece's first child; another child put below it would
            // fail the cast.
            auto art = std::dynamic_pointer_cast<rt::ArtShape>(
                std::dynamic_pointer_cast<rt::DisplayObjectContainer>(piece)->getChildAt(0));
            ASSERT_TRUE(art);
            EXPECT_EQ(art->artId, game::pieceArtId(l, v));
            auto with = frame("with");
            if (const char* shots = std::getenv("CUPCAKE_SHOT_DIR"); shots && l == 3 && v == 2) {
                std::filesystem::create_directories(std::filesystem::path(shots) / "game");
                rt::sdl::renderStageToPng(stage(), rt::assetPath("art"),
                                          (std::filesystem::path(shots) / "game" / "mid_drag.png").string());
            }
            // Nothing but the piece's visibility changes between the two renders, so a differing
            // pixel belongs to the piece.
            piece->visible = false;
            auto without = frame("without");
            piece->visible = true;
            // Ends this drag before the next button is pressed; the piece is visible again by
            // then.
            stage().pointerUp(fx, fy);
            ASSERT_TRUE(with.valid() && without.valid());
            // pixels that differ in a box around the finger
            int changed = 0;
            // Stage to picture coordinates: 640 becomes 160, and 250 becomes 62.5, cut to 62.
            int cx = int(fx * W / 1280), cy = int(fy * H / 768);
            for (int y = cy - 8; y <= cy + 8; ++y)
                for (int x = cx - 8; x <= cx + 8; ++x) {
                    size_t i = (size_t(y) * W + size_t(x)) * 4;
                    // Compares red, green and blue and skips alpha. The box has 17 x 17 = 289
                    // pixels, of which more than 40 must differ.
                    changed += std::memcmp(&with.rgba[i], &without.rgba[i], 3) != 0;
                }
            EXPECT_GT(changed, 40) << "piece " << l << "/" << v << " is not drawn under the finger";
        }
    EXPECT_FALSE(logs.contains("art missing"));
}
