// Starts the real reference server on a free loopback port and talks plain HTTP to it.
// The client is a few lines of sockets so a dropped connection is seen exactly as it happens.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/ServicesProcess.h"

namespace {

using nlohmann::json;
namespace fs = std::filesystem;
using testsupport::Answer;
using testsupport::ServerProcess;
using testsupport::request;

const std::string KEY = "0123456789abcdef0123456789abcdef";

// rfind() from position 0 compares only the start of the data, so this is a prefix test. Only the
// signature is checked, not the picture behind it.
bool isPng(const std::string& bytes) { return bytes.rfind("\x89PNG\r\n\x1a\n", 0) == 0; }

// --- a checker of popup descriptions by the app's own scanning rules --------------------------

std::string lookBack(const std::string& t, size_t open) {
  // Walks left from an opening quote or brace to the name before it. The colon marks the name's
  // end, and the next space, tab or comma further left marks its start; blanks between colon and
  // opener are passed over, as no colon has been seen yet. In "a, x:'5'" the quote is at 5, the
  // colon at 4 and the space at 2, which gives "x". Without a colon the name is empty.
  long end = -1, start = 0;
  for (long i = static_cast<long>(open) - 1; i >= 0; --i) {
    char c = t[static_cast<size_t>(i)];
    if (c == ':') {
      end = i;
    } else if (end >= 0 && (c == ' ' || c == '\t' || c == ',')) {
      start = i + 1;
      break;
    }
  }
  return end < 0 ? "" : t.substr(static_cast<size_t>(start), static_cast<size_t>(end - start));
}

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Quotes simply take turns as opener and closer, with no escapes, so a value cannot hold one.
// "x:'5', y:'7'" gives (x, 5) and (y, 7); a quote left open at the end gives no pair.
Pairs quotedPairs(const std::string& t) {
  Pairs out;
  long open = -1;
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i] != '\'') continue;
    if (open < 0) {
      open = static_cast<long>(i);
    } else {
      out.push_back({lookBack(t, static_cast<size_t>(open)), t.substr(static_cast<size_t>(open) + 1, i - open - 1)});
      open = -1;
    }
  }
  return out;
}

// Returns only the outermost brace groups, in the order of the text, with inner braces left in the
// body. The caller goes one level deeper by passing a body in again.
Pairs objects(const std::string& t) {
  Pairs out;
  int depth = 0;
  size_t start = 0;
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i] == '{') {
      if (depth++ == 0) start = i;
    } else if (t[i] == '}' && depth > 0 && --depth == 0) {
      out.push_back({lookBack(t, start), t.substr(start + 1, i - start - 1)});
    }
  }
  return out;
}

// A closer ahead of its opener fails at once, so "][" is refused although the counts agree. One
// kind of bracket is looked at per call, so the nesting of different kinds is not compared.
bool balanced(const std::string& s, char open, char close) {
  int depth = 0;
  for (char c : s) {
    if (c == open) ++depth;
    if (c == close && --depth < 0) return false;
  }
  return depth == 0;
}

// Checks one script: brackets and parentheses pair up, the last statement is ended, and every
// switch names a popup of the table (or the game or the policy).
void checkScript(const std::string& where, const std::string& script, const std::set<std::string>& popups,
                 std::set<std::string>& gotos) {
  SCOPED_TRACE(where + ": " + script);
  EXPECT_TRUE(balanced(script, '[', ']'));
  EXPECT_TRUE(balanced(script, '(', ')'));
  size_t last = script.find_last_not_of(' ');
  // An empty or blank script stops here, before the position is used as an index.
  ASSERT_NE(last, std::string::npos);
  EXPECT_TRUE(script[last] == ';') << "a script must end its last statement with ;";
  for (size_t p = script.find("goto="); p != std::string::npos; p = script.find("goto=", p + 1)) {
    // The target starts after the five characters of "goto=" and runs to a semicolon, space or
    // bracket: in "goto=game;" that is position 5 up to 9, "game". With no such end the count is
    // huge and substr() stops at the end of the script.
    std::string target = script.substr(p + 5, script.find_first_of("; ]", p + 5) - p - 5);
    // Collected in the caller's set, which is used once all scripts are read to find popups that
    // no script leads to.
    gotos.insert(target);
    EXPECT_TRUE(target == "game" || target == "privacy" || popups.count(target)) << "unknown popup " << target;
  }
}

