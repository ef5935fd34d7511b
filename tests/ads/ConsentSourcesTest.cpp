// What the ad requests carry for every source of the consent values, and a new answer later.
#include "ads/AdsFixture.h"

#include <functional>

#include "support/FakeHttpClient.h"

using ads::AdMobAsV3;

namespace {

// Adds the consent sources that the plain fixture lacks: a device with limited tracking, and a
// first launch where nothing is on record and the description must be asked for.
struct Sources : AdsFixture {
    std::shared_ptr<FakeHttpClient> http = std::make_shared<FakeHttpClient>();

    void trackingLimited() {
        privacy::PrivacyEnv p = privacy::privacyEnv();
        // Answers at once with an id and the flag true, which makes a request non-personalised
        // even for an adult who said yes. It has to be in place before consent() runs the
        // bootstrap.
        p.readAdvertisingId = [](privacy::AdvertisingIdDone done) { done({std::string("ad-id-1"), true}); };
        privacy::setPrivacyEnv(p);
    }
    // A first launch whose description request the consent service answers (or not) with `serve`.
    void firstLaunch(const std::function<void(FakeHttpClient&)>& serve) {
        // Changes a copy of the current environment, so the store and base address from SetUp stay
        // as they were.
        privacy::PrivacyEnv p = privacy::privacyEnv();
        p.http = http;
        privacy::setPrivacyEnv(p);
        auto boot = privacy::BootUp::init();
        consentView->attach(boot);
        holder->addChild(boot);
        ticks(2);
        // Makes sure the description request has gone out before `serve` tries to answer it.
        ASSERT_GE(http->last("consent.php?&application_id="), 0);
        serve(*http);
        // 200 ticks are between 6 and 7 s. A service that never answers must not block the start,
        // so the bootstrap has to finish by itself within that time.
        for (int i = 0; i < 200 && !boot->isInit(); ++i) ticks(1);
        ASSERT_TRUE(boot->isInit());
    }
};

// `launch` receives the fixture because the table stands outside any test and can reach the
// helpers only through it. `fromAnswer` is true where the values come from a recorded answer and
// false where they are defaults.
struct SourceCase {
    const char* name;
    std::function<void(Sources&)> launch;
    bool fromAnswer, underAge, childDirected, nonPersonalised;
    const char* rating;
};

// Recorded answers keep their rating except for the child rows, where MA and PG both become G. The
// last three rows get no usable description and must all end with the same strict values: under
// age, non-personalised and G.
const SourceCase SOURCES[] = {
    {"recorded child", [](Sources& t) { t.consent(1, 1, 0, "MA"); }, true, true, false, true, "G"},
    {"recorded child, child-directed only", [](Sources& t) { t.consent(1, 0, 0, "PG"); }, true, false, true, true, "G"},
    {"teen", [](Sources& t) { t.consent(0, 1, 0, "PG"); }, true, true, false, true, "PG"},
    {"adult, yes", [](Sources& t) { t.consent(0, 0, 1, "MA"); }, true, false, false, false, "MA"},
    {"adult, no", [](Sources& t) { t.consent(0, 0, 0, "PG"); }, true, false, false, true, "PG"},
    {"adult yes, limit-ad-tracking",
     [](Sources& t) {
         t.trackingLimited();
         t.consent(0, 0, 1, "T");
     },
     true, false, false, true, "T"},
    {"service down", [](Sources& t) { t.firstLaunch([](FakeHttpClient& h) { h.fail(0); }); }, false, true, false, true,
     "G"},
    {"service silent", [](Sources& t) { t.firstLaunch([](FakeHttpClient&) {}); }, false, true, false, true, "G"},
    {"garbled description",
     [](Sources& t) { t.firstLaunch([](FakeHttpClient& h) { h.answer(0, "}{ not a description ''"); }); }, false,
     true, false, true, "G"},
};

}  // namespace

