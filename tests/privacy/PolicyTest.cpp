/*
 * Takes the consent step from PrivacyPolicy::init to its end over a fake transport, with an answer
 * that comes in time, too late, as a failure or not at all. The counters hooked up in start tell
 * how often the step ended and how often a server answer was taken. Records in the store, the
 * environment and the debug fields must be set before start, because init decides from them
 * whether to request a description or to reapply the stored one. After that, ticks stand for
 * waiting time and http->answer for the server.
 */
#include "PrivacyFixture.h"

using namespace privacy;
using rt::Value;

namespace {
const std::string kFlow =
    "btnMainConsent.scaleX:'0', popup_group:{ popup_a:{ btn_ok:{ onPress:' int_agree=1; goto=game;' } } }";
Value I(int v) { return Value(int32_t(v)); }
}  // namespace

class PolicyTest : public PrivacyTest {
protected:
    // The hooks go in before init, so the counters miss nothing that init itself sets off.
    void start() {
        auto& p = PrivacyPolicy::INS();
        p.allFormsClosedFun = [this] { ++closed; };
        p.severStringLoaded = [this] { ++loaded; };
        p.popupSize = 1.19;
        p.init(root, 1280, 768);
    }
    void tick(int n) { rt::Runtime::instance().runTicks(n); }
    // Age, country and agreement must have no value at all, not 0. An int_agree of 0 counts as an
    // entry on record and withholds the popups, as a later test shows.
    void expectFallbackValues() {
        auto& p = PrivacyPolicy::INS();
        EXPECT_EQ(p.getGlobalValue("int_callback"), I(0));
        EXPECT_EQ(p.getGlobalValue("int_iba"), I(1));
        EXPECT_EQ(p.getGlobalValue("int_coppa"), I(0));
        EXPECT_EQ(p.getGlobalValue("int_coppa_eu"), I(0));
        EXPECT_EQ(p.getGlobalValue("int_parental_check"), I(0));
        EXPECT_TRUE(p.getGlobalValue("int_age").isNone());
        EXPECT_TRUE(p.getGlobalValue("str_country").isNone());
        EXPECT_TRUE(p.getGlobalValue("int_agree").isNone());
        EXPECT_EQ(p.btnMainConsent()->scaleX, 0);
    }
    int closed = 0, loaded = 0;
};

TEST_F(PolicyTest, InitPlacesTheControllerAndRequestsTheDescription) {
    start();
    auto c = PrivacyPolicy::INS().ctrlEU();
    EXPECT_EQ(root->getChildAt(root->numChildren() - 1), c);
    // The controller sits at the centre of the 1280 by 768 area: 640 and 384.
    EXPECT_EQ(c->x, 640);
    EXPECT_EQ(c->y, 384);
    EXPECT_NEAR(c->aspectStageWH, 1280.0 / 768, 1e-12);
    ASSERT_EQ(http->reqs.size(), 1u);
    // Only the system part of "AND 14" is sent, without the version number.
    EXPECT_EQ(http->reqs[0].url,
              "https://consent.example/consent.php?&application_id=com.frostlane.cupcakes&os=AND");
    EXPECT_TRUE(logs.contains("[Platform]   SDL, MOBILE, AND, APP_ID:com.frostlane.cupcakes"));
}

TEST_F(PolicyTest, RequestAddressIsEncoded) {
    auto env = privacyEnv();
    // Left as they are, the & and = in this id would split the query into extra parameters.
    env.applicationId = "a&b=c d";
    env.platformVersion = "W/N";
    setPrivacyEnv(env);
    start();
    EXPECT_EQ(http->reqs[0].url, "https://consent.example/consent.php?&application_id=a%26b%3Dc%20d&os=W%2FN");
}

TEST_F(PolicyTest, AnswerInTimeIsAppliedOnce) {
    start();
    tick(100);
    http->answer(0, kFlow);
    EXPECT_EQ(loaded, 1);
    auto c = PrivacyPolicy::INS().ctrlEU();
    EXPECT_TRUE(c->flowOpen());
    EXPECT_EQ(PrivacyPolicy::INS().popupDataFromServer(), kFlow);
    // With the 100 ticks before the answer this makes 200, well past the limit of 150, so an
    // answer must also have ended the wait.
    tick(100);
    EXPECT_FALSE(logs.contains("loadDefaultGlobVar"));
    EXPECT_EQ(closed, 0);
    press(*c->element("btn_ok"));
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(c->getVal("int_callback"), I(1));
}

TEST_F(PolicyTest, SilenceGivesTheFallbackOnThe151stTickAndALateAnswerIsIgnored) {
    start();
    // 150 ticks are still within the wait; the next one brings the fallback.
    tick(150);
    EXPECT_EQ(closed, 0);
    EXPECT_FALSE(PrivacyPolicy::INS().popupDataFromServer());
    tick(1);
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(logs.count("[PrivacyPolicy] loadDefaultGlobVar()"), 1u);
    EXPECT_TRUE(http->reqs[0].closed);
    expectFallbackValues();
    EXPECT_EQ(http->reqs.size(), 1u);  // no callback on this road
    http->reqs[0].closed = false;      // even if the transport still delivered it
    http->answer(0, kFlow);
    EXPECT_EQ(loaded, 0);
    EXPECT_FALSE(PrivacyPolicy::INS().ctrlEU()->flowOpen());
    tick(300);
    EXPECT_EQ(closed, 1);
}

