/*
 * Tests the start-up step that gets the player's consent before the game goes on. BootUp is made
 * by init, starts on the next tick, and then uses a stored agreement, the service's answer or a
 * fallback; CONSENT_ACQUIRE tells that the step has ended. The fixture counts these events,
 * answers requests by hand and moves time by ticks, so the order of answer and timeout is under
 * the test's control. What was decided is read from BootUp's getters, the recorded requests and
 * the store.
 */
#include <gtest/gtest.h>

#include "runtime/Reset.h"
#include "runtime/Assets.h"
#include "runtime/ClipLibrary.h"
#include "runtime/Log.h"
#include "runtime/Runtime.h"
#include "platform/native/AdIdService.h"
#include "platform/Platform.h"
#include "privacy/BootUp.h"
#include "privacy/CtrlEU.h"
#include "privacy/ConsentServices.h"
#include "privacy/PrivacyPolicy.h"
#include "privacy/PrivacyRegistry.h"
#include "support/FakeHttp.h"
#include "support/ScriptedAdIdService.h"

using namespace privacy;

namespace {

const char* BASE = "https://consent.example.test/";

// A fresh runtime with a memory store, a fake http and a bar on the stage. boot() is left to the
// tests, so they can change the store or the environment first.
struct Boot : ::testing::Test {
    std::shared_ptr<FakeHttp> http = std::make_shared<FakeHttp>();
    std::shared_ptr<MemoryConsentStore> store = std::make_shared<MemoryConsentStore>();
    std::shared_ptr<rt::MovieClip> root, bar;
    int acquired = 0;

    void SetUp() override {
        // BootUp and PrivacyPolicy live for the whole process, so they are reset here, or a test
        // would start with the state of the one before.
        rt::Runtime::reset();
        BootUp::reset();
        PrivacyPolicy::reset();
        auto& lib = rt::ClipLibrary::instance();
        lib.reset();
        lib.setArtFolder(rt::assetPath("art"));
        registerPrivacyClasses(lib);
        lib.load(rt::assetPath("library"));
        lib.loadText(R"({"symbols": {"TestBar": {"frames": 2, "stop": [1]}}})", "test.json");
        PrivacyEnv env;
        env.consentBaseUrl = BASE;
        env.store = store;
        env.http = http;
        env.applicationId = "com.frostlane.test";
        // The environment must be complete before a test calls boot(), which works with the store
        // and http given here.
        setPrivacyEnv(env);
        root = std::make_shared<rt::MovieClip>();
        root->name = "root";
        bar = lib.create("TestBar");
        bar->name = "bar_content";
        root->addChild(bar);
        // The bar starts on frame 2, so finding it on frame 1 later proves that the step has moved
        // it.
        bar->gotoAndStop(2);
        rt::Runtime::instance().stage()->addChild(root);
    }
    void TearDown() override { rt::resetAll(); }
    // Makes the step, puts it on the stage and counts its events. The reference stays valid after
    // the return because root holds the object as a child.
    BootUp& boot() {
        auto b = BootUp::init();
        root->addChild(b);
        // The listener keeps a raw pointer: a shared one would be held by the object's own
        // listener, and the object could never be freed. The check covers the first event alone,
        // since a second one may come when isInit is already raised.
        b->addEventListener(BootUp::CONSENT_ACQUIRE, [this, raw = b.get()](rt::Event&) {
            ++acquired;
            EXPECT_FALSE(raw->isInit() && acquired == 1) << "listeners run before isInit is raised";
        });
        return *b;
    }
    void storeAgree(int agree, const std::string& description) {
        // int_callback is 0 here, so a stored state by itself has no report due.
        store->maps["level"] = {{"int_agree", rt::Value(int32_t(agree))}, {"int_iba", rt::Value(int32_t(1))},
                                {"int_callback", rt::Value(int32_t(0))}};
        store->texts["defaultSettingsData"] = description;
    }
    void ticks(int n) { rt::Runtime::instance().runTicks(n); }
};

// A description without popups: its onStart script records the answers and returns to the game at
// once, so the step can end with no press.
const std::string HEAD_ONLY_RETURN =
    "btnMainConsent.scaleX:'1', onStart:' int_agree=1; int_iba=1; int_coppa=1; str_content_rating=str_G; goto=game;'";

}  // namespace

TEST_F(Boot, InstanceBeforeInitFails) {
    try {
        BootUp::instance();
        FAIL();
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "Call init method first");
    }
    // init is the one way in; making an object directly is refused too.
    EXPECT_THROW(BootUp direct, std::logic_error);
}

