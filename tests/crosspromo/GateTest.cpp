/*
 * Puts the real parent gate between the promo client and a recording link opener, then clicks a
 * more-games row and a banner thumb. In both tests the gate is first closed, then answered wrongly
 * until it gives up, and only then answered correctly. Until the right answer no link may open, no
 * event may fire and no click report may be sent; after it each happens exactly once.
 */
#include "PromoFixture.h"

#include "crosspromo/CrosspromoRegistry.h"
#include "crosspromo/construct/Frame1.h"
#include "gate/ParentGate.h"
#include "runtime/Assets.h"
#include "runtime/ClipLibrary.h"

using namespace promotest;
using crosspromo::KelVantor;

namespace {

// The client's two ways out behind the real gate: the more-games row and the banner's thumb.
struct PromoGate : Promo {
    // Kept here as well as in the link opener, so that a test can read the answer and type it.
    std::shared_ptr<gate::ParentGate> gate;
    std::shared_ptr<rt::Sprite> box = std::make_shared<rt::Sprite>();
    // The types of both click events in the order they fire, so an event of the wrong kind shows
    // up too.
    std::vector<std::string> events;

    void SetUp() override {
        Promo::SetUp();
        auto& lib = rt::ClipLibrary::instance();
        lib.reset();
        lib.setArtFolder(rt::assetPath("art"));
        registerCrosspromoClasses(lib);
        gate::registerGateClasses(lib);
        lib.load(rt::assetPath("library/crosspromo.json"));
        lib.load(rt::assetPath("library/gate.json"));
        // A fixed seed, set before the gate is created, makes its questions the same on every run.
        rt::Runtime::instance().setRandom(std::make_unique<rt::SeededRandom>(3));
        gate = gate::ParentGate::create();
        // Only the link opener of the environment is replaced. The new one wraps `links`, so
        // links->opened lists just what came through the gate.
        auto env = crosspromo::promoEnv();
        env.links = std::make_shared<gate::GatedLinkOpener>(links, gate);
        crosspromo::setPromoEnv(env);
        rt::Runtime::instance().stage()->addChild(box);
        for (const char* t : {KelVantor::MOREAPPS_CLICKED, KelVantor::BANNER_CLICKED})
            KelVantor::DISPACHER().addEventListener(t, [this](rt::Event& e) { events.push_back(e.type); });
    }
    void TearDown() override {
        gate.reset();
        KelVantor::reset();
        rt::ClipLibrary::instance().reset();
        Promo::TearDown();
    }
    void typeAnswer(int n) {
        // Always types two digits, tens first: 47 is 4 then 7, and 7 is 0 then 7. The number has
        // to lie between 0 and 99.
        gate->typeDigit(n / 10);
        gate->typeDigit(n % 10);
    }
    // The three ways a gate ends without a grown-up: closed, three wrong answers.
    void refuse(bool byWrongAnswers) {
        // A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_TRUE(gate->shown());
        if (!byWrongAnswers) return gate->close();
        // One above the answer is wrong but still two digits, except for 99, where 100 would not
        // fit and 98 is typed. The answer is read anew for each try, so a changed question does no
        // harm.
        for (int i = 0; i < gate::ParentGate::MAX_WRONG; ++i) typeAnswer(gate->answer() == 99 ? 98 : gate->answer() + 1);
        ASSERT_FALSE(gate->shown());
    }
};

TEST_F(PromoGate, AMoreGamesClickReportsAndLeavesOnlyPastTheGate) {
    startClient();
    answerAuth(moreList({game(501, 101)}));
    auto click = [] { KelVantor::moreAppSendClick(*KelVantor::moreGamesApp()->getGameInfo(0)); };
    for (bool wrong : {false, true}) {
        click();
        refuse(wrong);
        EXPECT_TRUE(links->opened.empty());
        EXPECT_TRUE(events.empty()) << "no moreAppsClicked: the game keeps its sound";
        EXPECT_EQ(http->count("moreappsClick"), 0u);
    }
    // The same row is clicked a third time: two refusals must not leave it dead.
    click();
    typeAnswer(gate->answer());
    EXPECT_EQ(links->opened, std::vector<std::string>{"https://play.google.com/store/apps/details?id=com.frostlane.g101"});
    EXPECT_EQ(events, std::vector<std::string>{KelVantor::MOREAPPS_CLICKED});
    EXPECT_EQ(http->count("moreappsClick"), 1u);
}

TEST_F(PromoGate, ABannerClickPostsItsReportOnlyPastTheGate) {
    adult();
    KelVantor::initWithData(KEY, 2, 0);
    json a = authAnswer(moreList({}));
    // Built by hand, because the list helper of the banner tests sits in an unnamed namespace and
    // cannot be reached from here.
    json games = json::array();
    for (int i = 0; i < 3; ++i)
        games.push_back({{"game_id", 101 + i},
                         {"campaign_id", std::to_string(501 + i)},
                         {"icon", "icon_" + std::to_string(101 + i) + ".png"},
                         {"market_url", "https://play.google.com/store/apps/details?id=g" + std::to_string(101 + i)},
                         {"name", "Game " + std::to_string(101 + i)}});
    a["banners"] = {{"total", 3}, {"games", games}};
    http->answer(0, a.dump());
    KelVantor::show("horizontal", 0, 0, 780, 300, box, 20, 20, 742, 264, 0);
    ms(100);
    // The clicks below index the first icon, which would be undefined on an empty list.
    ASSERT_FALSE(KelVantor::icons().empty());
    for (bool wrong : {false, true}) {
        KelVantor::icons()[0]->click();
        refuse(wrong);
    }
    EXPECT_EQ(http->count("sendData/click"), 0u);
    EXPECT_TRUE(events.empty());
    KelVantor::icons()[0]->click();
    typeAnswer(gate->answer());
    EXPECT_EQ(http->count("sendData/click"), 1u);
    EXPECT_EQ(events, std::vector<std::string>{KelVantor::BANNER_CLICKED});
    EXPECT_EQ(links->opened, std::vector<std::string>{"https://play.google.com/store/apps/details?id=g101"});
}

}  // namespace