void checkDescription(const std::string& d) {
  // The splitting by braces below relies on this, so an unbalanced text ends the check here.
  ASSERT_TRUE(balanced(d, '{', '}'));
  size_t group = d.find("popup_group");
  ASSERT_NE(group, std::string::npos);
  std::set<std::string> gotos, popupNames;
  // The head may set the consent button and the popup container's size, and run its start script.
  const std::set<std::string> heads = {"btnMainConsent.scaleX", "curPopUp.scaleY", "onStart"};
  for (auto& [k, v] : quotedPairs(d.substr(0, group))) EXPECT_TRUE(heads.count(k)) << "head key '" << k << "'";

  auto top = objects(d.substr(group));
  // One object follows popup_group, and its body holds the popups; each popup's body in turn holds
  // its elements.
  ASSERT_EQ(top.size(), 1u);
  auto popups = objects(top[0].second);
  ASSERT_GE(popups.size(), 5u);
  // All names are gathered before any script is checked, because a goto may name a popup that
  // comes later in the text.
  for (auto& [name, body] : popups) popupNames.insert(name);
  EXPECT_EQ(popupNames.size(), popups.size()) << "popup names must be unique";
  EXPECT_EQ(popups[0].first, "popup_age") << "the flow starts by asking the age";
  EXPECT_TRUE(popupNames.count("popup_parents_flag"));

  const std::set<std::string> common = {"x", "y", "width", "height", "scaleX", "scaleY", "alpha", "visible",
                                        "onStart", "onPress", "onEf", "clicked"};
  // The parameters each kind of element may have besides the common ones, by the prefix of its
  // name. An empty set means the common ones only.
  const std::map<std::string, std::set<std::string>> own = {
      {"ctrl", {}},
      {"pic", {"defPic", "color", "scale"}},
      {"vec", {"defPic", "color", "scale"}},
      {"txt", {"textSize", "font", "align", "color", "text", "textColor"}},
      {"btn", {"text", "textSize", "textColor", "color"}},
      {"scroll", {"ageAdult", "yearMoved", "yearUser"}},
      {"prtask", {"version", "errorMax"}},
      {"agebtns9", {"ageAdult"}},
      {"agebtns20", {"ageAdult"}}};
  std::set<std::string> prefixesUsed;
  for (auto& [popup, body] : popups) {
    std::set<std::string> names;
    for (auto& [element, params] : objects(body)) {
      SCOPED_TRACE(popup + "/" + element);
      EXPECT_TRUE(names.insert(element).second) << "element names must be unique in a popup";
      // "btn_ok" gives "btn". A name without an underscore comes back whole, so the next line also
      // asks for the underscore itself.
      std::string prefix = element.substr(0, element.find('_'));
      ASSERT_TRUE(own.count(prefix) && element.find('_') != std::string::npos) << "unknown element prefix";
      prefixesUsed.insert(prefix);
      for (auto& [key, value] : quotedPairs(params)) {
        EXPECT_TRUE(common.count(key) || own.at(prefix).count(key)) << "unknown parameter '" << key << "'";
        if (key == "onStart" || key == "onPress" || key == "onEf") checkScript(element, value, popupNames, gotos);
        // A text can carry a link with a script of its own, in onPress=[...]. The nine characters
        // of that opening are skipped: "onPress=[goto=game;]" leaves "goto=game;" to check.
        size_t link = value.find("onPress=[");
        if (key == "text" && link != std::string::npos)
          checkScript(element + " link", value.substr(link + 9, value.find(']', link) - link - 9), popupNames, gotos);
      }
    }
  }
  for (auto& [k, v] : quotedPairs(d.substr(0, group)))
    if (k == "onStart") checkScript("head", v, popupNames, gotos);
  // Keeps the table and the description in step: a kind listed above but used by no popup fails
  // here.
  for (auto& [prefix, props] : own) EXPECT_TRUE(prefixesUsed.count(prefix)) << "the flow shows every element: " << prefix;
  EXPECT_TRUE(gotos.count("game") && gotos.count("privacy"));
  // Every popup must be the target of some goto. The first is where the flow begins, so it needs
  // none, and popup_parents_flag is let off by name.
  for (auto& name : popupNames)
    if (name != popups[0].first && name != "popup_parents_flag") {
      EXPECT_TRUE(gotos.count(name)) << name << " is unreachable";
    }
}

