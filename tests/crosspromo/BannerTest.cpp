/*
 * Drives the cross-promotion banner through the static calls of KelVantor and checks what reaches
 * the screen, the network and the link opener. A test starts the client, answers its first request
 * with a reply that carries a banner list, calls show() and lets time pass; the banner is looked
 * up only after that wait. A show uses up the waiting list, so a later show needs the newest
 * campaign/view request answered first. Client and clip library are static and shared by the
 * tests, which is why the fixture resets both when it ends.
 */
#include "PromoFixture.h"

#include "crosspromo/CrosspromoRegistry.h"
#include "crosspromo/KelvantorBannerSlot.h"
#include "crosspromo/construct/Frame1.h"
#include "runtime/Assets.h"
#include "runtime/ClipLibrary.h"

using namespace promotest;
using crosspromo::KelVantor;

namespace {

// campaign_id is text while game_id is a number, so the client has to cope with both.
// bannerGame(501, 101) has the picture icon_101.png and is reported as 501_101.
json bannerGame(int campaign, int id) {
    return {{"game_id", id},
            {"campaign_id", std::to_string(campaign)},
            {"icon", "icon_" + std::to_string(id) + ".png"},
            {"market_url", "https://play.google.com/store/apps/details?id=g" + std::to_string(id)},
            {"name", "Game " + std::to_string(id)}};
}

// `total` does not follow `games`: bannerList(5) holds 501_101 to 505_105 but still says 3, and
// the carousel test expects all five to take their turn.
json bannerList(int games, int total = 3) {
    json g = json::array();
    for (int i = 0; i < games; ++i) g.push_back(bannerGame(501 + i, 101 + i));
    return {{"total", total}, {"games", g}};
}

struct PromoBanner : Promo {
    std::shared_ptr<rt::Sprite> box = std::make_shared<rt::Sprite>();
    void SetUp() override {
        Promo::SetUp();
        auto& lib = rt::ClipLibrary::instance();
        lib.reset();
        lib.setArtFolder(rt::assetPath("art"));
        // The classes are registered before the library file is loaded, and the base set-up has
        // run by then, so the stage used below is there.
        registerCrosspromoClasses(lib);
        lib.load(rt::assetPath("library/crosspromo.json"));
        rt::Runtime::instance().stage()->addChild(box);
    }
    void TearDown() override {
        // Undoes SetUp() backwards: the client goes first, then the library its clips came from,
        // then the base fixture.
        KelVantor::reset();
        rt::ClipLibrary::instance().reset();
        Promo::TearDown();
    }
    // Started and authenticated, with a banner list of `games` waiting.
    void ready(int version, int games = 3, int align = 0) {
        // Starting the client makes request 0, which is the one answered below, so this works only
        // while nothing else has been sent. A test that needs it again calls launch() first, as
        // Alignment does.
        KelVantor::initWithData(KEY, version, align);
        json a = authAnswer(moreList({}));
        a["banners"] = bannerList(games);
        http->answer(0, a.dump());
    }
    // A 780 by 300 panel with its content at 20, 20 and 742 by 264 in size. A thumb of 0 leaves
    // the thumb size for the banner to work out.
    void showH(double thumb = 0) { KelVantor::show("horizontal", 0, 0, 780, 300, box, 20, 20, 742, 264, thumb); }
    // The equals sign right after id_campaign matters: it keeps out the version 1 report, which
    // names several games at once under id_campaigns=.
    int impressions() { return int(http->count("sendData/impression&id_campaign=")); }
    double seconds(double s) {
        // Counts 30 ticks to a second and rounds up, so 4.9 is 147 ticks and 0.2 is 6. The result
        // is the number of ticks, not of seconds.
        int n = int(std::ceil(s * 30));
        ticks(n);
        return n;
    }
};

TEST_F(PromoBanner, VersionOneThumbSizesAndGaps) {
    ready(1);
    showH();
    ms(100);
    ASSERT_TRUE(KelVantor::bannerBack());
    // Three thumbs and four gaps fill the content width of 742: 4 × 1.25 = 5 leaves 737, or about
    // 245.67 for each thumb. The third then starts at 2 × (245.67 + 1.25) + 1.25, about 495.08,
    // and all are centred in the height of 264.
    EXPECT_NEAR(KelVantor::bannerParams().thumb_size, 737.0 / 3, 1e-9);
    EXPECT_NEAR(KelVantor::thumbSeparation(), 1.25, 1e-9);
    auto& t = KelVantor::icons();
    ASSERT_EQ(t.size(), 3u);
    EXPECT_NEAR(t[2]->x, 2 * (737.0 / 3 + 1.25) + 1.25, 1e-9);
    EXPECT_NEAR(t[0]->y, (264 - 737.0 / 3) / 2, 1e-9);
    // Version 1 reports its three games in one request, and the request after it already asks for
    // the list of the next show.
    EXPECT_EQ(http->reqs.at(1).url, std::string(BASE) +
                                        "index.php?r=sendData/impression&id_campaigns=501_101,502_102,503_103&master_id=1001&device_id=null");
    EXPECT_EQ(http->reqs.at(2).url, std::string(BASE) + "index.php?r=campaign/view&key=" + KEY + "&installed_games=null");
    // The next show takes the list that request brought, with the thumb size given.
    http->answer(2, bannerList(4).dump());
    showH(242);
    ms(100);
    EXPECT_EQ(KelVantor::bannerParams().thumb_size, 242);
    // With the size given, the gap is what remains: (742 - 3 × 242) / 4 = 4.
    EXPECT_NEAR(KelVantor::thumbSeparation(), 4, 1e-9);
    // A wrong type is refused before anything is shown.
    http->answer(size_t(http->last("campaign/view")), bannerList(3).dump());
    rt::LogCapture logs;
    // A fresh list is waiting at this point, so only the wrong type can stop this show.
    KelVantor::show("diagonal", 0, 0, 780, 300, box, 20, 20, 742, 264);
    ms(100);
    EXPECT_TRUE(logs.contains("KelVantor.construct: You need enter a valid type, it can be 'horizontal' or 'vertical'."));
    EXPECT_FALSE(KelVantor::bannerBack() && KelVantor::bannerBack()->parent());
}

TEST_F(PromoBanner, NothingBeforeTheStartAndNothingWaitingShowsNothing) {
    showH();
    ms(100);
    EXPECT_TRUE(http->reqs.empty());
    KelVantor::initWithData(KEY);
    showH();
    ms(100);
    // The start was never answered, so there is no list to build from, and the two shows together
    // leave no more than one list request.
    EXPECT_FALSE(KelVantor::bannerBack());
    EXPECT_EQ(http->count("campaign/view"), 1u);
}

TEST_F(PromoBanner, CarouselTurnsEveryFiveSecondsPausesAfterAnArrowAndNotInTheBackground) {
    rt::LogCapture logs;
    ready(2, 5);
    showH();
    ms(100);
    auto mc = KelVantor::bannerMc();
    ASSERT_TRUE(mc);
    EXPECT_EQ(mc->name, "bannerMc");
    EXPECT_EQ(KelVantor::iconInxNow(), 0);
    EXPECT_EQ(std::dynamic_pointer_cast<rt::TextField>(mc->getChildByName("txt"))->text(), "GAME 101");
    // The 100 ms above and these 4.9 seconds still show the first game; 0.2 seconds more bring the
    // second. The two checks hold the turn close to five seconds from both sides.
    seconds(4.9);
    EXPECT_EQ(KelVantor::iconInxNow(), 0);
    seconds(0.2);
    EXPECT_EQ(KelVantor::iconInxNow(), 1);
    // An arrow turns at once and holds the carousel for five more seconds.
    auto right = mc->getChildByName("btnRight");
    // The bounds are used directly as stage coordinates, and the press lands in the middle of the
    // button.
    auto b = right->getBounds(nullptr);
    rt::Runtime::instance().stage()->pointerDown(b.x + b.width / 2, b.y + b.height / 2);
    rt::Runtime::instance().stage()->pointerUp(b.x + b.width / 2, b.y + b.height / 2);
    EXPECT_EQ(KelVantor::iconInxNow(), 2);
    // The hold of five seconds comes on top of the usual five, so the next turn is due about ten
    // seconds after the arrow: not yet at 9.8, done at 10.2.
    seconds(9.8);
    EXPECT_EQ(KelVantor::iconInxNow(), 2);
    seconds(0.4);
    EXPECT_EQ(KelVantor::iconInxNow(), 3);
    rt::Runtime::instance().deactivate();
    // Twenty seconds would be four turns in the foreground. The missed turns are not made up
    // either: after activate() one interval moves the carousel by one game.
    seconds(20);
    EXPECT_EQ(KelVantor::iconInxNow(), 3);
    rt::Runtime::instance().activate();
    seconds(5.1);
    EXPECT_EQ(KelVantor::iconInxNow(), 4);
    seconds(5.1);
    EXPECT_EQ(KelVantor::iconInxNow(), 0) << "wraps round";
    // Each game reported once in this build, with its debug lines.
    seconds(30);
    // The 30 seconds before this are about six turns, more than a full round of five games, so a
    // game reported twice would push the count above 5.
    EXPECT_EQ(impressions(), 5);
    EXPECT_TRUE(logs.contains("\t\t[banner Impression GAME_ID]:501_101"));
    EXPECT_TRUE(logs.contains("\t\t[banner Impression url]:" + std::string(BASE) +
                              "index.php?r=sendData/impression&id_campaign=501&master_id=1001&device_id=null&game_id=101"));
    // The fourth and later games have names but no picture.
    EXPECT_EQ(KelVantor::icons().size(), 3u);
    // A new build reports again.
    http->answer(size_t(http->last("campaign/view")), bannerList(2).dump());
    showH();
    ms(100);
    // Five from the first build and one for the game the new build shows first, although 501_101
    // was already reported.
    EXPECT_EQ(impressions(), 6);
}

TEST_F(PromoBanner, ArrivingPicturesRefreshWithoutASecondImpression) {
    ready(2, 3);
    showH();
    ms(100);
    EXPECT_EQ(impressions(), 1);
    // The size is read again on every pass, so loads that begin while others finish are finished
    // too.
    for (size_t i = 0; i < pics->loads.size(); ++i) pics->finish(i);
    EXPECT_EQ(impressions(), 1);
    auto ico = std::dynamic_pointer_cast<rt::DisplayObjectContainer>(KelVantor::bannerMc()->getChildByName("icoCont"));
    ASSERT_TRUE(ico);
    auto thumb = std::dynamic_pointer_cast<crosspromo::Frame1>(ico->getChildAt(0));
    ASSERT_TRUE(thumb);
    EXPECT_EQ(thumb->game_id(), "101");
    // One child means that the refresh did not stack a second picture on the first.
    EXPECT_EQ(thumb->pictureLayer()->numChildren(), 1);
    EXPECT_NEAR(thumb->pictureLayer()->getChildAt(0)->width(), 140, 1e-9);
}

// Minus one, zero and one put the clip at the start, middle and end of the long side. Horizontally
// the scale is 264 × 1.15 / 240 = 1.265, so x is 183.425, 390 or 596.575. Vertically it is 264 /
// 290, about 0.91, so y is 0, about 280.76 or about 561.52, with x fixed at half the width of 300.
TEST_F(PromoBanner, Alignment) {
    struct Case {
        const char* type;
        int align;
        double x, y;
    } cases[] = {
        {"horizontal", -1, 145 * (264 * 1.15 / 240), 0},
        {"horizontal", 0, 390, 0},
        {"horizontal", 1, 780 - 145 * (264 * 1.15 / 240), 0},
        {"vertical", -1, 150, 0},
        {"vertical", 0, 150, 390 - 120 * (264.0 / 290)},
        {"vertical", 1, 150, 780 - 240 * (264.0 / 290)},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + std::to_string(c.align));
        // Each case starts afresh, because ready() answers request 0, and the box is then put on
        // the stage again.
        launch();
        rt::Runtime::instance().stage()->addChild(box);
        ready(2, 3, c.align);
        bool h = std::string(c.type) == "horizontal";
        KelVantor::show(c.type, 0, 0, h ? 780 : 300, h ? 300 : 780, box, h ? 20 : 18, h ? 20 : 28, h ? 742 : 264,
                        h ? 264 : 742);
        ms(100);
        auto mc = KelVantor::bannerMc();
        ASSERT_TRUE(mc);
        EXPECT_NEAR(mc->x, c.x, 1e-9);
        EXPECT_NEAR(mc->y, c.y, 1e-9);
    }
}

