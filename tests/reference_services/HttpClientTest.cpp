// The app's HTTP client against the real reference services: what the consent and promotion code
// will meet (answers, failures, time-outs, closing).
#include <gtest/gtest.h>

#include "runtime/Reset.h"
#include "runtime/Runtime.h"
#include "platform/HttpClient.h"
#include "support/ServicesProcess.h"

namespace {
using testsupport::ServerProcess;

// Runs the loop on real time until the predicate holds or the time runs out.
template <class P>
bool pump(P done, int ms) {
    // A steady clock keeps the limit right even if the system time is changed during the wait.
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done() && std::chrono::steady_clock::now() < until) {
        // Answers are handed over from this call, on the test's own thread, so the callbacks can
        // write to locals without a lock.
        rt::Runtime::instance().pollSources();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Gives the predicate's own value, so a caller can tell success from time running out.
    return done();
}

struct HttpAgainstServices : ::testing::Test {
    void SetUp() override { rt::Runtime::reset(); }
    void TearDown() override { rt::resetAll(); }
};
}  // namespace

TEST_F(HttpAgainstServices, AnswersAndFormPostAreDeliveredOnTheLoop) {
    ServerProcess server;
    ASSERT_GT(server.port, 0);
    rt::HttpClient http;
    std::string base = testsupport::baseUrl(server);
    std::optional<rt::HttpResponse> desc, post;
    http.get(base + "consent.php?&application_id=com.test&os=LNX", [&](const rt::HttpResponse& r) { desc = r; });
    http.postForm(base + "index.php?r=sendData/click",
                  {{"id_game", "3"}, {"device_id", "a b&c"}, {"creative_id", "1"}, {"master_id", "9"}},
                  [&](const rt::HttpResponse& r) { post = r; });
    // Nothing has polled the loop yet, so an answer here would mean the callback ran inside get()
    // or postForm().
    EXPECT_FALSE(desc) << "never inside the call";
    ASSERT_TRUE(pump([&] { return desc && post; }, 10000));
    EXPECT_TRUE(desc->ok);
    EXPECT_NE(desc->body.find("popup_group"), std::string::npos);
    EXPECT_TRUE(post->ok) << post->status << " " << post->body;
    bool sawForm = false;
    // The space and the ampersand would break the form if sent raw; the server's record shows the
    // value after decoding.
    for (auto& r : server.records())
        if (r["method"] == "POST") sawForm = r["form"]["device_id"] == "a b&c";
    EXPECT_TRUE(sawForm) << "the form arrives decoded as sent";
}

TEST_F(HttpAgainstServices, FailuresAndTimeOutsAreReportedAndClosedRequestsStaySilent) {
    ServerProcess failing({"--fail", "consent.php"});
    ASSERT_GT(failing.port, 0);
    rt::HttpClient http;
    std::vector<rt::HttpResponse> answers;
    for (int i = 0; i < 2; ++i)  // a 500, then a dropped connection
        http.get(testsupport::baseUrl(failing) + "consent.php?&application_id=x&os=LNX",
                 [&](const rt::HttpResponse& r) { answers.push_back(r); });
    ASSERT_TRUE(pump([&] { return answers.size() == 2; }, 10000));
    // Both kinds of failure reach the callback with ok false, so the order in which they arrive
    // does not matter.
    for (auto& a : answers) EXPECT_FALSE(a.ok);

    ServerProcess slow({"--delay-ms", "1500"});
    ASSERT_GT(slow.port, 0);
    rt::HttpOptions quick;
    // Far below the server's delay of 1500 ms, so this client must give up first.
    quick.totalTimeoutMs = 300;
    rt::HttpClient impatient(quick);
    std::optional<rt::HttpResponse> timedOut;
    impatient.get(testsupport::baseUrl(slow) + "privacy.mobile.html", [&](const rt::HttpResponse& r) { timedOut = r; });
    int late = 0;
    auto id = http.get(testsupport::baseUrl(slow) + "privacy.mobile.html", [&](const rt::HttpResponse&) { ++late; });
    // Closed before the loop has run, so its callback must stay silent for good.
    http.close(id);
    ASSERT_TRUE(pump([&] { return timedOut.has_value(); }, 5000));
    EXPECT_TRUE(timedOut->timedOut);
    EXPECT_FALSE(timedOut->ok);
    // The predicate never holds, so this simply keeps the loop running for 1800 ms, longer than
    // the 1500 ms delay; a late answer would be counted.
    pump([] { return false; }, 1800);  // past the moment the slow answer comes
    EXPECT_EQ(late, 0);
    EXPECT_FALSE(http.inFlight());
}