// Each test gets a fixture object of its own and so a fresh server, which is why the tests can
// count records from zero.
class ServicesTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_GT(server.port, 0) << "no port line from the server"; }
  ServerProcess server;
};

TEST_F(ServicesTest, ConsentServiceAnswersDescriptionCallbackPolicyAndEuNotice) {
  Answer d = server.get("/consent.php?&application_id=air.com.frostlane.cupcakeshop&os=AND");
  ASSERT_EQ(d.status, 200);
  checkDescription(d.body);
  for (const char* wanted : {"int_coppa=1", "int_iba=0", "str_content_rating=str_G", "int_coppa_eu=1", "int_iba=1",
                             "int_agree=1", "int_parental_check=", "int_age=", "int_callback=1", "int_from_menu",
                             "btnMainConsent=1"})
    EXPECT_NE(d.body.find(wanted), std::string::npos) << wanted;

  // The same route answers a report of the player's settings with a bare OK instead of a
  // description.
  Answer cb = server.get("/consent.php?int_age=7&int_iba=0&int_callback=1");
  EXPECT_EQ(cb.status, 200);
  EXPECT_EQ(cb.body, "OK");

  Answer policy = server.get("/privacy.mobile.html");
  EXPECT_EQ(policy.status, 200);
  EXPECT_GT(policy.body.size(), 3000u);
  size_t body = policy.body.find("<body>"), end = policy.body.find("</body>");
  ASSERT_NE(body, std::string::npos);
  ASSERT_NE(end, std::string::npos);
  // Measured between the body tags, so a long head cannot make up for a short text.
  EXPECT_GT(end - body, 3000u) << "the policy text itself must count as a policy";
  EXPECT_NE(policy.body.find("<a href="), std::string::npos);

  // Without the eu parameter the answer is the same as for eu=no.
  for (auto [query, ans] : {std::pair{"", false}, {"?eu=yes", true}, {"?eu=no", false}}) {
    Answer eu = server.get(std::string("/cookie.privacy.php") + query);
    ASSERT_EQ(eu.status, 200);
    json j = json::parse(eu.body);
    EXPECT_EQ(j.at("ans"), ans) << query;
    for (const char* m : {"text_msg", "learn_more_msg", "learn_more_link", "okay_button_msg"})
      EXPECT_TRUE(j.at(m).is_string() && !j.at(m).get<std::string>().empty()) << m;
  }

  auto rec = server.records();
  // One description, one callback, one policy and three notices, recorded in the order they were
  // sent.
  ASSERT_EQ(rec.size(), 6u);
  EXPECT_EQ(rec[0]["method"], "GET");
  EXPECT_EQ(rec[0]["path"], "/consent.php");
  // The query is recorded as sent, with its leading ampersand.
  EXPECT_EQ(rec[0]["query"], "&application_id=air.com.frostlane.cupcakeshop&os=AND");
  EXPECT_EQ(rec[1]["query"], "int_age=7&int_iba=0&int_callback=1");
  EXPECT_EQ(rec[2]["path"], "/privacy.mobile.html");
  // A GET has an empty form object, so a reader can look into the form of any record here without
  // testing for null.
  EXPECT_TRUE(rec[3]["form"].is_object() && rec[3]["form"].empty());
  EXPECT_TRUE(rec[5]["time"].is_number_integer());
}

