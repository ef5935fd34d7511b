/*
 * Gives each ads test a fresh runtime, a consent store in memory and a scripted ad service, with
 * the manager under test on top. SetUp builds everything except the manager; a test then calls
 * consent() and make(), usually in that order, and moves time on by hand. Answers and ad events
 * from the script wait until the runtime polls its sources, so a test decides when they arrive.
 * What the manager dispatches gathers in `events` and what it logs in `logs`, and the checks read
 * both.
 */
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "ads/AdMobAsV3.h"
#include "ads/AdsEnv.h"
#include "runtime/Assets.h"
#include "runtime/ClipLibrary.h"
#include "runtime/Log.h"
#include "runtime/Reset.h"
#include "runtime/Runtime.h"
#include "privacy/BootUp.h"
#include "privacy/ConsentServices.h"
#include "privacy/ConsentView.h"
#include "privacy/PrivacyPolicy.h"
#include "privacy/PrivacyRegistry.h"
#include "support/ScriptedAdService.h"

// The manager over the scripted ad service, on the manual clock, with consent values set directly.
struct AdsFixture : ::testing::Test {
    // All six units differ, so a mix-up of system or ad format shows in a plain comparison.
    static constexpr const char* A_BANNER = "ca-app-pub-1111111111111111/1000000001";
    static constexpr const char* A_INTER = "ca-app-pub-1111111111111111/1000000002";
    static constexpr const char* I_BANNER = "ca-app-pub-1111111111111111/2000000001";
    static constexpr const char* I_INTER = "ca-app-pub-1111111111111111/2000000002";
    static constexpr const char* A_REWARD = "ca-app-pub-1111111111111111/1000000003";
    static constexpr const char* I_REWARD = "ca-app-pub-1111111111111111/2000000003";
    static constexpr const char* DEV1 = "0123456789ABCDEF0123456789ABCDEF";
    static constexpr const char* DEV2 = "FEDCBA9876543210FEDCBA9876543210";

    std::shared_ptr<rt::ScriptedAdService> service;
    std::shared_ptr<rt::Device> device;
    std::shared_ptr<privacy::MemoryConsentStore> store;
    std::shared_ptr<rt::MovieClip> holder;
    std::unique_ptr<rt::LogCapture> logs;
    std::shared_ptr<ads::AdMobAsV3> ad;
    // The app's view over the bootstrap, attached once a test makes the bootstrap.
    std::shared_ptr<privacy::BootUpConsentView> consentView;
    // Names in the order of dispatch. SetUp and TearDown do not empty it, so a test that rebuilds
    // the fixture in a loop must take or clear what is left.
    std::vector<std::string> events;

    void SetUp() override {
        rt::resetAll();
        // The interstitial count and other class values outlive a manager; without this they would
        // leak from one test into the next.
        ads::AdMobAsV3::resetClassValues();
        auto& lib = rt::ClipLibrary::instance();
        lib.reset();
        lib.setArtFolder(rt::assetPath("art"));
        registerPrivacyClasses(lib);
        lib.load(rt::assetPath("library"));
        service = std::make_shared<rt::ScriptedAdService>();
        device = std::make_shared<rt::Device>();
        store = std::make_shared<privacy::MemoryConsentStore>();
        privacy::PrivacyEnv penv;
        penv.consentBaseUrl = "https://consent.example.test/";
        // The environment and the fixture share this store, so consent() can fill it after SetUp
        // and the bootstrap finds the values.
        penv.store = store;
        privacy::setPrivacyEnv(penv);
        holder = std::make_shared<rt::MovieClip>();
        holder->name = "root";
        stage()->addChild(holder);
        device->manufacturer = "Linux desktop";
        device->screenWidthPx = 1280;
        device->screenHeightPx = 768;
        ads::AdsEnv env;
        env.service = service;
        env.device = device;
        env.testDeviceIds = {DEV1, DEV2};
        consentView = std::make_shared<privacy::BootUpConsentView>();
        env.consent = consentView;
        ads::setAdsEnv(env);
        // Made last, so the checks look at lines from the test and not from the setup.
        logs = std::make_unique<rt::LogCapture>();
    }
    void TearDown() override {
        // The manager goes before the runtime it listens to is reset, and the log capture goes
        // last.
        ad.reset();
        consentView.reset();
        rt::resetAll();
        ads::AdMobAsV3::resetClassValues();
        logs.reset();
    }