TEST_F(PolicyTest, FailureGivesTheFallbackAndOneUncheckedCallback) {
    start();
    // A failed request brings the fallback at once, with no tick needed.
    http->answer(0, "", false, 500);
    EXPECT_TRUE(logs.contains("\t!!!!\tERROR [PrivacyPolice] loadPopupData: GET https://consent.example/consent.php?"));
    EXPECT_EQ(closed, 1);
    expectFallbackValues();
    // Unlike silence, a failure is followed by a second request, the callback, which carries the
    // fallback values.
    ASSERT_EQ(http->reqs.size(), 2u);
    EXPECT_NE(http->reqs[1].url.find("int_callback=0"), std::string::npos);
    EXPECT_NE(http->reqs[1].url.find("int_coppa_eu=0"), std::string::npos);
    EXPECT_EQ(store->texts["defaultSettingsData"], PrivacyPolicy::FALLBACK_DESCRIPTION);
    tick(200);
    EXPECT_EQ(closed, 1);
}

TEST_F(PolicyTest, ConsentOnRecordReappliesTheStoredDescription) {
    // The recorded int_btn_consent of 1 wins over scaleX:'0' in the stored description, so the
    // button ends up at 1.
    store->maps["level"] = {{"int_agree", I(1)}, {"int_btn_consent", Value(1.0)}};
    store->texts["defaultSettingsData"] = kFlow;
    start();
    EXPECT_TRUE(http->reqs.empty());
    EXPECT_TRUE(logs.contains("[ccccccccccccccccccccc LOADPOPUPSETTINGS]:"));
    EXPECT_FALSE(PrivacyPolicy::INS().ctrlEU()->flowOpen());
    EXPECT_EQ(PrivacyPolicy::INS().btnMainConsent()->scaleX, 1);
    // With consent on record no step was opened, so there is no wait to run out and nothing to
    // report as closed.
    tick(200);
    EXPECT_EQ(closed, 0);
}

TEST_F(PolicyTest, AgreeZeroRequestsAgainButShowsAndStoresNothing) {
    // A recorded 0 leads to a new request, unlike a recorded 1, yet the answer neither shows a
    // popup nor replaces the stored text.
    store->maps["level"] = {{"int_agree", I(0)}};
    start();
    ASSERT_EQ(http->reqs.size(), 1u);
    http->answer(0, kFlow);
    EXPECT_FALSE(store->texts.count("defaultSettingsData"));
    EXPECT_FALSE(PrivacyPolicy::INS().ctrlEU()->flowOpen());
    EXPECT_FALSE(logs.contains("loadDefaultGlobVar"));  // the bootstrap already ended the step
}

TEST_F(PolicyTest, DescriptionThatLeavesTheChildStuckEndsTheStepKeepingItsValues) {
    start();
    // This text has no popup and no goto=game, which would leave the player with no way on. The
    // step is therefore ended for them.
    http->answer(0, "btnMainConsent.scaleX:'1', onStart:' int_age=4;'");
    EXPECT_TRUE(logs.contains("\t!!!\t[CtrlEU]:the flow cannot go on (the description shows no popup and does not "
                              "return to the game): closing the popups and ending the consent step"));
    EXPECT_FALSE(logs.contains("loadDefaultGlobVar"));
    EXPECT_EQ(closed, 1);
    auto& p = PrivacyPolicy::INS();
    EXPECT_EQ(p.getGlobalValue("int_age"), I(4));  // a child's age typed in this run: kept, and safer
    // The fallback would give 1, 0 and 0 here, so these three values show that it was not applied
    // over the typed age.
    EXPECT_EQ(p.getGlobalValue("int_iba"), I(0));
    EXPECT_EQ(p.getGlobalValue("int_coppa"), I(1));
    EXPECT_EQ(p.getGlobalValue("int_coppa_eu"), I(1));
    EXPECT_TRUE(p.getGlobalValue("int_agree").isNone());
    EXPECT_EQ(p.getGlobalValue("int_callback"), I(1));  // reported as on any return to the game
    EXPECT_EQ(p.btnMainConsent()->scaleX, 1);
    tick(200);
    EXPECT_EQ(closed, 1);
}

TEST_F(PolicyTest, DebugSwitches) {
    // The debug text takes the place of whatever the server sends, even "garbage". The second
    // switch shows the popup although int_agree is on record.
    PrivacyPolicy::INS().DEBUG_POPUPS_DATA = kFlow;
    store->maps["level"] = {{"int_agree", I(0)}};
    PrivacyPolicy::INS().DEBUG_POPUP_ALWAYS_ASK_AGE = 1;
    start();
    http->answer(0, "garbage");
    EXPECT_TRUE(PrivacyPolicy::INS().ctrlEU()->flowOpen());
    EXPECT_EQ(PrivacyPolicy::INS().popupDataFromServer(), kFlow);
}

// start is not called, so there is no controller. Reading gives no value, the callback sends
// nothing, and the button pointer is null.
TEST_F(PolicyTest, GlobalValuesWithoutAController) {
    EXPECT_TRUE(PrivacyPolicy::INS().getGlobalValue("int_agree").isNone());
    PrivacyPolicy::INS().setGlobalValue("int_agree", I(1));
    PrivacyPolicy::INS().makeCallbackToServer(false);
    EXPECT_TRUE(http->reqs.empty());
    EXPECT_FALSE(PrivacyPolicy::INS().btnMainConsent());
}