TEST_F(ServicesTest, PromotionServerAnswersListsReportsAndPictures) {
  Answer auth = server.get("/index.php?r=getAuth/index&key=" + KEY +
                           "&install=true&udid=ab12-cd34&instantiate=true&installed_games=null");
  ASSERT_EQ(auth.status, 200);
  json a = json::parse(auth.body);
  EXPECT_EQ(a.at("success"), true);
  EXPECT_GT(a.at("master_id").get<int>(), 0);
  EXPECT_EQ(a.at("banner_version"), 2);
  json again = json::parse(server.get("/index.php?r=getAuth/index&key=" + KEY +
                                      "&install=false&udid=ab12-cd34&instantiate=true&installed_games=null").body);
  // The install flag differs between the two requests; the number hangs on the udid alone.
  EXPECT_EQ(again.at("master_id"), a.at("master_id")) << "one device keeps its master id";
  json anon = json::parse(server.get("/index.php?r=getAuth/index&key=" + KEY +
                                     "&install=true&udid=null&instantiate=true&installed_games=null").body);
  EXPECT_EQ(anon.at("master_id"), 0) << "no identifier, no number to follow the device by";

  const json& more = a.at("moreapps");
  ASSERT_GE(more.at("games").size(), 12u);
  EXPECT_EQ(more.at("total"), more.at("games").size());
  std::set<std::string> keys;
  bool anyNew = false;
  for (auto& g : more.at("games")) {
    EXPECT_TRUE(g.at("campaign_id").is_number_integer() && g.at("id_game").is_number_integer());
    EXPECT_FALSE(g.at("title").get<std::string>().empty());
    EXPECT_EQ(g.at("market_url").get<std::string>().rfind("https://play.google.com/store/apps/details?id=com.frostlane.", 0), 0u);
    EXPECT_EQ(g.at("icon_last_update").get<std::string>().find_first_not_of("0123456789"), std::string::npos);
    anyNew = anyNew || g.at("featured") != 0;
    // Campaign 501 with game 101 gives "501_101", the same form the impression reports further
    // down use for their lists.
    keys.insert(std::to_string(g.at("campaign_id").get<int>()) + "_" + std::to_string(g.at("id_game").get<int>()));
  }
  EXPECT_TRUE(anyNew);
  EXPECT_EQ(keys.size(), more.at("games").size()) << "entries are told apart by campaign and game";

  // Every picture the lists name is served as a PNG from this server.
  const std::string base = "http://127.0.0.1:" + std::to_string(server.port) + "/";
  std::vector<std::string> pictures = {"/images/uploads/" + a.at("image_h").get<std::string>(),
                                       "/images/uploads/" + a.at("image_v").get<std::string>()};
  for (auto& g : more.at("games")) {
    std::string url = g.at("icon_url");
    // Must hold before the next line cuts base.size() characters off the front. The base ends in a
    // slash, so one is put back to make a request path.
    ASSERT_EQ(url.rfind(base + "images/uploads/", 0), 0u) << url;
    pictures.push_back("/" + url.substr(base.size()));
  }
  const json& banners = a.at("banners");
  // Here the total is not the length of the list, unlike in the more-apps answer: it is 3 with at
  // least 12 games.
  EXPECT_EQ(banners.at("total"), 3);
  ASSERT_GE(banners.at("games").size(), 12u);
  for (auto& g : banners.at("games")) {
    EXPECT_TRUE(g.at("game_id").is_number_integer() && g.at("campaign_id").is_number_integer());
    EXPECT_FALSE(g.at("name").get<std::string>().empty());
    EXPECT_EQ(g.at("market_url").get<std::string>().rfind("https://", 0), 0u);
    pictures.push_back("/images/uploads/" + g.at("icon").get<std::string>());
    pictures.push_back("/images/uploads/" + g.at("picture").get<std::string>());
  }
  // A picture named twice is also fetched twice; the count of records at the end adds
  // pictures.size() and relies on that.
  for (auto& p : pictures) {
    Answer img = server.get(p);
    EXPECT_EQ(img.status, 200) << p;
    EXPECT_TRUE(isPng(img.body)) << p;
    EXPECT_EQ(img.headers["content-type"], "image/png") << p;
  }
  // An encoded slash, a hidden name, a missing file and an encoded space all get the same 404.
  for (const char* bad : {"/images/uploads/..%2fgames.json", "/images/uploads/.hidden", "/images/uploads/none.png",
                          "/images/uploads/a%20b.png"})
    EXPECT_EQ(server.get(bad).status, 404) << bad;

  // Installed games and the calling game itself are not promoted.
  json mg = json::parse(server.get("/index.php?r=campaign/viewMoreapps&key=" + KEY + "&installed_games=null").body);
  EXPECT_EQ(mg.at("games").size(), more.at("games").size());
  // Reads the game list from the source tree, so the keys and ids below follow that file and are
  // not repeated here.
  json catalogue = json::parse(std::ifstream(std::string(CUPCAKE_SOURCE_DIR) + "/tools/services/games.json"));
  std::string own = catalogue["games"][0]["key"], installed = catalogue["games"][1]["key"];
  // The caller is the first game and the second is installed, which makes two fewer. KEY is the
  // caller in the full list and installed in this one, so a game under it would be absent from
  // both and not change the difference.
  json fewer = json::parse(
      server.get("/index.php?r=campaign/viewMoreapps&key=" + own + "&installed_games=" + installed + "," + KEY).body);
  EXPECT_EQ(fewer.at("games").size(), more.at("games").size() - 2);
  for (auto& g : fewer.at("games"))
    EXPECT_TRUE(g.at("id_game") != catalogue["games"][0]["game_id"] && g.at("id_game") != catalogue["games"][1]["game_id"]);

  // Successive banner lists start further on, so each showing brings other games.
  json b1 = json::parse(server.get("/index.php?r=campaign/view&key=" + KEY + "&installed_games=null").body);
  // An identical request, so only something the server keeps between calls can make the first game
  // differ.
  json b2 = json::parse(server.get("/index.php?r=campaign/view&key=" + KEY + "&installed_games=null").body);
  EXPECT_EQ(b1.at("total"), 3);
  EXPECT_NE(b1.at("games")[0].at("game_id"), b2.at("games")[0].at("game_id"));

  // An unknown key is refused in the body, which must still be valid JSON for this to parse.
  EXPECT_EQ(json::parse(server.get("/index.php?r=getAuth/index&key=nokey&install=true&udid=null&instantiate=true&installed_games=null").body)
                .at("success"),
            false);

  // Reports: the whole forms are accepted, incomplete ones refused.
  struct Report {
    std::string method, target, body;
    int status;
  };
  // An empty campaign list is accepted. A click with missing fields or a campaign that is not a
  // number gets 400, a click sent as GET gets 405 even with all its fields, and unknown routes get
  // 404.
  const std::vector<Report> reports = {
      {"GET", "/index.php?r=sendData/moreappsClick&id_campaign=501&game_id=101&master_id=1001&device_id=ab12", "", 200},
      {"GET", "/index.php?r=sendData/moreappsImpression&id_campaigns=501_101,502_102&master_id=1001&device_id=null", "", 200},
      {"GET", "/index.php?r=sendData/moreappsImpression&id_campaigns=&master_id=0&device_id=null", "", 200},
      {"GET", "/index.php?r=sendData/impression&id_campaigns=501_101,502_102&master_id=1001&device_id=ab12", "", 200},
      {"GET", "/index.php?r=sendData/impression&id_campaign=501&master_id=1001&device_id=ab12&game_id=101", "", 200},
      {"GET", "/index.php?r=sendData/packageRemove&package_id=com.frostlane.cozybear", "", 200},
      {"POST", "/index.php?r=sendData/click", "id_game=101&device_id=ab12%2Bx&creative_id=501&master_id=1001", 200},
      {"POST", "/index.php?r=sendData/click", "id_game=101&device_id=ab12", 400},
      {"GET", "/index.php?r=sendData/click&id_game=101&device_id=ab12&creative_id=501&master_id=1001", "", 405},
      {"GET", "/index.php?r=sendData/moreappsClick&id_campaign=x&game_id=101&master_id=1&device_id=a", "", 400},
      {"GET", "/index.php?r=sendData/nothing", "", 404},
      {"GET", "/nothing.php", "", 404},
  };
  for (auto& r : reports) {
    Answer ans = request(server.port, r.method, r.target, r.body);
    EXPECT_EQ(ans.status, r.status) << r.target;
    // Only accepted reports are promised a JSON body; a refused one is judged by its status.
    if (r.status == 200) {
      EXPECT_EQ(json::parse(ans.body).at("success"), true) << r.target;
    }
  }

  auto rec = server.records();
  // The first POST is the complete click, as the table sends it before the incomplete one.
  auto it = std::find_if(rec.begin(), rec.end(), [](const json& j) { return j["method"] == "POST"; });
  ASSERT_NE(it, rec.end());
  EXPECT_EQ((*it)["path"], "/index.php");
  EXPECT_EQ((*it)["query"], "r=sendData/click");
  // "%2B" was decoded to a plus sign, and numbers stay strings, just as they came in the form.
  EXPECT_EQ((*it)["form"], json({{"id_game", "101"}, {"device_id", "ab12+x"}, {"creative_id", "501"}, {"master_id", "1001"}}));
  // Three getAuth calls, the pictures, four bad picture names, two more-apps lists, two banner
  // lists, the refused key and the reports. A request added above must be added here too.
  size_t requests = 3 + pictures.size() + 4 + 2 + 2 + 1 + reports.size();
  EXPECT_EQ(rec.size(), requests) << "every request is recorded";
}

