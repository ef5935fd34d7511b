// Renders the promotion carousel in the leave overlay's box, so its look can be checked by eye.
#include "PromoFixture.h"

#include <fstream>
#include <sstream>

#include "crosspromo/CrosspromoRegistry.h"
#include "crosspromo/KelvantorBannerSlot.h"
#include "backend/sdl/Backend.h"
#include "backend/sdl/SdlPictureCodec.h"
#include "runtime/Assets.h"
#include "runtime/ClipLibrary.h"
#include "runtime/TextField.h"

using namespace promotest;
using crosspromo::KelVantor;

namespace {

// A file that cannot be opened gives an empty vector and no error, so a wrong path shows up later,
// when the bytes fail to decode.
std::vector<uint8_t> readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string s = ss.str();
    return {s.begin(), s.end()};
}

// Adds to the base fixture what drawing needs: the clip library with its art and classes, and a
// real text engine.
struct PromoShot : Promo {
    void SetUp() override {
        Promo::SetUp();
        auto& lib = rt::ClipLibrary::instance();
        lib.reset();
        lib.setArtFolder(rt::assetPath("art"));
        registerCrosspromoClasses(lib);
        lib.load(rt::assetPath("library/crosspromo.json"));
        rt::TextEngine::setCurrent(rt::sdl::makeTextEngine(rt::assetPath("fonts")));
    }
    void TearDown() override {
        // The banner is dropped while the text engine and the library still stand; the base
        // fixture, set up first, goes last.
        KelVantor::reset();
        rt::TextEngine::setCurrent(nullptr);
        rt::ClipLibrary::instance().reset();
        Promo::TearDown();
    }
    bool shoot(const std::string& name) {
        // CUPCAKE_SHOTS names the output folder; unset, the pictures go to cupcake-shots under the
        // system's temporary folder, which is created if needed.
        const char* dir = std::getenv("CUPCAKE_SHOTS");
        fs::path folder = dir ? dir : fs::temp_directory_path() / "cupcake-shots";
        fs::create_directories(folder);
        return rt::sdl::renderStageToPng(*rt::Runtime::instance().stage(), rt::assetPath("art"), (folder / name).string());
    }
};

TEST_F(PromoShot, CarouselInTheLeaveOverlaysBox) {
    auto& stage = *rt::Runtime::instance().stage();
    auto bg = std::make_shared<rt::Shape>();
    bg->graphics.beginFill(0xFDE2EC);
    bg->graphics.drawRect(0, 0, 1280, 768);
    bg->graphics.beginFill(0xFFF3E6);
    // The box reaches from 160 to 640 across and from 120 to 540 down. The slot at 206, 300 with
    // its 386 x 148 ends at 592 and 448, so it lies inside.
    bg->graphics.drawRoundRect(160, 120, 480, 420, 60);
    stage.addChild(bg);
    KelVantor::initWithData(KEY);
    json games = json::array();
    const char* slugs[] = {"puddlejump", "starsprinkle", "harborboats"};
    const char* names[] = {"Puddle Jump Frogs", "Star Sprinkle Sky", "Little Harbor Boats"};
    for (int i = 0; i < 3; ++i)
        games.push_back({{"game_id", 101 + i}, {"campaign_id", 501 + i}, {"icon", std::string("icon_") + slugs[i] + ".png"},
                         {"market_url", "https://play.google.com/store/apps/details?id=x"}, {"name", names[i]}});
    // The list of further games stays empty; the carousel's three games travel under "banners" in
    // the same answer.
    json a = authAnswer(moreList({}));
    a["banners"] = {{"total", 3}, {"games", games}};
    http->answer(0, a.dump());
    auto slot = crosspromo::KelvantorBannerSlot::create(386, 148);
    slot->x = 206, slot->y = 300;
    stage.addChild(slot);
    // Time for the slot to ask for its pictures, because the loop below answers the loads recorded
    // by then.
    ms(100);
    // The thumbs' pictures, decoded from the reference service's icons.
    auto codec = rt::sdl::makePictureCodec();
    for (auto& l : pics->loads) {
        // Keeps what follows the last slash, such as icon_puddlejump.png, and reads that file from
        // the source tree, so no network is used.
        std::string file = l.url.substr(l.url.rfind('/') + 1);
        auto pic = codec->decode(readBytes(std::string(CUPCAKE_SOURCE_DIR) + "/tools/services/images/" + file));
        ASSERT_TRUE(pic) << file;
        // Completes the load by hand with decoded pixels, as the loader would do.
        l.done(rt::PictureResult{true, *pic, ""});
    }
    ticks(12);
    ASSERT_TRUE(KelVantor::bannerMc());
    auto txt = std::dynamic_pointer_cast<rt::TextField>(KelVantor::bannerMc()->getChildByName("txt"));
    // The first game's name was sent as "Puddle Jump Frogs"; the banner shows it in capitals.
    EXPECT_EQ(txt->text(), "PUDDLE JUMP FROGS");
    // Nothing compares the picture: the test proves that it was drawn and written, and the look is
    // left to the eye.
    ASSERT_TRUE(shoot("promo_carousel.png"));
}

}  // namespace
