/*
 * Turns JSON texts into AppSettings and checks the outcome: an empty object is accepted, a partial
 * one replaces only the keys it names, and a bad one gives messages that start with the key at
 * fault. The tests share no state. They go through appSettingsFromJson and look at ok(), the
 * settings and the error list; the last one also tries a path that does not exist.
 */
#include <gtest/gtest.h>

#include "app/AppSettings.h"
#include "host/desktop/DesktopSettings.h"

using namespace app;

// The built-in values must pass the same validation that a file's values face. An empty object is
// fine because no key is required.
TEST(AppSettings, DefaultsAreValid) {
    EXPECT_TRUE(validateAppSettings(AppSettings::defaults()).empty());
    auto r = appSettingsFromJson("{}");
    EXPECT_TRUE(r.ok());
}

TEST(AppSettings, FileOverridesASubset) {
    auto r = appSettingsFromJson(R"({"gameKey":"0123456789abcdef0123456789abcdef",
        "consentBaseUrl":"http://127.0.0.1:8080/consent/", "ads":{"fill":0.5,"failEvery":3},
        "testDeviceIds":["00000000000000000000000000000000","FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF"],
        "limitAdTracking":true, "rating":{"supported":false}})");
    // An assertion, so the settings below are read only after a successful parse. The streamed
    // errors[0] is evaluated only on failure, when the list has an entry.
    ASSERT_TRUE(r.ok()) << r.errors[0];
    EXPECT_EQ(r.settings.gameKey, "0123456789abcdef0123456789abcdef");
    EXPECT_EQ(r.settings.consentBaseUrl, "http://127.0.0.1:8080/consent/");
    // A key left out of the JSON keeps its default.
    EXPECT_EQ(r.settings.promotionBaseUrl, AppSettings::defaults().promotionBaseUrl);
    // 0.5 has an exact binary form, so plain equality is enough for this number.
    EXPECT_EQ(r.settings.host->ads.fill, 0.5);
    EXPECT_EQ(r.settings.host->ads.failEvery, 3);
    // Merging goes field by field inside a nested object: "ads" is given with fill and failEvery,
    // yet latencyMs keeps its default.
    EXPECT_EQ(r.settings.host->ads.latencyMs, AppSettings::defaults().host->ads.latencyMs);
    EXPECT_TRUE(r.settings.host->limitAdTracking);
    EXPECT_FALSE(r.settings.host->rating.supported);
}

TEST(AppSettings, ErrorsNameTheKey) {
    // The error is the expected start of the first message, so an entry may stop before the
    // details, as "settings: not valid JSON" does.
    struct Case {
        const char* json;
        const char* error;
    } cases[] = {
        {R"({"gameKey":"0123456789ABCDEF0123456789abcdef"})", "settings: gameKey must be 32 lowercase hexadecimal characters"},
        {R"({"gameKey":"abc"})", "settings: gameKey must be 32 lowercase hexadecimal characters"},
        {R"({"gameKey":5})", "settings: gameKey must be a text"},
        {R"({"gamekey":"0123456789abcdef0123456789abcdef"})", "settings: unknown key \"gamekey\""},
        {R"({"ads":{"fil":1}})", "settings: unknown key \"ads.fil\""},
        {R"({"consentBaseUrl":"http://consent.example.com/"})", "settings: consentBaseUrl must be an https address"},
        {R"({"consentBaseUrl":"https://consent.example.com"})", "settings: consentBaseUrl must be an https address"},
        {R"({"promotionBaseUrl":"ftp://x/"})", "settings: promotionBaseUrl must be an https address"},
        {R"({"promotionBaseUrl":"http://127.0.0.1.evil.com/"})", "settings: promotionBaseUrl must be an https address"},
        {R"({"applicationId":"cupcakes"})", "settings: applicationId must be a reverse-domain identifier"},
        {R"({"iosStoreId":"12345"})", "settings: iosStoreId must be 10 digits"},
        {R"({"adUnits":{"androidBanner":"ca-app-pub-123/456"}})", "settings: adUnits.androidBanner must be"},
        {R"({"adUnits":{"iosInterstitial":"ca-app-pub-000000000000000a/1000000001"}})", "settings: adUnits.iosInterstitial must be"},
        {R"({"testDeviceIds":["00000000000000000000000000000000"]})", "settings: testDeviceIds must list exactly two"},
        {R"({"testDeviceIds":["00000000000000000000000000000000","ffffffffffffffffffffffffffffffff"]})", "settings: testDeviceIds[1] must be 32 uppercase"},
        {R"({"ads":{"fill":1.5}})", "settings: ads.fill must be a number from 0 to 1"},
        {R"({"ads":{"latencyMs":2.5}})", "settings: ads.latencyMs must be a whole number"},
        {R"({"ads":{"failEvery":-1}})", "settings: ads.failEvery must be a whole number, 0 or more"},
        {R"({"ads":true})", "settings: ads must be a JSON object"},
        {R"({"limitAdTracking":"yes"})", "settings: limitAdTracking must be true or false"},
        {R"([1,2])", "settings: the settings file must be a JSON object"},
        {R"({"gameKey":)", "settings: not valid JSON"},
    };
    for (auto& c : cases) {
        auto r = appSettingsFromJson(c.json);
        ASSERT_FALSE(r.ok()) << c.json;
        // Searching backwards from position 0 can match only at the very start, which makes this a
        // starts-with test.
        EXPECT_EQ(r.errors[0].rfind(c.error, 0), 0u) << c.json << " gave " << r.errors[0];
    }
    // every problem is reported, not only the first
    auto many = appSettingsFromJson(R"({"gameKey":"x","iosStoreId":"1"})");
    // One error for the one-character gameKey and one for the one-digit iosStoreId.
    EXPECT_EQ(many.errors.size(), 2u);
    EXPECT_FALSE(loadAppSettingsFile("/nonexistent/settings.json").ok());
}
