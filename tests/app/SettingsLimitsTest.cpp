#include <gtest/gtest.h>

#include "support/TempDir.h"
#include "app/AppSettings.h"

// The app's own keys: a port past 65535 or of 0 is a settings error, as is a folder for a file.
TEST(AppSettingsLimits, PortsAndFilesAreChecked) {
    for (const char* json : {R"({"consentBaseUrl":"http://127.0.0.1:99999/"})", R"({"consentBaseUrl":"http://127.0.0.1:0/"})",
                             R"({"promotionBaseUrl":"http://[::1]:123456/"})"}) {
        auto r = app::appSettingsFromJson(json);
        ASSERT_FALSE(r.ok()) << json;
        EXPECT_NE(r.errors[0].find("must be an https address"), std::string::npos) << r.errors[0];
    }
    EXPECT_TRUE(app::appSettingsFromJson(R"({"consentBaseUrl":"http://127.0.0.1:65535/"})").ok());
    EXPECT_FALSE(app::appSettingsFromJson(R"({"ads":{"fill":1e400}})").ok());
    TempDir dir;
    auto r = app::loadAppSettingsFile(dir.str());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.errors[0], "settings: the file " + dir.str() + " is a folder, not a file");
}
