#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/TempDir.h"
#include "host/desktop/DesktopSettings.h"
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
        auto r = desktopSettingsFromJson(c.json);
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

// A file is judged on its first megabyte, read once; a key given twice is an error, not a silent
// choice of one; an editor's byte order mark is skipped; the errors are a bounded count of lines.
TEST(SettingsLimits, TheFileIsReadToALimitAndDuplicatesBomsAndFloodsAreHandled) {
    struct Case {
        std::string json;
        std::string error;  // empty: valid
    } cases[] = {
        {"\xEF\xBB\xBF{\"ads\":{\"fill\":0.5}}", ""},
        {R"({"ads":{"fill":0.5,"fill":1}})", "settings: duplicate key \"ads.fill\""},
        {R"({"limitAdTracking":true,"limitAdTracking":false})", "settings: duplicate key \"limitAdTracking\""},
        {R"({"ads":{"fill":1},"rating":{"supported":true},"ads":{}})", "settings: duplicate key \"ads\""},
        {std::string(70, '[') + std::string(70, ']'), "settings: not valid JSON: nested deeper than 64 levels"},
        {"{\"ads\": 1" + std::string(900 * 1024, ' ') + "x}", "settings: not valid JSON: "},
    };
    for (auto& c : cases) {
        auto r = desktopSettingsFromJson(c.json);
        if (c.error.empty()) {
            EXPECT_TRUE(r.ok()) << c.json.substr(0, 80) << ": " << (r.errors.empty() ? "" : r.errors[0]);
            continue;
        }
        ASSERT_FALSE(r.ok()) << c.json.substr(0, 80);
        EXPECT_EQ(r.errors[0].rfind(c.error, 0), 0u) << r.errors[0].substr(0, 200);
        for (auto& e : r.errors) EXPECT_LT(e.size(), 400u);
    }
    std::string many = "{";
    for (int i = 0; i < 5000; ++i) many += (i ? "," : "") + std::string("\"k") + std::to_string(i) + "\":1";
    auto r = desktopSettingsFromJson(many + "}");
    ASSERT_EQ(r.errors.size(), MAX_SETTINGS_ERRORS + 1);
    EXPECT_EQ(r.errors.back(), "settings: and " + std::to_string(5000 - MAX_SETTINGS_ERRORS) + " more problems");

    TempDir dir;
    auto file = dir.path() / "big.json";
    {
        std::ofstream out(file, std::ios::binary);
        out << "{\"ads\":{}}" << std::string(MAX_SETTINGS_BYTES, ' ');
    }
    std::vector<std::string> errs;
    EXPECT_FALSE(readSettingsText(file.string(), errs));
    ASSERT_EQ(errs.size(), 1u);
    EXPECT_EQ(errs[0], "settings: the file " + file.string() + " is longer than " + std::to_string(MAX_SETTINGS_BYTES) + " bytes");
    std::filesystem::resize_file(file, MAX_SETTINGS_BYTES);
    errs.clear();
    EXPECT_TRUE(readSettingsText(file.string(), errs));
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
