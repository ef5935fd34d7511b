/*
 * Checks which requests the client sends, when it sends them and what each answer changes in its
 * state. Two windows recur: the authentication window, still running after 3 s and over after 6 s,
 * and the list window of 1.5 s. A repeated authentication needs both an expired window and a
 * network change, so ms(6000) comes before networkChange() wherever a second request is wanted.
 * Restarts go through launch(), or through reset() and applyEnv() where the HTTP double keeps its
 * earlier requests.
 */
#include "PromoFixture.h"

#include "crosspromo/StorageInstalledGames.h"
#include "crosspromo/extension/PackageManagerEvent.h"
#include "crosspromo/utils/Data.h"
#include "crosspromo/utils/Path.h"
#include "runtime/Json.h"

using namespace promotest;
using crosspromo::KelVantor;

namespace {

const std::string R = std::string(BASE) + "index.php?r=";
const std::string K = KEY;

// The parts are joined in as given, so a caller that expects escaped text has to pass it escaped.
// An absent id or list is written as the word null.
std::string auth(bool install, const std::string& udid, const std::string& installed) {
    return R + "getAuth/index&key=" + K + "&install=" + (install ? "true" : "false") + "&udid=" + udid +
           "&instantiate=true&installed_games=" + installed;
}

struct PromoProtocol : Promo {
    std::shared_ptr<rt::Sprite> screen = std::make_shared<rt::Sprite>();
    std::vector<std::string> events;
    void listen() {
        for (const char* t : {KelVantor::MOREAPPS_CLICKED, KelVantor::MOREAPPS_DISMISSED})
            KelVantor::DISPACHER().addEventListener(t, [this](rt::Event& e) { events.push_back(e.type); });
    }
    void open() { KelVantor::showMoreGamesApp(*screen); }
    void clickFirst() { KelVantor::moreAppSendClick(*KelVantor::moreGamesApp()->getGameInfo(0)); }
};

TEST_F(PromoProtocol, EveryRequestOfARunWithoutDeviceId) {
    rt::LogCapture logs;
    startClient();
    // A master id of 0 is passed on in the reports below like any other number.
    answerAuth(moreList({game(501, 101), game(502, 102)}), 0);
    ms(1600);
    open();
    clickFirst();
    ms(6000);
    networkChange();
    std::vector<std::string> want = {
        auth(true, "null", "null"),
        R + "sendData/moreappsImpression&id_campaigns=501_101,502_102&master_id=0&device_id=null",
        R + "sendData/moreappsClick&id_campaign=501&game_id=101&master_id=0&device_id=null",
        // The store holds the empty value, so every authentication is a registration.
        auth(true, "null", "null"),
    };
    EXPECT_EQ(http->urls(), want);
    // Without a device id no registry object is made, which is why installed_games is still null
    // in the second authentication.
    EXPECT_EQ(KelVantor::storageInstalledGames(), nullptr);
    EXPECT_EQ(links->opened, std::vector<std::string>{"https://play.google.com/store/apps/details?id=com.frostlane.g101"});
    EXPECT_TRUE(logs.contains("advertiser id : null"));
    EXPECT_TRUE(logs.contains("is Iba returns : false"));
    EXPECT_TRUE(logs.contains("unique id : unique-1"));
    EXPECT_TRUE(logs.contains("udid now : null"));
    EXPECT_TRUE(logs.contains("[KELVANTOR] [NTWORK EVENT]:"));
    ASSERT_TRUE(crosspromo::Data::load("UDID"));
    EXPECT_EQ(crosspromo::Data::load("UDID")->toText(), "");
}

TEST_F(PromoProtocol, EveryRequestOfTwoRunsWithDeviceId) {
    adult();
    startClient();
    // No answer yet: the list request may go out after the list window.
    ms(1600);
    open();  // not enabled: only the list request
    // This answer comes 1.6 s late and still counts, because its window is running and no newer
    // request exists.
    answerAuth(moreList({game(501, 101)}));
    ms(6000);
    networkChange();
    http->answer(size_t(http->last("getAuth")), authAnswer(moreList({game(501, 101)})).dump());
    // Now the panel is enabled, so the impression is reported; the open() at 1.6 s sent none.
    open();
    clickFirst();
    // Only the first authentication has a null list. The later requests carry the registry, which
    // by then holds the key, and the id stored during the run turns install to false in the second
    // authentication.
    std::vector<std::string> want = {
        auth(true, ADV, "null"),
        R + "campaign/viewMoreapps&key=" + K + "&installed_games=" + K,
        auth(false, ADV, K),
        R + "sendData/moreappsImpression&id_campaigns=501_101&master_id=1001&device_id=" + ADV,
        R + "sendData/moreappsClick&id_campaign=501&game_id=101&master_id=1001&device_id=" + ADV,
    };
    EXPECT_EQ(http->urls(), want);
    ASSERT_NE(KelVantor::storageInstalledGames(), nullptr);
    EXPECT_EQ(KelVantor::storageInstalledGames()->istalledGames(), K);

    // The next run: known device, and the first authentication of a run never carries the list.
    launch();
    adult();
    startClient();
    EXPECT_EQ(http->urls(), std::vector<std::string>{auth(false, ADV, "null")});
    // Consent withdrawn in a later run: the first authentication still says install false.
    launch();
    iba = false, adv.reset();
    startClient();
    ms(6000);
    networkChange();
    // The first request goes by the id stored in the earlier run, the second by the empty value
    // stored since, so install changes from false to true.
    EXPECT_EQ(http->urls(), (std::vector<std::string>{auth(false, "null", "null"), auth(true, "null", "null")}));
}

TEST_F(PromoProtocol, ValuesFromOutsideCannotAddParameters) {
    // Only letters, digits and "-_.," go as they are.
    EXPECT_EQ(crosspromo::Path::value("abc-_.,09XYZ"), "abc-_.,09XYZ");
    // Escaping works byte by byte: é is two bytes in UTF-8 and becomes %C3%A9.
    EXPECT_EQ(crosspromo::Path::value("a&b=c d/é"), "a%26b%3Dc%20d%2F%C3%A9");
    iba = true;
    adv = "x&master_id=1";
    startClient();
    EXPECT_EQ(http->reqs.at(0).url, auth(true, "x%26master_id%3D1", "null"));
    // A shared registry file can carry anything.
    KelVantor::reset();
    applyEnv();
    files->writeText(rt::Folder::App, "kelvantorinstalledList/installedGames.str", "abc&udid=evil");
    iba = true;
    adv = ADV;
    startClient();
    ms(6000);
    networkChange();
    // The file's text has no comma and so is a single registry entry. Its & and = are escaped,
    // while the comma that joins it to the key stays as it is.
    EXPECT_EQ(http->reqs.back().url, auth(false, ADV, "abc%26udid%3Devil," + K));
}

TEST_F(PromoProtocol, AuthenticationWindow) {
    startClient();
    // The value is -1 while an answer is awaited, 0 once the window has run out, and 1 after an
    // answer was handled.
    EXPECT_EQ(KelVantor::getAuthLoaded(), -1);
    // A change inside the window sends nothing.
    ms(3000);
    networkChange();
    EXPECT_EQ(http->count("getAuth"), 1u);
    answerAuth(moreList({game(501, 101)}), 7);
    EXPECT_EQ(KelVantor::master_id(), 7);
    // A second answer inside the window is ignored.
    KelVantor::reset();
    applyEnv();
    startClient();
    // The index is kept so that the older request can be answered after the newer one.
    int first = http->last("getAuth");
    ms(6000);
    EXPECT_EQ(KelVantor::getAuthLoaded(), 0);
    networkChange();
    int second = http->last("getAuth");
    ASSERT_NE(first, second);
    http->answer(size_t(second), authAnswer(moreList({game(501, 101)}), 8).dump());
    // If this late answer were handled, it would set the master id to 9 and switch the panel off;
    // the two checks below would show either.
    http->answer(size_t(first), authAnswer(moreList({}), 9).dump());
    EXPECT_EQ(KelVantor::master_id(), 8);
    EXPECT_TRUE(KelVantor::moreGamesEnable);
    // After the window the answer of a new attempt is handled in full again.
    ms(6000);
    networkChange();
    // An empty list gives a total of 0, so handling this answer sets the new id and also switches
    // the panel off.
    answerAuth(moreList({}), 10);
    EXPECT_EQ(KelVantor::master_id(), 10);
    EXPECT_FALSE(KelVantor::moreGamesEnable);
}

TEST_F(PromoProtocol, ListWindow) {
    startClient();
    ms(1000);
    open();
    EXPECT_EQ(http->count("viewMoreapps"), 0u) << "inside the first 1.5 s";
    // That makes 1.6 s since the start, so the first list window is over.
    ms(600);
    open();
    open();
    EXPECT_EQ(http->count("viewMoreapps"), 1u) << "one per window";
    // The request is still unanswered, so after another 1.6 s the next open() asks again.
    ms(1600);
    open();
    EXPECT_EQ(http->count("viewMoreapps"), 2u);
    http->answer(size_t(http->last("viewMoreapps")), moreList({game(501, 101)}).dump());
    EXPECT_EQ(KelVantor::moreGameListloaded(), 1);
    EXPECT_FALSE(KelVantor::moreGamesEnable) << "a list answer never enables the panel";
    EXPECT_EQ(KelVantor::moreGamesAppList(), "501_101");
    ms(5000);
    open();
    EXPECT_EQ(http->count("viewMoreapps"), 2u) << "none once a list arrived";
    // Before any list the impression carries an empty list.
    launch();
    startClient();
    answerAuth(moreList({game(501, 101)}));
    EXPECT_EQ(KelVantor::moreGameListloaded(), 1);
    ms(2000);
    open();
    // The list inside the authentication answer counts as arrived, so open() has nothing to ask
    // for even after the list window.
    EXPECT_EQ(http->count("viewMoreapps"), 0u);
}

TEST_F(PromoProtocol, TotalZeroDisablesAndDismisses) {
    listen();
    startClient();
    answerAuth(moreList({game(501, 101)}));
    open();
    EXPECT_TRUE(KelVantor::moreGamesApp()->view().visible());
    ms(6000);
    networkChange();
    // One game but a total of 0: the client goes by the total and not by the length of the list.
    answerAuth(moreList({game(501, 101)}, 0));
    EXPECT_FALSE(KelVantor::moreGamesEnable);
    EXPECT_FALSE(KelVantor::moreGamesApp()->view().visible());
    // A panel closed by an answer still reports its dismissal, and does so once.
    EXPECT_EQ(events, std::vector<std::string>{KelVantor::MOREAPPS_DISMISSED});
    open();
    EXPECT_FALSE(KelVantor::moreGamesApp()->view().visible());
}

TEST_F(PromoProtocol, AnswerFieldsAndErrors) {
    rt::LogCapture logs;
    startClient();
    json a = authAnswer(moreList({game(501, 101)}));
    // A version of 0 is not taken over and reads back as 2, whereas an align of 0 is a real value
    // and is kept.
    a["banner_version"] = 0;
    a["banner_align"] = 0;
    http->answer(0, a.dump());
    EXPECT_EQ(KelVantor::bannerVersion(), 2);
    EXPECT_EQ(KelVantor::bannerAlign(), 0);
    a["banner_version"] = 1;
    a["banner_align"] = -1;
    launch();
    startClient();
    http->answer(0, a.dump());
    EXPECT_EQ(KelVantor::bannerVersion(), 1);
    EXPECT_EQ(KelVantor::bannerAlign(), -1);
    // A second start only replaces the banner values and the key.
    KelVantor::initWithData(KEY, 2, 1);
    EXPECT_EQ(KelVantor::bannerVersion(), 2);
    EXPECT_EQ(KelVantor::bannerAlign(), 1);
    EXPECT_EQ(http->count("getAuth"), 1u);

    launch();
    startClient();
    // A refused key is still an answer: the master id is stored and the wait ends with 1, yet the
    // panel stays off.
    http->answer(0, json{{"success", false}, {"master_id", 5}}.dump());
    EXPECT_TRUE(logs.contains("Cant't load the KelVantor API. Put a correct game key."));
    EXPECT_EQ(KelVantor::master_id(), 5);
    EXPECT_EQ(KelVantor::getAuthLoaded(), 1);
    EXPECT_FALSE(KelVantor::moreGamesEnable);

    launch();
    startClient();
    // Text that cannot be parsed also ends the wait, unlike the transport error at the end of this
    // test.
    http->answer(0, "not json");
    EXPECT_EQ(KelVantor::getAuthLoaded(), 1);
    ms(1600);
    open();
    // A list answer without games is logged whole and still marks the list as loaded.
    http->answer(size_t(http->last("viewMoreapps")), "{\"total\": 3}");
    EXPECT_TRUE(logs.contains("KelVantor.getMoreApps: {\"total\": 3}"));
    EXPECT_EQ(KelVantor::moreGameListloaded(), 1);

    // A transport error only goes to the silent log and leaves the window to run out.
    launch();
    startClient();
    http->fail(0);
    EXPECT_EQ(KelVantor::getAuthLoaded(), -1);
    ms(6000);
    networkChange();
    EXPECT_EQ(http->count("getAuth"), 2u);
}

TEST_F(PromoProtocol, AnAnswerPastItsLimitCountsAsNoAnswer) {
    rt::LogCapture logs;
    // Set on the live environment, after SetUp() and before the start. A launch() or applyEnv() in
    // between would put a fresh environment in its place.
    crosspromo::promoEnv().answerBodyLimit = 64;
    startClient();
    std::string body = authAnswer(moreList({game(501, 101)})).dump();
    ASSERT_GT(body.size(), 64u);
    http->answer(0, body);
    EXPECT_TRUE(logs.contains("is larger than 64 bytes; request failed"));
    EXPECT_EQ(KelVantor::getAuthLoaded(), -1) << "as a transport error: the window runs on";
    EXPECT_FALSE(KelVantor::moreGamesEnable);
}

// `depth` arrays, one in the other, in a member the client never reads.
std::string withNesting(const json& answer, size_t depth, bool inString = false) {
    std::string body = answer.dump();
    std::string nest = std::string(depth, '[') + std::string(depth, ']');
    // Goes in just before the closing brace of the answer. With inString the brackets are dumped
    // as a JSON text, so they add length but no depth.
    body.insert(body.size() - 1, ",\"extra\":" + (inString ? json(nest).dump() : nest));
    return body;
}

TEST_F(PromoProtocol, AnswersNestedPastTheLimitCountAsNoAnswer) {
    const json more = moreList({game(501, 101)});
    const json banners = {{"total", 1}, {"games", {{{"game_id", 7}, {"campaign_id", 70}, {"icon", "b.png"},
                                                    {"market_url", "https://play.example/7"}, {"name", "Seven"}}}}};
    struct Case {
        const char* what;
        size_t depth;
        bool inString;
        bool used;
    };
    // The limit is 64 levels. 63 arrays inside the answer's own object make exactly 64 and pass;
    // 64 arrays make 65 and are refused. The last row shows that brackets between quotes are not
    // counted, however many there are.
    const Case cases[] = {
        {"a real answer", 3, false, true},
        {"at the limit", rt::JSON_MAX_DEPTH - 1, false, true},  // the answer's own object is one level
        {"one past the limit", rt::JSON_MAX_DEPTH, false, false},
        {"100,000 arrays deep", 100000, false, false},
        {"brackets inside a text", 100000, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Made anew for each case, so the log checks below see only the lines of this case.
        rt::LogCapture logs;
        launch();
        startClient();
        http->answer(0, withNesting(authAnswer(more), c.depth, c.inString));
        EXPECT_EQ(KelVantor::moreGamesEnable, c.used);
        EXPECT_EQ(KelVantor::getAuthLoaded(), c.used ? 1 : -1) << "no answer: the window runs on";
        EXPECT_EQ(logs.contains("[KelVantor] answer of getAuth refused: nested deeper than 64 levels"), !c.used);

        // The list and the banner list of a client that got no list with its authentication.
        launch();
        startClient();
        // The failed authentication leaves the client without a list, so the open() after 1.6 s
        // has to request one.
        http->fail(0);
        ms(1600);
        open();
        http->answer(size_t(http->last("viewMoreapps")), withNesting(more, c.depth, c.inString));
        EXPECT_EQ(KelVantor::moreGameListloaded(), c.used ? 1 : -1);
        EXPECT_EQ(KelVantor::moreGamesApp()->viewList().size(), c.used ? 1u : 0u);
        KelVantor::getCampaign();
        // The trailing & keeps the search from finding campaign/viewMoreapps, which begins with
        // the same text.
        http->answer(size_t(http->last("campaign/view&")), withNesting(banners, c.depth, c.inString));
        EXPECT_EQ(KelVantor::dataNextLoaded().is_object(), c.used);
        EXPECT_EQ(logs.contains("[KelVantor] answer of campaign/view refused"), !c.used);
    }
}

TEST_F(PromoProtocol, KeysAtPriority100) {
    startClient();
    answerAuth(moreList({game(501, 101)}));
    auto& stage = *rt::Runtime::instance().stage();
    int later = 0;
    // Added after the client's own handler and without a priority, so it counts only the keys the
    // client lets through.
    stage.addEventListener(rt::KeyboardEvent::KEY_DOWN, [&](rt::Event&) { ++later; });
    // Closed panel: back is cancelled but still reaches the others.
    EXPECT_FALSE(stage.keyDown("back"));
    EXPECT_EQ(later, 1);
    open();
    // keyDown() gives false for a cancelled key, and back is cancelled whether the panel is open
    // or not.
    EXPECT_FALSE(stage.keyDown("back"));
    EXPECT_EQ(later, 1) << "stopped while the panel was open";
    EXPECT_FALSE(KelVantor::moreGamesApp()->view().visible());
    open();
    // Menu closes the open panel and is stopped like back, but it is not cancelled, so keyDown()
    // gives true.
    EXPECT_TRUE(stage.keyDown("menu"));
    EXPECT_EQ(later, 1);
    EXPECT_FALSE(KelVantor::moreGamesApp()->view().visible());
    EXPECT_TRUE(stage.keyDown("menu"));
    EXPECT_TRUE(stage.keyDown("search"));
    // One from the first back, then menu and search, both pressed with the panel closed.
    EXPECT_EQ(later, 3);
    rt::Runtime::instance().deactivate();
    EXPECT_TRUE(KelVantor::appDeactivatedNow());
    rt::Runtime::instance().activate();
    EXPECT_FALSE(KelVantor::appDeactivatedNow());
}

TEST_F(PromoProtocol, ClickOpensOnlyWhatTheLinkRulesAllow) {
    listen();
    startClient();
    json g = game(501, 101);
    // The rest of the game is as usual, so a missing event or report can come only from the check
    // of this link.
    g["market_url"] = "file:///etc/passwd";
    answerAuth(moreList({g}));
    clickFirst();
    // A link that cannot go out is no click: no event (the game keeps its sound), no report.
    EXPECT_TRUE(links->opened.empty());
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(http->count("moreappsClick"), 0u);
}

TEST_F(PromoProtocol, InitByEventStartsOnceWithTheKeptValues) {
    // init() only keeps the values; nothing is sent until initByEvent().
    KelVantor::init(KEY, 1, -1);
    EXPECT_EQ(http->reqs.size(), 0u);
    KelVantor::initByEvent();
    KelVantor::initByEvent();
    EXPECT_EQ(http->count("getAuth"), 1u);
    EXPECT_EQ(KelVantor::bannerVersion(), 1);
    EXPECT_TRUE(crosspromo::KelvantorPlugin::exists());
    EXPECT_TRUE(rt::Runtime::instance().hasTickHook("more-games icons"));
    // Without a plug-in the start goes on and the registration line has no id.
    launch();
    // Set after launch(), which builds a new extension double and would drop the flag.
    ext->failCreate = true;
    rt::LogCapture logs;
    startClient();
    EXPECT_EQ(http->count("getAuth"), 1u);
    // The two checks belong together: the line is logged, and no id follows it.
    EXPECT_TRUE(logs.contains("unique id : "));
    EXPECT_FALSE(logs.contains("unique id : unique"));
}

TEST_F(PromoProtocol, PackageRemovedReport) {
    adult();
    startClient();
    crosspromo::PackageManagerEvent e(crosspromo::PackageManagerEvent::PACKAGE_REMOVED, "com.frostlane.x");
    rt::LogCapture logs;
    // The handler is called directly, so this covers the log and the report but not the way a
    // notice comes in from the plug-in. The report goes out with the package id alone, without
    // master or device id.
    KelVantor::packageRemovedHandler(e);
    EXPECT_TRUE(logs.contains("[KELVANTOR] PackageRemoveHandler() :: packagemanager:packageremoved :: com.frostlane.x"));
    EXPECT_EQ(http->reqs.back().url, R + "sendData/packageRemove&package_id=com.frostlane.x");
    EXPECT_EQ(KelVantor::testEventText, "PackageRemoveHandler() :: packagemanager:packageremoved :: com.frostlane.x");
}

}  // namespace

// Values that came from no answer of the family (the consent service down, silent or garbled)
// never send the advertising identifier, even where they allow personalised ads.
TEST_F(PromoProtocol, NoAnswerSendsNoDeviceId) {
    adult();
    // The values stay those of adult(). Only the flag that says they came from an answer is off,
    // so that flag alone must hold the identifier back.
    consent->answered = false;
    startClient();
    EXPECT_EQ(http->urls(), std::vector<std::string>{auth(true, "null", "null")});
    EXPECT_FALSE(KelVantor::udid());
    EXPECT_EQ(KelVantor::storageInstalledGames(), nullptr) << "no registration with an identifier";
    // A family answers in a later run: the recorded answer rules, and the identifier is new.
    launch();
    // The consent double outlives launch(), so the flag has to be set back by hand.
    consent->answered = true;
    startClient();
    // install is true because the run without an answer left no usable id behind.
    EXPECT_EQ(http->urls().back(), auth(true, ADV, "null"));
}