    rt::Runtime& rtm() { return rt::Runtime::instance(); }
    std::shared_ptr<rt::Stage> stage() { return rtm().stage(); }
    // Counts frames, where ms() takes a time; the tests rely on 30 ticks to a second, so 90 ticks
    // are 3 s.
    void ticks(int n) { rtm().runTicks(n); }
    void ms(double n) { rtm().advanceMs(n); }
    // Delivers what the scripted service posted.
    void deliver() { rtm().pollSources(); }

    // Consent on record from an earlier run with these values (rating none: never stored); the
    // bootstrap ends the consent step in its start tick.
    void consent(int coppa, int coppaEU, int iba, const char* rating) {
        rt::ValueMap values = {{"int_agree", rt::Value(int32_t(1))},      {"int_coppa", rt::Value(int32_t(coppa))},
                               {"int_coppa_eu", rt::Value(int32_t(coppaEU))}, {"int_iba", rt::Value(int32_t(iba))},
                               {"int_callback", rt::Value(int32_t(0))}};
        // A null rating leaves the key out altogether, which is not the same as storing an empty
        // text.
        if (rating) values["str_content_rating"] = rt::Value(rating);
        store->maps["level"] = values;
        store->texts["defaultSettingsData"] = "btnMainConsent.scaleX:'1'";
        auto boot = privacy::BootUp::init();
        consentView->attach(boot);
        // A test may have created the bootstrap already, or call this again, so it is added only
        // while it has no parent.
        if (!boot->parent()) holder->addChild(boot);
        // The limit turns a bootstrap that does not finish into a failed check instead of an
        // endless loop.
        for (int i = 0; i < 3 && !boot->isInit(); ++i) ticks(1);
        ASSERT_TRUE(boot->isInit());
    }

    ads::AdMobAsV3& make(bool testMode = false, bool preload = true, const std::string& aReward = "",
                         const std::string& iReward = "") {
        // Asks first, because init() would create a bootstrap in a test that wants none.
        if (privacy::BootUp::exists()) consentView->attach(privacy::BootUp::init());
        ad = std::make_shared<ads::AdMobAsV3>(stage(), A_BANNER, A_INTER, I_BANNER, I_INTER, 1280, 768, false,
                                              testMode, preload, "", aReward, iReward);
        using A = ads::AdMobAsV3;
        // The listeners go on after the constructor has returned, so events dispatched during
        // construction are not recorded.
        for (const char* t : {A::DESTROY_BANNER, A::FAILED_LOAD, A::SCREEN_PRESENTED, A::SCREEN_DISMISSED,
                              A::LEAVE_APPLICATION, A::TIMER_ENDED, A::REWARDED_OPENED, A::REWARDED_STARTED,
                              A::REWARDED_REWARDED, A::REWARDED_CLOSED})
            ad->addEventListener(t, [this, t](rt::Event&) { events.push_back(t); });
        return *ad;
    }
    // A started manager whose preloaded interstitial has arrived, more than 7 s after the clock start.
    ads::AdMobAsV3& readyManager() {
        // Set before make(), because with consent already on record the manager asks for its first
        // interstitial while it starts.
        service->defaultAnswer = rt::ScriptedAdService::Answer::fill();
        consent(1, 0, 0, "G");
        make();
        deliver();
        // Interstitials are held back for 7 s after the start or an activation; this gets past
        // that.
        ms(7100);
        events.clear();
        return *ad;
    }
    // The first one created since SetUp. When the manager replaces its interstitial this still
    // returns the old one, and with none created at() throws.
    rt::ScriptedAdService::Interstitial& inter() { return *service->createdInterstitials.at(0); }

    size_t count(const std::string& line) const {
        // Compares whole lines, so part of a line does not count as a match.
        return size_t(std::count(logs->lines().begin(), logs->lines().end(), line));
    }
    bool logged(const std::string& line) const { return count(line) > 0; }
    std::vector<std::string> takeEvents() {
        // Copies and empties the list, so each check sees what happened since the one before.
        auto e = events;
        events.clear();
        return e;
    }
    rt::DisplayPtr cover() { return stage()->getChildByName("loadingMessageAd"); }
};