TEST(ServicesFaults, FailGarbageAndDelayApplyToTheirRoutesOnly) {
  ServerProcess s({"--fail", "consent.php", "--fail", "index.php?r=campaign/view", "--garbage", "images",
                   "--garbage", "index.php?r=campaign/viewMoreapps", "--garbage", "cookie.privacy.php"});
  ASSERT_GT(s.port, 0);
  const std::string desc = "/consent.php?&application_id=x&os=AND";
  // Requests to a failing route alternate: a 500, a connection closed without a byte, then a 500
  // again.
  Answer first = s.get(desc), second = s.get(desc), third = s.get(desc);
  EXPECT_EQ(first.status, 500);
  EXPECT_FALSE(second.complete);
  EXPECT_EQ(second.bytes, 0u) << "the even requests get no answer at all";
  EXPECT_EQ(third.status, 500);
  // Each failing route keeps its own count. Three requests have gone to consent.php, so with a
  // shared count this one would be the fourth and get no answer.
  EXPECT_EQ(s.get("/index.php?r=campaign/view&key=" + KEY + "&installed_games=null").status, 500);
  EXPECT_EQ(s.get("/index.php?r=campaign/view&key=" + KEY + "&installed_games=null").bytes, 0u);

  // This route's name begins with that of the failing campaign/view, yet it gets 200, so routes
  // are matched whole and not by prefix.
  Answer list = s.get("/index.php?r=campaign/viewMoreapps&key=" + KEY + "&installed_games=null");
  EXPECT_EQ(list.status, 200);
  // The status looks fine and only the body is spoilt, so a client notices by parsing. accept()
  // tests the text without throwing.
  EXPECT_FALSE(json::accept(list.body));
  EXPECT_FALSE(json::accept(s.get("/cookie.privacy.php").body));
  Answer img = s.get("/images/uploads/icon_cozybear.png");
  EXPECT_EQ(img.status, 200);
  EXPECT_FALSE(isPng(img.body));

  // Routes that were not named answer normally.
  EXPECT_TRUE(json::parse(s.get("/index.php?r=getAuth/index&key=" + KEY +
                                "&install=true&udid=null&instantiate=true&installed_games=null").body)
                  .at("success"));
  EXPECT_GT(s.get("/privacy.mobile.html").body.size(), 3000u);
  // Three descriptions, two banner lists, and one each of more-apps, notice, picture, getAuth and
  // policy make ten.
  EXPECT_EQ(s.records().size(), 10u) << "failed and garbled requests are recorded too";

  ServerProcess slow({"--delay-ms", "300"});
  ASSERT_GT(slow.port, 0);
  auto t0 = std::chrono::steady_clock::now();
  Answer late = slow.get("/consent.php?int_age=20");
  // Only a lower limit is checked, so a busy machine cannot make this fail.
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(300));
  EXPECT_EQ(late.body, "OK");
}

