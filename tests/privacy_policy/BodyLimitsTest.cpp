/*
 * Checks that consentGet passes each kind of request on with the body limit set for that kind. A
 * recording client takes the place of the network, five marker limits go into the environment, and
 * one address of each kind is requested.
 */
#include <gtest/gtest.h>

#include "privacy/ConsentServices.h"
#include "support/SilentHttp.h"

namespace {
// Records the limit each request is given.
class LimitRecordingHttp : public SilentHttp {
public:
    // The callback is dropped, so no answer arrives; only the address and its limit are kept.
    rt::HttpRequestId getWithLimit(const std::string& url, size_t maxBodyBytes, rt::HttpCallback) override {
        limits.emplace_back(url, maxBodyBytes);
        return ++n;
    }
    std::vector<std::pair<std::string, size_t>> limits;
};
}  // namespace

// Every answer of the consent service has the limit of its kind.
TEST(ConsentBodyLimits, EachKindOfRequestGetsItsOwnLimit) {
    auto http = std::make_shared<LimitRecordingHttp>();
    privacy::PrivacyEnv env;
    env.http = http;
    env.bodyLimits.description = 11, env.bodyLimits.callback = 12, env.bodyLimits.policyPage = 13;
    env.bodyLimits.euNotice = 14, env.bodyLimits.other = 15;
    privacy::setPrivacyEnv(env);
    const std::string base = "http://127.0.0.1:8080/";
    for (const char* path : {"consent.php?&application_id=com.a.b&os=LNX", "consent.php?int_age=7&int_agree=1",
                             "privacy.mobile.html", "cookie.privacy.php?eu=yes", "elsewhere.txt"})
        privacy::consentGet(base + path, [](const rt::HttpResponse&) {});
    ASSERT_EQ(http->limits.size(), 5u);
    // The limits were numbered in the order of the paths, so the third path, the policy page, must
    // carry 11 + 2 = 13.
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(http->limits[i].second, 11 + i) << http->limits[i].first;
    privacy::ConsentBodyLimits defaults;
    EXPECT_GE(defaults.description, size_t(1) << 20);  // the parser refuses past 1 MB on its own
    EXPECT_LE(defaults.policyPage, size_t(1) << 20);
    privacy::setPrivacyEnv({});
}
