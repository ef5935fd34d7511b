// The policy page and the EU answer from the real reference services over loopback.
#include <chrono>
#include <functional>

#include "PolicyFixture.h"
#include "platform/HttpClient.h"
#include "privacy/PolicyViews.h"
#include "support/ServicesProcess.h"

using namespace privacy;

// Runs the views against a real server process through the real HTTP client, so answers arrive
// while the stage ticks. A test calls start with the server's flags, then waits with ticksUntil
// for the effect it is after.
class PolicyServicesTest : public PolicyFixture {
protected:
    void start(std::vector<std::string> flags) {
        server = std::make_unique<testsupport::ServerProcess>(flags);
        if (server->port == 0) GTEST_SKIP() << "cupcake-services not found in CUPCAKE_BIN_DIR";
        client = std::make_shared<rt::HttpClient>();
        // Only the address and the client are exchanged; files and links still lead to the
        // temporary folder and the recorder.
        auto env = privacyEnv();
        env.consentBaseUrl = testsupport::baseUrl(*server);
        env.http = client;
        setPrivacyEnv(env);
        // Answers take real time here, so ticks are held to the clock as well; otherwise the 240
        // ticks before a retry could pass before the server replied.
        rt::Runtime::instance().setRealTimePacing(true);
        root = std::make_shared<rt::MovieClip>();
        stage().addChild(root);
        // Creating the views sends the policy request, so the environment must be in place before
        // this.
        views = std::make_unique<PolicyViews>(showEUbar, debug);
    }
    bool ticksUntil(const std::function<bool()>& pred, int limitMs = 8000) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
        // The condition is tested before the clock, so one that already holds returns true without
        // a tick.
        while (!pred()) {
            if (std::chrono::steady_clock::now() > end) return false;
            tick();
        }
        return true;
    }
    void TearDown() override {
        // What uses something goes before what it uses: the views, then the client, then the
        // server.
        views.reset();
        // The environment shares ownership of the client; without this the reset below would not
        // let go of it fully.
        privacy::setPrivacyEnv({});
        client.reset();
        server.reset();
        PolicyFixture::TearDown();
    }
    std::unique_ptr<testsupport::ServerProcess> server;
    std::shared_ptr<rt::HttpClient> client;
    std::unique_ptr<PolicyViews> views;
    rt::MovieClipPtr root;
    bool showEUbar = false;
    int debug = 0;
};

TEST_F(PolicyServicesTest, ThePolicyPageIsShownAndCached) {
    start({});
    auto& txt = *views->view()->txt();
    ASSERT_TRUE(ticksUntil([&] { return !views->view()->retrying(); }));
    EXPECT_NE(txt.text().find("Privacy Policy for Cupcake Shop"), std::string::npos);
    EXPECT_EQ(txt.text().find("Cupcake Shop - Privacy Policy"), std::string::npos) << "the title is in the head";
    EXPECT_LT(views->view()->txtYm(), -340);
    auto cached = readFile(PolicyTextView::POLICY_FILE);
    ASSERT_TRUE(cached);
    EXPECT_EQ(*cached, txt.htmlText());
    bool orangeLink = false;
    for (auto& run : txt.charFormats().runs()) {
        const auto& f = txt.charFormats().format(run);
        orangeLink |= !f.url.empty() && f.color == 0xFF9715u && f.bold;
    }
    EXPECT_TRUE(orangeLink);
}

TEST_F(PolicyServicesTest, AFailingPageLogsAndKeepsTheMessage) {
    start({"--fail", "privacy.mobile.html"});
    ASSERT_TRUE(ticksUntil([&] { return logs.contains("[errorPrivacyLoad]:"); }));
    EXPECT_EQ(views->view()->txt()->text(), PolicyTextView::TXT_PLEASE_CONNECT);
    EXPECT_TRUE(views->view()->retrying());
}

TEST_F(PolicyServicesTest, TheEUAnswerShowsTheBarOrNot) {
    start({"--eu", "yes"});
    views->EUzone(root);
    ASSERT_TRUE(ticksUntil([&] { return views->bottomBar()->onStage(); }));
    std::string shown = views->bottomBar()->txt()->text();
    for (auto& c : shown)
        if (c == '\r') c = ' ';
    EXPECT_EQ(shown, "We use cookies and similar tools to run the game and to show ads. Learn More");
    EXPECT_EQ(views->bottomBar()->learnMoreLink(), testsupport::baseUrl(*server) + "privacy.mobile.html?from=eu_bar");
    // The link press pings the address the service named.
    views->bottomBar()->pressLink();
    ASSERT_TRUE(ticksUntil([&] { return logs.contains("[LEAR_MORE_CLICK]:"); }));
    // The policy page itself was requested without a query, so from=eu_bar in the server's records
    // can only come from the link.
    bool pinged = false;
    for (auto& r : server->records()) pinged |= r.value("query", "") == "from=eu_bar";
    EXPECT_TRUE(pinged);
    views->bottomBar()->pressOk();
    EXPECT_EQ(*readFile(PolicyTextView::AGREE_FILE), "1");
}

TEST_F(PolicyServicesTest, TheEUAnswerNoShowsNothing) {
    start({});
    views->EUzone(root);
    // A "no" leaves nothing to see on the stage. The wait is therefore for the server to have
    // recorded the request and for the client to have no open one left.
    ASSERT_TRUE(ticksUntil([&] {
        for (auto& r : server->records())
            if (r.value("route", "") == "cookie.privacy.php") return client->openCount() == 0;
        return false;
    }));
    // One more tick gives a bar that was wrongly shown the chance to appear.
    tick();
    EXPECT_FALSE(views->bottomBar()->onStage());
}