// A web build of the game is served from the same origin, and every answer may be read by a page
// of another origin, as the real services must allow it.
TEST(ServicesWeb, WebRootIsServedAndAnswersCarryCorsHeaders) {
  // The process id keeps test runs that go on side by side out of each other's directory.
  auto root = std::filesystem::temp_directory_path() / ("services-web-" + std::to_string(getpid()));
  std::filesystem::create_directories(root / "sub");
  // Each stream is a temporary that closes at the end of its statement, so the files are complete
  // before the server starts.
  std::ofstream(root / "index.html") << "<!doctype html>page";
  std::ofstream(root / "game.wasm") << "wasm";
  std::ofstream(root / "sub" / "a.play") << "wait 1";
  {
    // Lives in an inner block so that the server object is gone before its directory is removed
    // below.
    ServerProcess s({"--web-root", root.string()});
    ASSERT_GT(s.port, 0);
    Answer page = s.get("/");
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.body, "<!doctype html>page");
    EXPECT_EQ(page.headers["access-control-allow-origin"], "*");
    EXPECT_EQ(s.get("/game.wasm").headers["content-type"], "application/wasm");
    EXPECT_EQ(s.get("/sub/a.play").body, "wait 1");
    // Paths that climb out of the root, written plainly or with encoded dots, get the same 404 as
    // a file that does not exist.
    for (const char* bad : {"/../index.html", "/sub/../../etc/passwd", "/%2e%2e/%2e%2e/etc/passwd", "/none.html"})
      EXPECT_EQ(s.get(bad).status, 404) << bad;
    // The services' own routes are still theirs, with the header too.
    Answer policy = s.get("/privacy.mobile.html");
    EXPECT_GT(policy.body.size(), 3000u);
    EXPECT_EQ(policy.headers["access-control-allow-origin"], "*");
    // A browser sends such an OPTIONS request ahead of some cross-origin calls and goes on only if
    // the answer allows the method and the origin.
    Answer pre = request(s.port, "OPTIONS", "/consent.php", "", "Access-Control-Request-Method: POST\r\nOrigin: http://x\r\n");
    EXPECT_EQ(pre.status, 204);
    EXPECT_EQ(pre.headers["access-control-allow-methods"], "GET, POST");
    EXPECT_EQ(pre.headers["access-control-allow-origin"], "*");
  }
  std::filesystem::remove_all(root);
}