TEST_F(PromoBanner, ClickReportsAndOpensTheStore) {
    adult();
    ready(2, 3);
    int clicks = 0;
    KelVantor::DISPACHER().addEventListener(KelVantor::BANNER_CLICKED, [&](rt::Event&) { ++clicks; });
    showH();
    ms(100);
    KelVantor::icons()[0]->click();
    EXPECT_EQ(clicks, 1);
    // The report has to be the last request of all, so opening the store may not send another one
    // after it.
    auto& r = http->reqs.back();
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.url, std::string(BASE) + "index.php?r=sendData/click");
    // A map makes the comparison independent of the order in which the fields were posted. With
    // adult() called first, device_id is ADV, where the version 1 test expects null.
    std::map<std::string, std::string> fields(r.fields.begin(), r.fields.end());
    EXPECT_EQ(fields, (std::map<std::string, std::string>{
                          {"id_game", "101"}, {"device_id", ADV}, {"creative_id", "501"}, {"master_id", "1001"}}));
    EXPECT_EQ(links->opened, std::vector<std::string>{"https://play.google.com/store/apps/details?id=g101"});
}

TEST_F(PromoBanner, ARefusedStoreLinkFiresNoClickEvent) {
    // The start is written out here because ready() would send its answer before the address could
    // be changed.
    KelVantor::initWithData(KEY, 2, 0);
    json a = authAnswer(moreList({}));
    a["banners"] = bannerList(1, 1);
    a["banners"]["games"][0]["market_url"] = "javascript:alert(1)";
    http->answer(0, a.dump());
    int clicks = 0;
    KelVantor::DISPACHER().addEventListener(KelVantor::BANNER_CLICKED, [&](rt::Event&) { ++clicks; });
    showH();
    ms(100);
    KelVantor::icons()[0]->click();
    EXPECT_EQ(clicks, 0) << "nothing opens, so nothing may mute the game";
    EXPECT_TRUE(links->opened.empty());
}

