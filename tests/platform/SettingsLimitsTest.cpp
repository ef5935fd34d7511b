#include <gtest/gtest.h>

#include "support/TempDir.h"
#include "platform/Settings.h"

using namespace rt;

// Every bad value is a settings error (the program exits 2), never an exception of the reader.
TEST(SettingsLimits, BadValuesAreSettingsErrors) {
    struct Case {
        const char* json;
        const char* error;
    } cases[] = {
        {R"({"ads":{"fill":1e400}})", "settings: not valid JSON"},
        {R"({"ads":{"latencyMs":18446744073709551615}})", "settings: ads.latencyMs must be a whole number"},
        {R"({"ads":{"failEvery":-9223372036854775808}})", "settings: ads.failEvery must be a whole number"},
        {"{\"ads\":{\"supported\":\"\xff\"}}", "settings: not valid JSON"},
        // found by the fuzzer: a key with a line break made a two-line error
        {R"({"ads":{"fi\nll":1}})", "settings: unknown key \"ads.fi\\x0All\""},
    };
    for (auto& c : cases) {
        auto r = settingsFromJson(c.json);
        ASSERT_FALSE(r.ok()) << c.json;
        EXPECT_EQ(r.errors[0].rfind(c.error, 0), 0u) << c.json << " gave " << r.errors[0];
    }
    for (const char* bad : {"http://127.0.0.1:99999/", "http://127.0.0.1:0/", "http://127.0.0.1:/",
                            "https://promo.example.com:8x/", "http://[::1]:123456/"})
        EXPECT_FALSE(isServiceBaseUrl(bad)) << bad;
    for (const char* ok : {"http://127.0.0.1:1/", "http://127.0.0.1:65535/", "http://[::1]:8080/p/", "https://promo.example.com:443/"})
        EXPECT_TRUE(isServiceBaseUrl(ok)) << ok;
    TempDir dir;
    std::vector<std::string> errs;
    EXPECT_FALSE(readSettingsText(dir.path().string(), errs));
    ASSERT_EQ(errs.size(), 1u);
    EXPECT_EQ(errs[0], "settings: the file " + dir.path().string() + " is a folder, not a file");
}

// A web page served over plain http from a chosen address may name services on that same origin
// only; no other plain-http host becomes acceptable.
TEST(SettingsLimits, PlainHttpOnlyOnThePagesOwnOrigin) {
    EXPECT_FALSE(isServiceBaseUrl("http://192.168.1.20:8080/"));
    setPageOrigin("http://192.168.1.20:8080");
    EXPECT_TRUE(isServiceBaseUrl("http://192.168.1.20:8080/"));
    EXPECT_TRUE(isServiceBaseUrl("http://192.168.1.20:8080/svc/"));
    for (const char* bad : {"http://192.168.1.20:8081/", "http://192.168.1.21:8080/", "http://192.168.1.20/",
                            "http://x@192.168.1.20:8080/"})
        EXPECT_FALSE(isServiceBaseUrl(bad)) << bad;
    setPageOrigin("");
    EXPECT_FALSE(isServiceBaseUrl("http://192.168.1.20:8080/"));
}
