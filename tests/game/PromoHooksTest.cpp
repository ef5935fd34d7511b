/*
 * Checks when the cross-promotion client starts and how its events silence and restore the music.
 * Events are fired straight at the client's dispatcher, and the tests look at the root's flags as
 * soon as fire() returns. A click sets muteActive and KelVantorOutClick; the sound then comes back
 * either when the promo panel is dismissed or, after a return to the app, with the tap on the
 * resume panel.
 */
#include "GameFixture.h"

#include "crosspromo/KelVantor.h"
#include "crosspromo/PromoEnv.h"
#include "runtime/Log.h"
#include "services/LeaveUi.h"
#include "support/FakeHttpClient.h"

using crosspromo::KelVantor;

namespace {

struct PromoHooks : GameFixture {
    std::shared_ptr<FakeHttpClient> http = std::make_shared<FakeHttpClient>();
    // The environment must be in place before a test launches the root, so that the client's
    // requests go to the fake HTTP client.
    void SetUp() override {
        GameFixture::SetUp();
        KelVantor::reset();
        crosspromo::PromoEnv env;
        env.baseUrl = "https://promo.example.test/";
        env.http = http;
        crosspromo::setPromoEnv(env);
    }
    // The client and its environment are dropped before the base class lets go of the root and
    // resets the runtime.
    void TearDown() override {
        KelVantor::reset();
        crosspromo::setPromoEnv({});
        GameFixture::TearDown();
    }
    int musicStarts() const {
        return int(std::count_if(sound->played.begin(), sound->played.end(),
                                 [](auto& p) { return p.asset == "backgroundMusic"; }));
    }
    void fire(const char* type) {
        rt::Event e(type);
        KelVantor::DISPACHER().dispatchEvent(e);
    }
};

TEST_F(PromoHooks, StartsTheClientOnceConsentIsKnown) {
    launch();
    ticks(1);
    EXPECT_FALSE(KelVantor::inited()) << "init only keeps the key";
    ASSERT_TRUE(runUntilFrame(2));
    EXPECT_TRUE(KelVantor::inited());
    // The key is the gameKey from serviceSettings(), and a single match shows that the client
    // asked for its authorisation once.
    EXPECT_EQ(http->count("getAuth/index&key=0123456789abcdef0123456789abcdef&"), 1u);
    EXPECT_TRUE(root->getChildByName("moreGames_mc"));
}

TEST_F(PromoHooks, StoreVisitSilencesUntilTheAppIsBackAndClosingDoesNotRestartAgain) {
    toMenu();
    rt::LogCapture logs;
    int before = musicStarts();
    fire(KelVantor::MOREAPPS_CLICKED);
    EXPECT_TRUE(logs.contains(" +[EVENT]:moreAppsClicked"));
    EXPECT_TRUE(root->KelVantorOutClick);
    EXPECT_TRUE(root->muteActive);
    rtm().deactivate();
    rtm().activate();
    // Back from the store the resume panel is up: the sound waits for its tap, the flag goes.
    ASSERT_TRUE(root->leaveui && root->leaveui->resumeOn);
    EXPECT_TRUE(root->muteActive);
    EXPECT_FALSE(root->KelVantorOutClick);
    EXPECT_EQ(musicStarts(), before);
    // The resume panel's tap, as the player gives it.
    rt::MouseEvent click(rt::MouseEvent::CLICK, 640, 384);
    root->leaveui->resumePanel()->dispatchEvent(click);
    EXPECT_FALSE(root->leaveui->resumeOn);
    EXPECT_FALSE(root->muteActive);
    EXPECT_EQ(musicStarts(), before + 1);
    // The return to the app has already cleared the click flag, so a late dismissal finds nothing
    // to restore.
    fire(KelVantor::MOREAPPS_DISMISSED);
    EXPECT_EQ(musicStarts(), before + 1) << "the music comes back once";
    // The banner's click is handled alike; closing the panel first brings the sound back.
    fire(KelVantor::BANNER_CLICKED);
    EXPECT_TRUE(root->muteActive);
    fire(KelVantor::MOREAPPS_DISMISSED);
    EXPECT_FALSE(root->muteActive);
    rtm().activate();
    // Two clicks give two restarts: the dismissal settled the banner's click, so the activation
    // after it adds none.
    EXPECT_EQ(musicStarts(), before + 2);
}

TEST_F(PromoHooks, DismissedWithoutClickAndButtonWithoutListChangeNoSound) {
    toMenu();
    int before = musicStarts();
    rt::LogCapture logs;
    fire(KelVantor::MOREAPPS_DISMISSED);
    EXPECT_TRUE(logs.contains(" +[EVENT]:moreAppsDismissed"));
    EXPECT_EQ(musicStarts(), before);
    EXPECT_FALSE(root->muteActive);
    // No list yet: the button only asks for the ad banner to go.
    press(*root->clip("moreGames_mc"));
    EXPECT_TRUE(logs.contains("btnLinkHandler called"));
    EXPECT_FALSE(KelVantor::moreGamesApp()->view().visible());
}

TEST_F(PromoHooks, GameListenersRunBeforeDefaultPriority) {
    toMenu();
    bool sawOutClick = false;
    KelVantor::DISPACHER().addEventListener(KelVantor::MOREAPPS_CLICKED,
                                            [&](rt::Event&) { sawOutClick = root->KelVantorOutClick; });
    // The flag is read inside the listener, while the event is being dispatched; a check after
    // fire() could not tell which listener ran first.
    fire(KelVantor::MOREAPPS_CLICKED);
    EXPECT_TRUE(sawOutClick);
}

}  // namespace
