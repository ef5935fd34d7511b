/*
 * Checks how the controller converts values by the prefix of their names, what it takes from the
 * store when it is created, and how it reports its entries to the consent service. Writes go
 * through setVal and are compared in dicVal; for reads dicVal is filled by hand and getVal is
 * asked, so the two conversions are tested apart. The report cases look at the URLs the fake http
 * has recorded and answer them by index, in the order they were sent.
 */
#include "PrivacyFixture.h"

using namespace privacy;
using rt::Value;

TEST_F(PrivacyTest, ValueTyping) {
    auto c = controller("", false);
    struct Case {
        const char* name;
        Value in;
        Value stored;  // none: an empty entry
        bool entry;
    };
    // An int_ value is cut to 32 bits: 4294967297 is 2^32 + 1, so 1 is left. Fractions are dropped
    // ("12.9" gives 12), "0x10" is read as hexadecimal, and "abc" gives 0, not none. For bol_ a
    // text counts as true when it is not empty, hence "false" is stored as true.
    const std::vector<Case> cases = {
        {"int_age", Value("12"), Value(int32_t(12)), true},
        {"int_age", Value("null"), Value(), true},
        {"int_age", Value(), Value(), true},
        {"int_age", Value("12.9"), Value(int32_t(12)), true},
        {"int_age", Value("0x10"), Value(int32_t(16)), true},
        {"int_age", Value("abc"), Value(int32_t(0)), true},
        {"int_big", Value(4294967297.0), Value(int32_t(1)), true},
        {"bol_x", Value("false"), Value(true), true},
        {"bol_x", Value(""), Value(false), true},
        {"num_x", Value(" 2.5 "), Value(2.5), true},
        {"str_x", Value(int32_t(7)), Value("7"), true},
        {"str_x", Value(true), Value("true"), true},
        {"plain", Value(int32_t(5)), Value(), false},
        {"oth_x", Value(int32_t(5)), Value(), false},
    };
    for (auto& k : cases) {
        // int_age comes up in six cases, so an entry left by an earlier one would hide a write
        // that stored nothing.
        c->dicVal.clear();
        c->setVal(k.name, k.in);
        EXPECT_EQ(c->dicVal.count(k.name) > 0, k.entry) << k.name << " " << k.in.toText();
        if (k.entry) {
            EXPECT_EQ(c->dicVal[k.name], k.stored) << k.name << " " << k.in.toText();
        }
    }
    EXPECT_TRUE(logs.contains("\t[SET NULL]: 2222222"));
    // values read back converted by prefix; other names give "null" texts as none
    c->dicVal = {{"int_n", Value(2.7)}, {"odd", Value("null")}, {"raw", Value(3.5)}};
    EXPECT_EQ(c->getVal("int_n"), Value(int32_t(2)));
    EXPECT_TRUE(c->getVal("odd").isNone());
    EXPECT_TRUE(logs.contains("\t[GET NULL]: 1111111"));
    EXPECT_EQ(c->getVal("raw"), Value(3.5));
    EXPECT_TRUE(c->getVal("missing").isNone());
}

TEST_F(PrivacyTest, StoreIsLoadedAtCreation) {
    // The store has to be filled before controller() runs, because it is read while the controller
    // is being made.
    store->texts["defaultSettingsData"] = "btnMainConsent.scaleX:'1'";
    store->maps["level"] = {{"int_agree", Value(int32_t(1))}};
    auto c = controller("", false);
    EXPECT_EQ(c->defaultSettingsData, "btnMainConsent.scaleX:'1'");
    EXPECT_EQ(c->getVal("int_agree"), Value(int32_t(1)));
    // An empty stored text counts as no description, so the built-in one takes its place.
    store->texts["defaultSettingsData"] = "";
    auto d = CtrlEU::create(true);
    EXPECT_EQ(d->defaultSettingsData, CtrlEU::BUILTIN_DEFAULT);
    // The store still holds int_agree here; with false the new controller leaves its map empty all
    // the same.
    auto e = CtrlEU::create(false);
    EXPECT_TRUE(e->dicVal.empty());
}

TEST_F(PrivacyTest, CallbackQueryAndCompletion) {
    auto c = controller("", false);
    c->dicVal = {{"int_callback", Value(int32_t(1))}, {"int_iba", Value(int32_t(0))},
                 {"int_age", Value(int32_t(7))}, {"int_from_menu", Value(int32_t(1))}};
    c->makeCallbackToServer();
    ASSERT_EQ(http->reqs.size(), 1u);
    const std::string& url = http->reqs[0].url;
    const std::string base = "https://consent.example/consent.php?";
    ASSERT_EQ(url.substr(0, base.size()), base);
    std::string q = url.substr(base.size());
    std::vector<std::string> parts;
    // The end test is <= so that the last part is taken as well: for "a=1&b=2" e is 3, then 7 (the
    // size), and b = 8 ends the loop.
    for (size_t b = 0, e; b <= q.size(); b = e + 1) {
        e = q.find('&', b);
        if (e == std::string::npos) e = q.size();
        parts.push_back(q.substr(b, e - b));
    }
    // Sorting makes the check independent of the order in which the entries are sent.
    std::sort(parts.begin(), parts.end());
    // int_from_menu was in the map too but must not appear in the report.
    EXPECT_EQ(parts, (std::vector<std::string>{"int_age=7", "int_callback=1", "int_iba=0"}));
    // a failed report changes nothing; a completed one clears the flag and saves
    http->answer(0, "", false, 500);
    EXPECT_EQ(c->getVal("int_callback"), Value(int32_t(1)));
    c->makeCallbackToServer();
    http->answer(1, "OK");
    EXPECT_EQ(c->getVal("int_callback"), Value(int32_t(0)));
    EXPECT_EQ(store->maps["level"]["int_callback"], Value(int32_t(0)));
    // with the check and int_callback 0: nothing is sent
    c->makeCallbackToServer();
    EXPECT_EQ(http->reqs.size(), 2u);
}

TEST_F(PrivacyTest, CallbackWithEmptyMapAndEncodedValues) {
    auto c = controller("", false);
    // With false the int_callback check is skipped, so a request goes out even for an empty map,
    // and then without a question mark.
    c->makeCallbackToServer(false);
    EXPECT_EQ(http->reqs.at(0).url, "https://consent.example/consent.php");
    // A none value is sent as the text null. The space, & and = inside a value are
    // percent-encoded, or the service would read "c=d" as a parameter of its own.
    c->dicVal = {{"str_country", Value("a b&c=d")}, {"int_age", Value()}};
    c->makeCallbackToServer(false);
    EXPECT_EQ(http->reqs.at(1).url, "https://consent.example/consent.php?int_age=null&str_country=a%20b%26c%3Dd");
}