TEST_F(Sources, EveryRequestFollowsWhereTheValuesCameFrom) {
    for (const auto& c : SOURCES) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        c.launch(*this);
        // A failed ASSERT inside a helper leaves only that helper, so the test checks again here
        // before it relies on the consent values.
        ASSERT_TRUE(consentView->known());
        EXPECT_EQ(consentView->fromAnswer(), c.fromAnswer);
        make();
        ASSERT_EQ(service->createdInterstitials.size(), 1u);
        ASSERT_EQ(inter().requests.size(), 1u);
        const rt::AdRequest& r = inter().requests[0];
        EXPECT_EQ(r.maxAdContentRating, c.rating);
        EXPECT_EQ(r.underAgeOfConsent, c.underAge);
        EXPECT_EQ(r.childDirected, c.childDirected);
        EXPECT_EQ(r.nonPersonalizedAds, c.nonPersonalised);
    }
}

// A parent records a new answer from the settings: the next request follows it, and what was
// loaded under the old answer is never shown. The same the other way round.
TEST_F(Sources, ANewAnswerDropsTheWaitingInterstitial) {
    // One consent answer, the first four values, and what a request made under it must carry.
    struct Step {
        int coppa, coppaEU, iba;
        const char* rating;
        bool underAge, nonPersonalised;
        const char* sent;
    };
    const Step adult{0, 0, 1, "MA", false, false, "MA"}, child{1, 1, 0, "G", true, true, "G"};
    // Both directions matter: an adult's ad must not reach a child, and the child's settings must
    // not stick to an adult.
    for (auto [from, to] : {std::pair{adult, child}, std::pair{child, adult}}) {
        SCOPED_TRACE(from.underAge ? "child, then adult" : "adult, then child");
        TearDown();
        SetUp();
        service->defaultAnswer = rt::ScriptedAdService::Answer::fill();
        consent(from.coppa, from.coppaEU, from.iba, from.rating);
        make();
        deliver();
        ASSERT_TRUE(inter().isLoaded());
        EXPECT_EQ(inter().requests[0].underAgeOfConsent, from.underAge);

        auto& pp = privacy::PrivacyPolicy::INS();
        // The four values are written first and ending the consent step then announces them, so
        // the manager sees the new answer as a whole.
        pp.setGlobalValue("int_coppa", rt::Value(int32_t(to.coppa)));
        pp.setGlobalValue("int_coppa_eu", rt::Value(int32_t(to.coppaEU)));
        pp.setGlobalValue("int_iba", rt::Value(int32_t(to.iba)));
        pp.setGlobalValue("str_content_rating", rt::Value(to.rating));
        privacy::BootUp::instance().endConsentStep();

        ASSERT_EQ(service->createdInterstitials.size(), 2u) << "the old interstitial is dropped";
        // From here inter() means the old interstitial and `fresh` the one that replaced it.
        auto& fresh = *service->createdInterstitials[1];
        ASSERT_EQ(fresh.requests.size(), 1u);
        EXPECT_EQ(fresh.requests[0].underAgeOfConsent, to.underAge);
        EXPECT_EQ(fresh.requests[0].nonPersonalizedAds, to.nonPersonalised);
        EXPECT_EQ(fresh.requests[0].maxAdContentRating, to.sent);
        deliver();
        // Past the 7 s hold, so that only the change of answer decides which ad is shown.
        ms(7100);
        events.clear();
        ad->loadInterstitialAd(false);
        // A ready ad is shown 3 s after the call, so 3100 ms is just enough.
        ms(3100);
        EXPECT_EQ(inter().shows, 0) << "the ad loaded under the old answer";
        EXPECT_EQ(fresh.shows, 1);
    }
}

// Counterpart of the test above: ending the step with unchanged values must not throw away an ad
// that is already loaded.
TEST_F(Sources, TheSameAnswerAgainKeepsTheLoadedAd) {
    service->defaultAnswer = rt::ScriptedAdService::Answer::fill();
    consent(1, 1, 0, "G");
    make();
    deliver();
    privacy::BootUp::instance().endConsentStep();
    EXPECT_EQ(service->createdInterstitials.size(), 1u);
    EXPECT_TRUE(inter().isLoaded());
}