TEST_F(Boot, FirstStartServiceAnswersThenTheFlowReturns) {
    rt::LogCapture logs;
    BootUp& b = boot();
    EXPECT_TRUE(http->reqs.empty()) << "the start waits for the next tick";
    ticks(1);
    ASSERT_EQ(http->reqs.size(), 1u);
    EXPECT_EQ(http->reqs[0].url, std::string(BASE) + "consent.php?&application_id=com.frostlane.test&os=LNX");
    EXPECT_FALSE(b.isInit());
    // Ten ticks are far from the timeout, so the answer still counts.
    ticks(10);
    // The answer is worked through within this call, so the event has been counted on the next
    // line without another tick.
    http->answer(0, HEAD_ONLY_RETURN);
    EXPECT_EQ(acquired, 1);
    EXPECT_TRUE(b.isInit());
    EXPECT_TRUE(bar->visible);
    EXPECT_EQ(bar->currentFrame(), 1);
    EXPECT_TRUE(logs.contains(" -------[SEVER_STRING_LOADED]:!!!!"));
    EXPECT_EQ(http->count("int_callback=1"), 1u) << "returning to the game asks for the report";
    EXPECT_TRUE(b.isCoppa());
    // The description sets int_coppa but not int_coppa_eu, which therefore has no value and is
    // logged as null below.
    EXPECT_FALSE(b.isCoppaEU());
    EXPECT_EQ(b.getContentRating(), "G");
    EXPECT_TRUE(b.isIBA());
    // 200 ticks go past the point where the fallback would come, which shows that it no longer
    // fires once the step has ended.
    ticks(200);
    EXPECT_EQ(acquired, 1);
    EXPECT_TRUE(logs.contains(std::string(54, '=')));
    EXPECT_TRUE(logs.contains("int_coppa_eu: null"));
}

TEST_F(Boot, FirstStartRequestFailsTheFallbackEndsTheStep) {
    BootUp& b = boot();
    ticks(1);
    // A failed request does not wait for the timeout: the step ends within this call.
    http->answer(0, "", false);
    EXPECT_EQ(acquired, 1);
    EXPECT_TRUE(b.isInit());
    EXPECT_TRUE(bar->visible) << "never hidden";
    EXPECT_EQ(http->count("int_callback=1"), 0u) << "the checked callback is not due";
    EXPECT_EQ(http->count("int_callback=0"), 1u) << "the controller's unchecked one reports the fallback";
    EXPECT_TRUE(b.isIBA());
    EXPECT_EQ(b.getContentRating(), "");
}

TEST_F(Boot, SilentServiceFallsBackOnThe151stTick) {
    BootUp& b = boot();
    ticks(1);  // the start
    // After the start tick the service has 150 ticks in which nothing happens; the next one ends
    // the step.
    ticks(150);
    EXPECT_FALSE(b.isInit());
    ticks(1);
    EXPECT_TRUE(b.isInit());
    EXPECT_EQ(acquired, 1);
    http->answer(0, HEAD_ONLY_RETURN);  // too late
    EXPECT_EQ(acquired, 1);
    // A report would have its first parameter right after the question mark. The start request has
    // "?&" there, so it is not counted by mistake.
    EXPECT_EQ(http->count("consent.php?int") + http->count("consent.php?str"), 0u) << "no callback";
}

TEST_F(Boot, StoredAgreementEndsTheStepInTheStartTickWithoutARequest) {
    // The stored description does not return to the game, so the single event comes from the
    // stored agreement.
    storeAgree(1, "btnMainConsent.scaleX:'1', onStart:' int_coppa=0;'");
    BootUp& b = boot();
    ticks(1);
    EXPECT_TRUE(b.isInit());
    EXPECT_EQ(acquired, 1);
    EXPECT_EQ(http->count("application_id"), 0u);
}

TEST_F(Boot, StoredAgreementWhoseHeadReturnsEndsTheStepTwice) {
    // Here the script returns to the game by itself, which gives one event, and the stored
    // agreement gives the other. Listeners have to cope with being called twice.
    storeAgree(1, "onStart:' int_callback=1; goto=game;'");
    boot();
    ticks(1);
    EXPECT_EQ(acquired, 2);
    EXPECT_GE(http->count("int_callback=1"), 1u);
}

TEST_F(Boot, StoredRefusalEndsTheStepAndALaterDescriptionHidesTheBar) {
    storeAgree(0, "");
    BootUp& b = boot();
    ticks(1);
    EXPECT_TRUE(b.isInit());
    // A stored refusal ends the step in the start tick, but the service is still asked for a
    // description, and its answer comes after the event.
    ASSERT_EQ(http->count("application_id"), 1u);
    http->answer(0, "onStart:' int_iba=0;'");
    EXPECT_FALSE(bar->visible);
}

