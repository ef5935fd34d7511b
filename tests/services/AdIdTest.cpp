/*
 * Follows the advertising id service from init() to the event that reports its answer, once
 * without a native service and once with a scripted one. Listeners are registered on the class
 * itself, so they can be in place before init() creates the instance. The order matters: without a
 * service the event is raised inside init(), while a service answers on a later tick. Captured log
 * lines fix the exact course of both.
 */
#include <gtest/gtest.h>

#include "runtime/Reset.h"
#include "runtime/Log.h"
#include "runtime/Runtime.h"
#include "platform/native/AdIdService.h"
#include "services/AdId.h"
#include "support/ScriptedAdIdService.h"

namespace {
struct AdIdFixture : ::testing::Test {
    void SetUp() override {
        rt::Runtime::reset();
        services::AdId::reset();
    }
    void TearDown() override { rt::resetAll(); }
};
}  // namespace

TEST_F(AdIdFixture, GuardedSingleton) {
    // Neither instance() nor the constructor is a way around init(); both throw std::logic_error
    // until it has been called.
    EXPECT_THROW(services::AdId::instance(), std::logic_error);
    try {
        services::AdId direct;
        FAIL();
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "Instantiate with init() first");
    }
}

TEST_F(AdIdFixture, WithoutServiceTheEventComesDuringInit) {
    rt::LogCapture logs;
    int early = 0, late = 0;
    services::AdId::addEventListener(services::AdId::IDFA_RECEIVED, [&](rt::Event&) {
        ++early;
        // The instance must be reachable before the event goes out, though it has no id to give.
        EXPECT_FALSE(services::AdId::instance().id().has_value()) << "instance answers inside the listener";
    });
    services::AdId::init();
    // Added after init() has returned, so this listener has missed the event; the ticks below show
    // that it is not sent again.
    services::AdId::addEventListener(services::AdId::IDFA_RECEIVED, [&](rt::Event&) { ++late; });
    rt::Runtime::instance().runTicks(3);
    EXPECT_EQ(early, 1);
    EXPECT_EQ(late, 0);
    EXPECT_FALSE(services::AdId::instance().trackingEnabled());
    EXPECT_EQ(logs.lines(), (std::vector<std::string>{"AdId called Constructor", "IDFA not supported"}));
}

TEST_F(AdIdFixture, ServiceAnswersLaterOnceEvenWhenInitTwice) {
    auto svc = std::make_shared<rt::ScriptedAdIdService>();
    svc->limitAdTrackingAnswer = true;
    svc->versionText = "2.1";
    // The service has to be set before init(), which decides there whether the id is supported.
    services::AdId::setNativeService(svc);
    rt::LogCapture logs;
    int events = 0;
    services::AdId::addEventListener(services::AdId::IDFA_RECEIVED, [&](rt::Event&) { ++events; });
    services::AdId::init();
    // The second call starts nothing new: one request, one event and one constructor line in the
    // log.
    services::AdId::init();
    EXPECT_EQ(events, 0) << "the answer comes on the loop, never inside init";
    rt::Runtime::instance().runTicks(2);
    EXPECT_EQ(events, 1);
    EXPECT_EQ(svc->requests, 1);
    EXPECT_EQ(services::AdId::instance().id().value_or(""), svc->identifierAnswer);
    EXPECT_TRUE(services::AdId::instance().trackingEnabled());
    EXPECT_EQ(logs.lines(), (std::vector<std::string>{"AdId called Constructor", "IDFA is supported",
                                                      "IDFA Supported: true", "IDFA Version:   2.1",
                                                      "identifier: " + svc->identifierAnswer,
                                                      "limit ad tracking: true"}));
}
