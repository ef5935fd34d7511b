// The reference promotion server's switches that exercise the client.
#include <gtest/gtest.h>

#include "runtime/Runtime.h"
#include "support/ServicesProcess.h"

using testsupport::json;
using testsupport::ServerProcess;

namespace {

// A value like 4f9c… only has to be the same wherever it is sent: AUTH and the viewMoreapps
// request both carry it.
const std::string KEY = "4f9c2a7e1b3d5c8a6e0f2b4d7a9c1e3f";
const std::string AUTH = "/index.php?r=getAuth/index&key=" + KEY + "&install=true&udid=null&instantiate=true&installed_games=null";

TEST(PromoServices, GamesCountAlignmentAndSuccess) {
    ServerProcess s({"--promo-games", "0", "--banner-align", "-1", "--success", "false"});
    // Stops the test here when the server has no port, since the requests below need one.
    ASSERT_GT(s.port, 0);
    auto a = json::parse(s.get(AUTH).body);
    // The flag alone turns false; the rest of the answer still comes, so the alignment and the
    // list can be read from it.
    EXPECT_EQ(a["success"], false);
    EXPECT_EQ(a["banner_align"], -1);
    EXPECT_EQ(a["moreapps"]["total"], 0);
    EXPECT_TRUE(a["moreapps"]["games"].empty());
    ServerProcess three({"--promo-games", "3"});
    auto l = json::parse(three.get("/index.php?r=campaign/viewMoreapps&key=" + KEY + "&installed_games=null").body);
    EXPECT_EQ(l["total"], 3);
    EXPECT_EQ(l["games"].size(), 3u);
}

TEST(PromoServices, SecondVariantChangesVersionFeaturedAndDropsOne) {
    ServerProcess one, two({"--list-variant", "2"});
    auto a = json::parse(one.get(AUTH).body)["moreapps"]["games"];
    auto b = json::parse(two.get(AUTH).body)["moreapps"]["games"];
    // Must be an ASSERT: the lines below index into both lists. The entry that is gone is a[2], so
    // b[2] has to match a[3].
    ASSERT_EQ(a.size(), b.size() + 1);
    EXPECT_EQ(b[0]["id_game"], a[0]["id_game"]);
    // Compared as text, so the order is lexicographic.
    EXPECT_GT(b[0]["icon_last_update"].get<std::string>(), a[0]["icon_last_update"].get<std::string>());
    EXPECT_NE(b[1]["featured"], a[1]["featured"]);
    EXPECT_EQ(b[2]["id_game"], a[3]["id_game"]);
}

TEST(PromoServices, IconsFailTheFirstRequests) {
    ServerProcess s({"--icon-fail", "2"});
    auto games = json::parse(s.get(AUTH).body)["moreapps"]["games"];
    std::string url = games[0]["icon_url"];
    // Keeps the part from "/images/" on, because get takes a path on this server. A url without
    // that part would make substr throw and fail the test.
    std::string path = url.substr(url.find("/images/"));
    EXPECT_EQ(s.get(path).status, 500);
    EXPECT_EQ(s.get(path).status, 500);
    EXPECT_EQ(s.get(path).status, 200);
    EXPECT_EQ(s.get("/images/uploads/banner_bg_h.png").status, 200) << "only icons fail";
}

TEST(RuntimeTickHooks, RunEachTickInOrderUntilRemoved) {
    rt::Runtime::reset();
    auto& r = rt::Runtime::instance();
    std::vector<std::string> seen;
    uint64_t a = r.addTickHook("a", [&] { seen.push_back("a"); });
    uint64_t b = 0;
    // The hook captures b by reference, so it sees the id assigned after addTickHook returns and
    // can remove itself while it runs.
    b = r.addTickHook("b", [&] {
        seen.push_back("b");
        r.removeTickHook(b);
    });
    r.addTickHook("c", [&] {
        seen.push_back("c");
        r.removeTickHook(a);
    });
    // Tick 1 runs a, b and c, where b removes itself and c removes a; tick 2 has only c left. That
    // gives a, b, c, c.
    r.runTicks(2);
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "b", "c", "c"}));
    EXPECT_TRUE(r.hasTickHook("c"));
    EXPECT_FALSE(r.hasTickHook("a"));
    // An id that none of the hooks above is expected to have; removing it has to pass quietly.
    r.removeTickHook(12345);
    rt::Runtime::reset();
    EXPECT_FALSE(rt::Runtime::instance().hasTickHook("c"));
}

}  // namespace
