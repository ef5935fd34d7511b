/*
 * Feeds small JSON texts to desktopSettingsFromJson and checks both outcomes: settings laid over
 * the defaults, or error lines that name the offending key by its dotted path. Reading a file is a
 * separate step, readSettingsText, which reports through a list the caller passes in. The URL
 * helpers are checked here on their own and share no state with the settings.
 */
#include <gtest/gtest.h>

#include "host/desktop/DesktopSettings.h"
#include "platform/Settings.h"
#include "platform/Url.h"

using namespace rt;

TEST(Settings, DefaultsAreValid) {
    EXPECT_TRUE(host::validateSettings(DesktopSettings{}).empty());
    auto r = desktopSettingsFromJson("{}");
    EXPECT_TRUE(r.ok());
}

TEST(Settings, FileOverridesASubset) {
    auto r = desktopSettingsFromJson(R"({"ads":{"fill":0.5,"failEvery":3}, "limitAdTracking":true, "rating":{"supported":false}})");
    ASSERT_TRUE(r.ok()) << r.errors[0];
    EXPECT_EQ(r.settings.ads.fill, 0.5);
    EXPECT_EQ(r.settings.ads.failEvery, 3);
    // Compared with a fresh default rather than a literal, so changing the default latency does
    // not break this test.
    EXPECT_EQ(r.settings.ads.latencyMs, DesktopSettings{}.ads.latencyMs);
    EXPECT_TRUE(r.settings.limitAdTracking);
    EXPECT_FALSE(r.settings.rating.supported);
}

TEST(Settings, ErrorsNameTheKey) {
    struct Case {
        const char* json;
        const char* error;
    } cases[] = {
        {R"({"gameKey":"0123456789abcdef0123456789abcdef"})", "settings: unknown key \"gameKey\""},
        {R"({"ads":{"fil":1}})", "settings: unknown key \"ads.fil\""},
        {R"({"ads":{"fill":1.5}})", "settings: ads.fill must be a number from 0 to 1"},
        {R"({"ads":{"latencyMs":2.5}})", "settings: ads.latencyMs must be a whole number"},
        {R"({"ads":{"failEvery":-1}})", "settings: ads.failEvery must be a whole number, 0 or more"},
        {R"({"ads":true})", "settings: ads must be a JSON object"},
        {R"({"limitAdTracking":"yes"})", "settings: limitAdTracking must be true or false"},
        {R"({"rating":{"supported":1}})", "settings: rating.supported must be true or false"},
        {R"([1,2])", "settings: the settings file must be a JSON object"},
        {R"({"ads":)", "settings: not valid JSON"},
    };
    for (auto& c : cases) {
        auto r = desktopSettingsFromJson(c.json);
        // Must stop the test here, since the next line indexes errors[0].
        ASSERT_FALSE(r.ok()) << c.json;
        // rfind from position 0 matches a prefix only, so an error may carry further detail after
        // the expected text.
        EXPECT_EQ(r.errors[0].rfind(c.error, 0), 0u) << c.json << " gave " << r.errors[0];
    }
    std::vector<std::string> errs;
    EXPECT_FALSE(readSettingsText("/nonexistent/settings.json", errs));
    ASSERT_EQ(errs.size(), 1u);
    EXPECT_EQ(errs[0], "settings: cannot read the file /nonexistent/settings.json");
}

TEST(Url, PercentEncodingAndLoopback) {
    EXPECT_EQ(percentEncode("AZaz09-._~"), "AZaz09-._~");
    // Encoding works on bytes: é is C3 A9 in UTF-8 and gives two escapes. A space becomes %20, not
    // a plus sign.
    EXPECT_EQ(percentEncode("a b&c=d/é"), "a%20b%26c%3Dd%2F%C3%A9");
    EXPECT_EQ(formEncode({{"id_game", "12"}, {"device id", "a&b"}}), "id_game=12&device%20id=a%26b");
    for (const char* h : {"localhost", "LOCALHOST", "127.0.0.1", "127.255.3.4", "[::1]", "::1"}) EXPECT_TRUE(isLoopbackHost(h)) << h;
    // Near misses: a loopback name or address as a mere prefix, three parts, an octet above 255,
    // and the empty host.
    for (const char* h : {"127.0.0.1.example.com", "128.0.0.1", "127.0.0", "127.0.0.256", "localhost.example.com", "10.0.0.1", ""})
        EXPECT_FALSE(isLoopbackHost(h)) << h;
}