TEST_F(PromoBanner, PictureNamesKeepTheirFoldersAndNeverLeaveTheUploads) {
    rt::LogCapture logs;
    KelVantor::initWithData(KEY, 2, 0);
    json a = authAnswer(moreList({}));
    a["banners"] = bannerList(3);
    a["banners"]["games"][0]["icon"] = "2025/05/icon one.png";
    a["banners"]["games"][1]["icon"] = "../../admin/x.png";
    a["banners"]["games"][2]["icon"] = "a?b=1&c#d.png";
    a["image_h"] = "bg/wide.png";
    a["image_v"] = "/etc/tall.png";
    http->answer(0, a.dump());
    std::vector<std::string> urls;
    for (auto& l : pics->loads) urls.push_back(l.url);
    const std::string up = std::string(BASE) + "images/uploads/";
    // No show() is needed: the pictures are asked for as soon as the answer arrives, the
    // background first. Each part of a name is escaped while its slashes stay, so "icon one.png"
    // becomes "icon%20one.png". A name that climbs with ".." or begins with a slash is not loaded
    // at all.
    EXPECT_EQ(urls, (std::vector<std::string>{up + "bg/wide.png", up + "2025/05/icon%20one.png", up + "a%3Fb%3D1%26c%23d.png"}));
    EXPECT_TRUE(logs.contains("Error: refused picture name ..%2F..%2Fadmin%2Fx.png"));
    EXPECT_TRUE(logs.contains("Error: refused picture name %2Fetc%2Ftall.png"));
}

