/*
 * Tests the more-games list and its disk cache on a MoreGamesApp created directly, without the
 * usual client start. Lists go in through newGamesListFromServer(), ticks let queued icon
 * downloads begin, and the test ends each download by hand as finished, failed or refused. Results
 * are read from the model, from the files it wrote and, after relaunch(), from a new model that
 * has only those files to start from. An icon must be finished before a relaunch if the cache is
 * to supply it afterwards.
 */
#include "PromoFixture.h"

#include <fstream>

#include "crosspromo/GameInfo.h"
#include "crosspromo/MoreGamesApp.h"

using namespace promotest;
using crosspromo::GameInfo;
using crosspromo::KelVantor;
using crosspromo::MoreGamesApp;

namespace {

struct PromoModel : Promo {
    std::unique_ptr<MoreGamesApp> model;
    std::vector<std::string> clicked;
    void create() {
        // Notes the key of each clicked game, in the form campaign_game, such as 501_101.
        model = std::make_unique<MoreGamesApp>(KEY, [this](const GameInfo& g) { clicked.push_back(g.key()); });
    }
    void relaunch() {
        // The old model is gone before the launch and the new one is made after it, so nothing but
        // the files carries over between the two.
        model.reset();
        launch();
        create();
        rt::Runtime::instance().pollSources();  // decodes of the cached icons
    }
    std::vector<std::string> titles() {
        std::vector<std::string> out;
        // Follows the order of the view, not of the list file, and writes "-" for a game without a
        // title.
        for (size_t i = 0; i < model->viewList().size(); ++i) out.push_back(model->getGameInfo(int(i))->title.value_or("-"));
        return out;
    }
    // Finishes every open download.
    void finishAll() {
        // Walks over every load so far, finished and abandoned ones included, and reads the size
        // again each time to catch loads started meanwhile.
        for (size_t i = 0; i < pics->loads.size(); ++i) pics->finish(i);
    }
    std::string listFile() { return readPrefixed(rt::Folder::Documents, "kelvantormoreApps/list_" + std::string(KEY) + ".jsn"); }
    void TearDown() override {
        model.reset();
        Promo::TearDown();
    }
};

// Characters are compared from the left, never as whole numbers: "10" is not newer than "9"
// because 1 is below 9, while "2" beats "1999" at once. A new text that runs on past the old one
// is newer, as "123" is against "12"; one that ends first is not. Dates such as 20250102 have
// equal length and so compare as expected.
TEST(IsNewVersion, DigitByDigitOverTheNewText) {
    struct {
        const char *n, *o;
        bool newer;
    } cases[] = {{"12", "11", true}, {"10", "9", false}, {"123", "12", true}, {"12", "123", false},
                 {"1-2", "1.2", false}, {"12", "12", false}, {"2", "1999", true}, {"", "1", false},
                 {"20250102", "20250101", true}, {"a1", "01", false}, {"1", "", true}};
    for (auto& c : cases) EXPECT_EQ(crosspromo::isNewVersion(c.n, c.o), c.newer) << c.n << " vs " << c.o;
}

TEST(GameInfoFromObject, ConvertsAndKeys) {
    // Number fields accept text and fractions: "501" becomes 501 and 101.0 becomes 101. Text that
    // is no whole number, such as "x" or "../5", becomes 0.
    auto g = crosspromo::obj2GameInfo(json{{"campaign_id", "501"}, {"id_game", 101.0}, {"title", "T"}, {"featured", "x"},
                                           {"icon_loaded", "true"}});
    EXPECT_EQ(g->key(), "501_101");
    EXPECT_EQ(g->featured, 0);
    EXPECT_FALSE(g->icon_loaded) << "only a real true";
    EXPECT_FALSE(g->icon_url);
    // The saved form says icon_loaded is true although this entry has false, and holds null in
    // place of the picture. An entry read back from it therefore counts as loaded.
    auto info = g->toInfoJson();
    EXPECT_TRUE(info["icon_bmp"].is_null());
    EXPECT_EQ(info["icon_loaded"], true);
    EXPECT_EQ(info.size(), 12u);
    EXPECT_TRUE(crosspromo::obj2GameInfo(info)->icon_loaded);
    EXPECT_EQ(crosspromo::obj2GameInfo(json{{"campaign_id", "../5"}})->campaign_id, 0);
}

TEST_F(PromoModel, MergesAppendOnlyDuringARunAndInServerOrderAtTheNext) {
    create();
    EXPECT_TRUE(model->externalWrite());
    model->newGamesListFromServer(moreList({game(501, 101), game(502, 102), game(503, 103)}));
    EXPECT_EQ(model->viewList(), (std::vector<std::string>{"501_101", "502_102", "503_103"}));
    EXPECT_EQ(listFile(), "501_101,502_102,503_103");
    // The three downloads begin at 30, 45 and 60 ticks, so all of them are under way by now.
    ticks(100);
    finishAll();
    // Second list: a new game first, one dropped, a title change only, a newer icon.
    model->newGamesListFromServer(moreList({game(504, 104), game(503, 103, "20250101", 0, "Renamed"),
                                            game(501, 101, "20250201")}));
    // During a run the view only grows: 502 stays although the server dropped it, and 504 goes to
    // the end although it was sent first. The list file takes the server's order at once, for the
    // next start.
    EXPECT_EQ(model->viewList(), (std::vector<std::string>{"501_101", "502_102", "503_103", "504_104"}));
    // A changed title alone does not count as a change: game 103 keeps its old one here and even
    // after the relaunch.
    EXPECT_EQ(titles(), (std::vector<std::string>{"Game 101", "Game 102", "Game 103", "Game 104"}));
    EXPECT_EQ(listFile(), "504_104,503_103,501_101");
    EXPECT_FALSE(model->entry("501_101")->icon_loaded) << "a newer icon is downloaded again";
    ticks(200);
    finishAll();
    relaunch();
    // The new model follows the file, so 504 now leads and 502 is gone.
    EXPECT_EQ(model->viewList(), (std::vector<std::string>{"504_104", "503_103", "501_101"}));
    EXPECT_EQ(titles(), (std::vector<std::string>{"Game 104", "Game 103", "Game 101"}));
    EXPECT_TRUE(KelVantor::moreGamesEnable);
}

TEST_F(PromoModel, FeaturedAloneDownloadsAgainAndAnUnchangedListWritesNothing) {
    create();
    model->newGamesListFromServer(moreList({game(501, 101)}));
    ticks(40);
    finishAll();
    ASSERT_TRUE(model->entry("501_101")->icon_loaded);
    // A marker in place of the list shows whether the model writes the file: any write would
    // replace it.
    files->writeText(rt::Folder::Documents, model->listFileName(), "marker");
    model->newGamesListFromServer(moreList({game(501, 101, "20250101", 0, "Other")}));
    EXPECT_EQ(listFile(), "marker");
    EXPECT_TRUE(model->queue().empty());
    model->newGamesListFromServer(moreList({game(501, 101, "20250101", 1)}));
    // Unlike the title, a changed featured value counts as a change even with the same version:
    // the icon is queued again and the marker is overwritten.
    EXPECT_EQ(model->entry("501_101")->featured, 1);
    EXPECT_EQ(model->queue().size(), 1u);
    EXPECT_EQ(listFile(), "501_101");
}

TEST_F(PromoModel, TotalZeroWritesAnEmptyListAndTheNextStartStaysClosed) {
    create();
    model->newGamesListFromServer(moreList({game(501, 101)}));
    // The total wins over the games sent with it: one game and a total of 0 mean an empty list.
    model->newGamesListFromServer(moreList({game(501, 101)}, 0));
    EXPECT_EQ(listFile(), "");
    // The flag is static and outlives the model, so it is cleared here; otherwise the relaunch
    // could not show that an empty list leaves it off.
    KelVantor::moreGamesEnable = false;
    relaunch();
    EXPECT_FALSE(KelVantor::moreGamesEnable);
    EXPECT_TRUE(model->viewList().empty());
    // A total above the games given uses the games there are.
    model->newGamesListFromServer(moreList({game(501, 101)}, 5));
    // The smaller of total and games sent is used: 5 and 1 give one entry, as 0 and 1 gave none
    // before.
    EXPECT_EQ(model->viewList().size(), 1u);
}

TEST_F(PromoModel, QueuePacesFirstDownloadsAndRetriesOnTheSameLoad) {
    create();
    model->newGamesListFromServer(moreList({game(501, 101), game(502, 102), game(503, 103)}));
    // No icons on disk: all three queued at 30, 45 and 60 ticks.
    ASSERT_EQ(model->queue().size(), 3u);
    EXPECT_EQ(model->queue()[0]->icon_load_timer, 30);
    EXPECT_EQ(model->queue()[2]->icon_load_timer, 60);
    // Runs tick by tick and notes each new load with the tick it began on, counted from this call,
    // and the end of its address after the last underscore, such as "101.png".
    auto startsAt = [&](int upTo) {
        std::vector<std::pair<int, std::string>> out;
        size_t seen = pics->loads.size();
        for (int t = 1; t <= upTo; ++t) {
            ticks(1);
            for (; seen < pics->loads.size(); ++seen) out.push_back({t, pics->loads[seen].url.substr(pics->loads[seen].url.rfind('_') + 1)});
        }
        return out;
    };
    auto starts = startsAt(100);
    // Each entry starts 15 ticks after the one before and is tried again 30 ticks after its first
    // attempt: 101 at 30 and 60, 102 at 45 and 75, 103 at 60 and 90.
    std::vector<std::pair<int, std::string>> want = {{30, "101.png"}, {45, "102.png"}, {60, "103.png"},
                                                     {60, "101.png"}, {75, "102.png"}, {90, "103.png"}};
    EXPECT_EQ(starts, want);
    // Every retry abandons the load before it: one open per entry.
    EXPECT_EQ(pics->openLoads(), 3u);
    // The third attempt of 101 comes 60 ticks after the second.
    starts = startsAt(20);
    // The second attempt was at tick 60 and the next is due at 120. A hundred ticks had passed
    // before this call, so it shows as 20.
    EXPECT_EQ(starts, (std::vector<std::pair<int, std::string>>{{20, "101.png"}}));
    pics->finish(pics->loads.size() - 1, false);
    EXPECT_EQ(model->queue().size(), 3u) << "a failed download stays queued";
    finishAll();
    // The entry left over is 101, whose newest load failed just before; finishing the others took
    // 102 and 103 out of the queue.
    EXPECT_EQ(model->queue().size(), 1u);
    // Long enough for the failed entry to come round again and start a new load, which can then be
    // finished.
    ticks(90);
    finishAll();
    EXPECT_TRUE(model->queue().empty());
    EXPECT_EQ(model->loadsInFlight(), 0u);
}

TEST_F(PromoModel, ARefusedIconIsNotAskedForAgainUntilTheNextLaunch) {
    create();
    json shared = game(503, 103);
    // A second game with the icon address of the first, to show that a refusal is remembered by
    // address and not by game.
    shared["icon_url"] = game(501, 101)["icon_url"];
    model->newGamesListFromServer(moreList({game(501, 101), game(502, 102)}));
    auto urls = [&](size_t from) {
        std::vector<std::string> out;
        for (size_t i = from; i < pics->loads.size(); ++i) out.push_back(pics->loads[i].url.substr(pics->loads[i].url.rfind('_') + 1));
        return out;
    };
    // Just enough for both first loads, which begin at 30 and 45 ticks.
    ticks(45);
    ASSERT_EQ(urls(0), (std::vector<std::string>{"101.png", "102.png"}));
    // The two ways to go wrong side by side: a refused icon leaves the queue for good, a failed
    // one stays in it and is retried.
    pics->refuse(0);
    pics->finish(1, false);
    EXPECT_EQ(model->queue().size(), 1u) << "only the failed download stays queued";
    EXPECT_FALSE(model->entry("501_101")->icon_loaded);
    size_t seen = pics->loads.size();
    ticks(400);
    for (auto& u : urls(seen)) EXPECT_EQ(u, "102.png");
    EXPECT_GE(urls(seen).size(), 2u) << "the failed one is tried again";
    // A newer version at the same address, or another game with it, is not fetched this launch.
    seen = pics->loads.size();
    model->newGamesListFromServer(moreList({game(501, 101, "20260101"), game(502, 102), shared}));
    ticks(400);
    for (auto& u : urls(seen)) EXPECT_EQ(u, "102.png");
    // Only 502 is waiting. Neither the newer version of 501 nor the new game 503 was queued, as
    // both point to the refused address.
    EXPECT_EQ(model->queue().size(), 1u);
    relaunch();
    model->newGamesListFromServer(moreList({game(501, 101)}));
    ticks(50);
    auto again = urls(0);
    EXPECT_NE(std::find(again.begin(), again.end(), "101.png"), again.end()) << "the next launch asks again";
}

TEST_F(PromoModel, CacheReadBackWithIconsFromDiskAndNoDownload) {
    create();
    model->newGamesListFromServer(moreList({game(501, 101), game(502, 102)}));
    ticks(50);
    finishAll();
    auto folder = std::string("kelvantormoreApps/501/101/");
    auto info = json::parse(readPrefixed(rt::Folder::Documents, folder + "info.jsn"));
    EXPECT_EQ(info["icon_loaded"], true);
    EXPECT_EQ(info["title"], "Game 101");
    auto png = files->readBytes(rt::Folder::Documents, folder + "ico.ibm");
    ASSERT_TRUE(png);
    // The icon file holds a PNG whatever its ending says: that format starts with one byte outside
    // ASCII, followed by these three letters.
    EXPECT_EQ(std::string(png->begin() + 1, png->begin() + 4), "PNG");

    relaunch();
    EXPECT_EQ(model->viewList().size(), 2u);
    EXPECT_TRUE(pics->loads.empty());
    // The cache is read for the icons a screen shows, once it is up, not at start.
    EXPECT_EQ(pics->decodes, 0);
    // A wish made while the panel is closed is not lost: it waits and is served once show() has
    // run.
    model->iconWanted(model->getGameInfo(0));
    rt::Runtime::instance().pollSources();
    EXPECT_EQ(pics->decodes, 0) << "the panel is closed";
    rt::DisplayObject screen;
    model->show(screen);
    model->iconWanted(model->getGameInfo(1));
    model->iconWanted(model->getGameInfo(1));
    rt::Runtime::instance().pollSources();
    // One decode for the first game, asked for before the panel opened, and one for the second,
    // whose two requests count once.
    EXPECT_EQ(pics->decodes, 2);
    for (auto& fit : pics->decodeFits) EXPECT_EQ(fit.width, 192) << "kept at the size it is drawn at";
    ASSERT_TRUE(model->getGameInfo(0)->icon_bmp);
    EXPECT_EQ(model->getGameInfo(0)->icon_bmp->width, 4);
    ticks(200);
    EXPECT_TRUE(pics->loads.empty());
    // The same list from the server changes nothing and downloads nothing.
    model->newGamesListFromServer(moreList({game(501, 101), game(502, 102)}));
    rt::Runtime::instance().pollSources();
    ticks(200);
    EXPECT_TRUE(pics->loads.empty());
}

TEST_F(PromoModel, BrokenCacheFilesFallBackToDownloads) {
    create();
    model->newGamesListFromServer(moreList({game(501, 101), game(502, 102), game(503, 103)}));
    ticks(80);
    finishAll();
    // The model is let go before its files are damaged, so that it cannot write over them.
    model.reset();
    const std::string d = "kelvantormoreApps/";
    // Only the picture is damaged. The entry's info can still be read, so the game is listed and
    // the fault appears only when its icon is wanted.
    files->writeBytes(rt::Folder::Documents, d + "501/101/ico.ibm", std::string("BAD").data(), 3);
    files->writeText(rt::Folder::Documents, d + "502/102/info.jsn", "{not json");
    // Another app may write the shared folder: an entry nested past the limit is none.
    files->writeText(rt::Folder::Documents, d + "504/104/info.jsn",
                     "{\"campaign_id\":504,\"id_game\":104,\"x\":" + std::string(20000, '[') + std::string(20000, ']') + "}");
    // Keys that are not decimal integers never name folders.
    files->writeText(rt::Folder::Documents, d + "list_" + std::string(KEY) + ".jsn",
                     "501_101,502_102,x_103,../../1_2,503_103,503_103,504_104");
    rt::LogCapture logs;
    relaunch();
    // Of the seven keys two remain: 502 has unreadable info, 504 is nested too deeply, x_103 and
    // ../../1_2 are not plain numbers, and the second 503_103 is a duplicate.
    EXPECT_EQ(model->viewList(), (std::vector<std::string>{"501_101", "503_103"}));
    EXPECT_TRUE(logs.contains("[KelVantor] cached entry 504_104 refused: nested deeper than 64 levels"));
    rt::DisplayObject screen;
    model->show(screen);
    model->iconWanted(model->entry("501_101"));
    rt::Runtime::instance().pollSources();
    // The failed decode takes back icon_loaded and queues the icon for download, so a damaged file
    // costs one more fetch and not the game.
    EXPECT_FALSE(model->entry("501_101")->icon_loaded);
    EXPECT_EQ(model->queue().size(), 1u);
    // A game left out at start comes back at the end when the server sends it.
    model->newGamesListFromServer(moreList({game(501, 101), game(502, 102), game(503, 103)}));
    EXPECT_EQ(model->viewList(), (std::vector<std::string>{"501_101", "503_103", "502_102"}));
}

TEST_F(PromoModel, OnlyTheNewestIconsStayDecoded) {
    create();
    std::vector<json> games;
    // Five more than are kept, so the first icons have to give way to the last.
    size_t n = MoreGamesApp::ICONS_KEPT + 5;
    for (size_t i = 0; i < n; ++i) games.push_back(game(int(600 + i), int(100 + i)));
    model->newGamesListFromServer(moreList(games));
    // The last of n downloads begins at 30 + 15 × (n - 1) ticks, which is less than 20 × n for
    // every n above 3.
    ticks(int(n) * 20);
    finishAll();
    EXPECT_EQ(model->iconsKept(), MoreGamesApp::ICONS_KEPT);
    EXPECT_FALSE(model->getGameInfo(0)->icon_bmp) << "the oldest was let go";
    EXPECT_TRUE(model->getGameInfo(0)->icon_loaded) << "and is read from the cache when shown again";
    for (auto& l : pics->loads) EXPECT_EQ(l.fit.width, 192);
    rt::DisplayObject screen;
    model->show(screen);
    model->iconWanted(model->getGameInfo(0));
    rt::Runtime::instance().pollSources();
    EXPECT_TRUE(model->getGameInfo(0)->icon_bmp);
    // Reading the first icon back pushes another one out, so the number stays at the limit.
    EXPECT_EQ(model->iconsKept(), MoreGamesApp::ICONS_KEPT);
}

TEST_F(PromoModel, IconsOnlyOverHttpsOrLoopback) {
    create();
    json a = game(501, 101), b = game(502, 102), c = game(503, 103), d = game(504, 104);
    a["icon_url"] = "http://cdn.example.test/i.png";
    b["icon_url"] = "http://127.0.0.1:8080/i.png";
    c["icon_url"] = "file:///etc/passwd";
    // What stands before the @ is user information; the host is 127.0.0.1.evil.test. It only
    // begins like the loopback address, so comparing the start of the text would let it through.
    d["icon_url"] = "http://evil.test@127.0.0.1.evil.test/i.png";
    model->newGamesListFromServer(moreList({a, b, c, d}));
    ticks(100);
    // Without this check the loop below would pass even if nothing had been loaded.
    ASSERT_FALSE(pics->loads.empty());
    for (auto& l : pics->loads) EXPECT_EQ(l.url, "http://127.0.0.1:8080/i.png");
}

TEST_F(PromoModel, CacheInThePrivateFolderWhenDocumentsCannotBeWritten) {
    { std::ofstream(dir / "documents") << "x"; }
    // A plain file now stands where the documents folder belongs, so no folder can be made below
    // it. The braces above close the stream, which puts the file on disk before the model looks.
    create();
    EXPECT_FALSE(model->externalWrite());
    model->newGamesListFromServer(moreList({game(501, 101)}));
    EXPECT_EQ(readPrefixed(rt::Folder::App, model->listFileName()), "501_101");
}

// Another program swaps a folder of the shared cache for a link to somewhere else: nothing is
// written through it, one line says so, and the run goes on without the cache.
TEST_F(PromoModel, CacheWritesNeverFollowALink) {
    const fs::path outside = dir / "outside";
    fs::create_directories(outside);
    create();
    model->newGamesListFromServer(moreList({game(501, 101)}));
    // Shows that the shared cache works before the link is placed, so that what follows comes from
    // the link.
    ASSERT_TRUE(model->externalWrite());
    fs::create_directories(dir / "documents/kelvantormoreApps");
    // The link has the name of the folder that game 502 of the next list would be stored in.
    fs::create_directory_symlink(outside, dir / "documents/kelvantormoreApps/502");
    rt::LogCapture logs;
    model->newGamesListFromServer(moreList({game(501, 101), game(502, 102), game(503, 103)}));
    ticks(100);
    finishAll();
    EXPECT_TRUE(fs::is_empty(outside));
    EXPECT_TRUE(model->cacheOff());
    // Game 503 comes after the link was met, yet there is no second line: the cache is off for the
    // rest of the run.
    EXPECT_EQ(logs.count("not followed: going on without the cache"), 1u);
    EXPECT_EQ(model->viewList().size(), 3u) << "the panel still has every game";
    EXPECT_TRUE(model->entry("502_102")->icon_bmp) << "and its icon, in memory";

    // The whole cache folder a link: the probe refuses it too.
    model.reset();
    // remove_all() deletes a link itself and not what it points to, so `outside` is still there
    // for the second half.
    fs::remove_all(dir / "documents/kelvantormoreApps");
    fs::create_directory_symlink(outside, dir / "documents/kelvantormoreApps");
    // Cleared so that the count at the end covers only the relaunch.
    logs.clear();
    relaunch();
    model->newGamesListFromServer(moreList({game(501, 101)}));
    EXPECT_TRUE(model->cacheOff());
    EXPECT_TRUE(fs::is_empty(outside));
    EXPECT_EQ(logs.count("not followed"), 1u);
}

TEST_F(PromoModel, HideAnnouncesOnlyAnOpenPanel) {
    create();
    int dismissed = 0;
    KelVantor::DISPACHER().addEventListener(KelVantor::MOREAPPS_DISMISSED, [&](rt::Event&) { ++dismissed; });
    // The result tells whether a panel was open. This first call also sends no event, or the count
    // below would be 2.
    EXPECT_FALSE(model->hide());
    auto s = std::make_shared<rt::Sprite>();
    model->show(*s);
    EXPECT_TRUE(model->hide());
    EXPECT_EQ(dismissed, 1);
}

}  // namespace