TEST(ServicesFaults, BadCommandLinesAreRefused) {
  // getenv() gives null for an unset variable, which a std::string must not be built from; the
  // current directory is used then.
  const char* bin = std::getenv("CUPCAKE_BIN_DIR");
  std::string exe = std::string(bin ? bin : ".") + "/cupcake-services";
  // In turn: no record file, an unknown eu value, a web root that does not exist, a host name as
  // address, a port above 65535 and an unknown option.
  for (const std::string& args : {std::string("--port 0"), std::string("--port 0 --record /tmp/x --eu maybe"),
                                  std::string("--port 0 --record /tmp/x --web-root /nonexistent/dir"),
                                  std::string("--port 0 --record /tmp/x --address localhost"),
                                  std::string("--port 99999 --record /tmp/x"), std::string("--record /tmp/x --bogus 1")}) {
    // If set, its value goes in front of the program's path, so the server is run through it.
    const char* emulator = std::getenv("CUPCAKE_EMULATOR");
    int rc = std::system(((emulator ? std::string(emulator) + " " : "") + exe + " " + args + " >/dev/null 2>&1").c_str());
    // system() returns a wait status, not the exit code, so it is taken apart here. Asking for
    // exactly 2 matters: the shell's 127 for a program it cannot find would also be non-zero.
    EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 2) << args;
  }
}

}  // namespace