// The resume panel shows the banner over an open more-games panel (a store visit from it): the
// banner is rebuilt, the panel stays open and nothing says it was dismissed.
TEST_F(PromoBanner, ShowingTheBannerAgainKeepsTheMoreGamesPanelOpen) {
    KelVantor::initWithData(KEY, 2, 0);
    json a = authAnswer(moreList({game(601, 201)}));
    a["banners"] = bannerList(3);
    http->answer(0, a.dump());
    int dismissed = 0;
    KelVantor::DISPACHER().addEventListener(KelVantor::MOREAPPS_DISMISSED, [&](rt::Event&) { ++dismissed; });
    showH();
    ms(100);
    // The first show used up its list; without this answer the second one would have nothing to
    // build from.
    http->answer(size_t(http->last("campaign/view&")), bannerList(3).dump());
    ASSERT_TRUE(KelVantor::bannerBack());
    KelVantor::showMoreGamesApp(*box);
    ASSERT_TRUE(KelVantor::moreGamesApp()->view().visible());
    showH();
    ms(100);
    EXPECT_TRUE(KelVantor::moreGamesApp()->view().visible());
    EXPECT_EQ(dismissed, 0);
    EXPECT_TRUE(KelVantor::bannerBack()) << "the banner is built again";
    KelVantor::hide();
    EXPECT_EQ(dismissed, 1) << "hide still closes the panel";
}

