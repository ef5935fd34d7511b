/*
 * Lets the leave overlay be tested without the game. FakeHost stands in for the game, writing down
 * the sound and ad banner calls it gets and answering questions from plain fields that a test
 * sets. LeaveFixture resets the runtime, environment and clip library around each test, and make()
 * builds an overlay on the current stage with the shared host.
 */
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "runtime/Assets.h"
#include "runtime/ClipLibrary.h"
#include "runtime/Log.h"
#include "runtime/Runtime.h"
#include "services/GameHost.h"
#include "services/LeaveRateEnv.h"
#include "services/LeaveUi.h"

// A host that records what the overlay asks of it.
struct FakeHost : services::GameHost {
    std::vector<bool> sound;        // every activateSound call
    std::vector<bool> adBanner;     // every setAdBannerVisibility call
    bool preloader = false;
    bool chartBoost = false;
    bool adsSupported = true;

    void activateSound(bool on) override { sound.push_back(on); }
    bool isPreloaderActive() const override { return preloader; }
    // There is no ad manager behind this host, even while adBannerSupported() says true.
    ads::AdMobAsV3* adManager() const override { return nullptr; }
    bool adBannerSupported() const override { return adsSupported; }
    void setAdBannerVisibility(bool on) override { adBanner.push_back(on); }
    bool chartBoostInterstitial() const override { return chartBoost; }
    // Clears the flag a test has set, so the next chartBoostInterstitial() answers false.
    void clearChartBoostInterstitial() override { chartBoost = false; }
};

// A fresh runtime with the services' clip library.
struct LeaveFixture : ::testing::Test {
    std::shared_ptr<FakeHost> host = std::make_shared<FakeHost>();
    rt::LogCapture log;

    void SetUp() override {
        rt::Runtime::reset();
        // The environment is global and outlives a test, so it is emptied both before and after.
        services::setLeaveRateEnv({});
        auto& lib = rt::ClipLibrary::instance();
        lib.reset();
        lib.setArtFolder(rt::assetPath("art"));
        lib.load(rt::assetPath("library/services.json"));
    }
    void TearDown() override {
        services::setLeaveRateEnv({});
        rt::Runtime::reset();
        rt::ClipLibrary::instance().reset();
    }

    rt::Runtime& rtm() { return rt::Runtime::instance(); }
    rt::Stage& stage() { return *rtm().stage(); }

    // Each call asks for an overlay on the same host, so its records run on across them. The sizes
    // are handed to create() as given, 0 included.
    std::shared_ptr<services::LeaveUi> make(int w = 0, int h = 0) {
        return services::LeaveUi::create(rtm().stage(), host, w, h);
    }
    // Bounds are used as stage coordinates: x 100 with width 40 gives 120.
    static rt::Point centre(const rt::DisplayObject& o) {
        rt::Rect b = o.getBounds(nullptr);
        return {b.x + b.width / 2, b.y + b.height / 2};
    }
    void tap(const rt::DisplayObject& o) {
        auto c = centre(o);
        stage().pointerDown(c.x, c.y);
        stage().pointerUp(c.x, c.y);
    }
    // Leaves the pointer down, for checking what happens on the press before any release.
    void pressOnly(const rt::DisplayObject& o) {
        auto c = centre(o);
        stage().pointerDown(c.x, c.y);
    }
};