TEST_F(Boot, LimitedAdTrackingForcesIbaToZero) {
    auto svc = std::make_shared<rt::ScriptedAdIdService>();
    svc->limitAdTrackingAnswer = true;
    auto env = privacyEnv();
    // Replaces the reading of the advertising identifier with a scripted service. privacyEnv() is
    // copied into env, so the change takes effect only with the setPrivacyEnv below.
    env.readAdvertisingId = [svc](AdvertisingIdDone done) {
        svc->onCompletion = [done](const std::string& id, bool limit) { done({id, limit}); };
        svc->requestIdentifier();
    };
    setPrivacyEnv(env);
    rt::LogCapture logs;
    BootUp& b = boot();
    ticks(3);  // the identifier, then the start
    ASSERT_EQ(http->reqs.size(), 1u);
    // The description says int_iba=1, yet 0 must come out, because the device limits ad tracking.
    http->answer(0, HEAD_ONLY_RETURN);
    EXPECT_TRUE(b.isInit());
    EXPECT_FALSE(b.isIBA());
    EXPECT_EQ(PrivacyPolicy::INS().getGlobalValue("int_iba").toText(), "0");
    EXPECT_TRUE(logs.contains("force int_iba to 0 values because trackingEnable is false in BootUp"));
    EXPECT_EQ(b.advertiserId().value_or(""), svc->identifierAnswer);
}

TEST_F(Boot, IbaWithoutValueMeansNoInterestBasedAds) {
    BootUp& b = boot();
    ticks(1);
    // null leaves int_iba without a value, and that is read as no, not as a default yes.
    http->answer(0, "onStart:' int_agree=1; int_iba=null; goto=game;'");
    EXPECT_TRUE(b.isInit());
    EXPECT_FALSE(b.isIBA());
}

// A description that records its answers but neither shows a popup nor returns: the step still
// ends, with what it recorded, and the service hears of it.
TEST_F(Boot, ADescriptionThatStopsShortKeepsItsAnswersAndReportsThem) {
    BootUp& b = boot();
    ticks(1);
    http->answer(0, "onStart:' int_coppa=1; int_coppa_eu=1; int_iba=0; str_content_rating=str_G;'");
    EXPECT_EQ(acquired, 1);
    EXPECT_TRUE(b.isInit());
    EXPECT_TRUE(b.isCoppa());
    EXPECT_TRUE(b.isCoppaEU());
    EXPECT_FALSE(b.isIBA());
    EXPECT_EQ(b.getContentRating(), "G");
    ASSERT_EQ(http->count("int_callback=1"), 1u);
    EXPECT_EQ(http->count("int_coppa=1"), 1u);
    EXPECT_EQ(http->count("int_coppa_eu=1"), 1u);
    EXPECT_EQ(http->count("int_parental_check"), 0u) << "a run without an answer records no parent check";
    EXPECT_EQ(http->count("int_agree"), 0u);
    // The answers must be in the store as well as in the report, so that the next start finds
    // them.
    EXPECT_EQ(store->maps["level"]["int_coppa"], rt::Value(int32_t(1)));
    // Runs past the timeout to show that the fallback does not end the step a second time.
    ticks(200);
    EXPECT_EQ(acquired, 1);
}

// From the menu, the consent-settings button of a description without the parents' popup leaves
// the menu as it is: no cover, the step is not run again.
TEST_F(Boot, ConsentSettingsWithoutTheirPopupLeaveTheMenuAlone) {
    boot();
    ticks(1);
    // The button agrees, shows the consent-settings button and returns to the game. The
    // description has no popup for the parents, which is the case tested here.
    http->answer(0, "popup_group:{ p1:{ btn_ok:{ onPress:' int_agree=1; btnMainConsent=1; goto=game;' } } }");
    auto ctrl = PrivacyPolicy::INS().ctrlEU();
    rt::MouseEvent down(rt::MouseEvent::MOUSE_DOWN, 0, 0);
    // The events go straight to the elements and not through the stage, so their position of 0, 0
    // has no effect on what is hit.
    ctrl->element("btn_ok")->dispatchEvent(down);
    ASSERT_EQ(acquired, 1);
    rt::MouseEvent again(rt::MouseEvent::MOUSE_DOWN, 0, 0);
    ctrl->btnMainConsent->dispatchEvent(again);
    EXPECT_FALSE(ctrl->flowOpen());
    EXPECT_FALSE(ctrl->bgShadow()->parent());
    // A restarted step would begin on a later tick, so some ticks have to pass before the count is
    // checked again.
    ticks(10);
    EXPECT_EQ(acquired, 1);
}