TEST_F(PromoBanner, SlotShowsTheBannerOverItsBox) {
    ready(2, 3);
    auto slot = crosspromo::KelvantorBannerSlot::create(386, 148);
    slot->x = 206, slot->y = 300;
    // Adding the slot to the box is enough to ask for the banner: the parameters are filled in at
    // once, the clip itself only after the wait below.
    box->addChild(slot);
    auto& p = KelVantor::bannerParams();
    EXPECT_EQ(p.type, "horizontal");
    EXPECT_EQ(p.width, 386);
    EXPECT_EQ(p.height, 148);
    // These values agree with the 780 by 300 layout scaled to the slot with fractions dropped: 742
    // × 386 / 780 = 367.2 gives 367, and 264 × 148 / 300 = 130.24 gives 130.
    EXPECT_EQ(p.cont_x, 9);
    EXPECT_EQ(p.cont_y, 9);
    EXPECT_EQ(p.cont_width, 367);
    EXPECT_EQ(p.cont_height, 130);
    EXPECT_EQ(p.thumb_size, 119);
    ms(100);
    ASSERT_TRUE(KelVantor::bannerMc());
    EXPECT_TRUE(KelVantor::bannerMc()->onStage());
    EXPECT_EQ(KelVantor::bannerBack()->parent().get(), slot.get());
    EXPECT_EQ(slot->getObjectProperty("bannerMc"), KelVantor::bannerMc());
    // Taking the slot away takes the banner down with it; bannerMc() still returns the clip, but
    // off the stage.
    slot->removeFromParent();
    EXPECT_FALSE(KelVantor::bannerBack());
    EXPECT_FALSE(KelVantor::bannerMc()->onStage());
    // A vertical slot from the library.
    auto lib = rt::ClipLibrary::instance().create("KelvantorBannerSlot");
    // The scales turn 780 by 300 into 300 by 780, and the taller shape makes the banner vertical.
    // They are set before addChild(), since the size is read when the slot is added.
    lib->scaleX = 300.0 / 780, lib->scaleY = 780.0 / 300;
    box->addChild(lib);
    EXPECT_EQ(KelVantor::bannerParams().type, "vertical");
    EXPECT_NEAR(KelVantor::bannerParams().width, 300, 1e-9);
}

}  // namespace
