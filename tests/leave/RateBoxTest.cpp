/*
 * Checks the rating prompt against a scripted service that records each call, and then the desktop
 * service with a real store directory and a gate before its links. The box takes its service and
 * its texts from the shared environment while it is being constructed, so a test fills the
 * environment first and builds the box after. Answers come back as service events, which are
 * looked for in the log or in a list after the runtime's sources have been polled. The fixtures
 * reset the runtime and the environment around each test, because both are shared by the whole
 * process.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "gate/ParentGate.h"
#include "runtime/Assets.h"
#include "runtime/ClipLibrary.h"
#include "runtime/Log.h"
#include "runtime/Runtime.h"
#include "services/LeaveRateEnv.h"
#include "services/RateBoxExample.h"
#include "support/ScriptedRatingService.h"
#include "support/RecordingLinkOpener.h"

using services::RateBoxExample;

// Puts a scripted service into an otherwise empty environment. The fixture keeps its own share of
// the service, so a test can read the calls and change the answers while the box is using it.
struct RateBox : ::testing::Test {
    std::shared_ptr<rt::ScriptedRatingService> service = std::make_shared<rt::ScriptedRatingService>();
    rt::LogCapture log;
    void SetUp() override {
        rt::Runtime::reset();
        services::LeaveRateEnv env;
        env.rating = service;
        services::setLeaveRateEnv(env);
    }
    void TearDown() override {
        // An empty environment lets go of the service and of any hook a test has set, so the next
        // test does not inherit them.
        services::setLeaveRateEnv({});
        rt::Runtime::reset();
    }
    // Polls the runtime's sources once. Tests run it between a choice or service event and the
    // check of its effect, so that an effect delivered through the loop has arrived.
    void loop() { rt::Runtime::instance().pollSources(); }
};

TEST_F(RateBox, HandsItsDefaultsToTheServiceInItsOrder) {
    RateBoxExample box;
    // The whole list is compared, so a call that is added, lost or moved fails the test. The texts
    // come last, and the message goes before the title.
    std::vector<std::string> want = {
        "setApplicationId",
        "setAutoPrompt:false",
        "retrieveApplicationId",
        "setLaunchesUntilPrompt:2",
        "setDaysUntilPrompt:-1",
        "setTimeBeforeReminding:1",
        "setSignificantEventsUntilPrompt:1",
        "setDialogMessage:Rate and/or Comment this game if you like it!",
        "setDialogTitle:RATE US",
        "setRateLabel:Rate Now",
        "setLaterLabel:Not Now",
        "setNeverLabel:Don't ask again",
    };
    EXPECT_EQ(service->calls, want);
    EXPECT_EQ(service->applicationId, "");
    EXPECT_FALSE(service->autoPrompt);
    EXPECT_EQ(box.Title, "RATE US");
    EXPECT_EQ(box.NeverAskAgain, "Don't ask again");
    // The box registers itself on construction, so ins gives the one just built.
    EXPECT_EQ(RateBoxExample::ins(), &box);
    EXPECT_FALSE(box.didRateCurrentVersion());
}

TEST_F(RateBox, EachArgumentGoesWhereItBelongs) {
    // The four numbers are launches, significant events, days and the time before reminding, which
    // is not the order in which the service gets them: 8 comes back as the events and 9 as the
    // days. All arguments differ, so two that were swapped would show.
    RateBoxExample box("1459032716", "t", "m", "r", "l", "n", 7, 8, 9, 10);
    std::vector<std::string> want = {
        "setApplicationId",          "setAutoPrompt:false",  "retrieveApplicationId",
        "setLaunchesUntilPrompt:7",  "setDaysUntilPrompt:9", "setTimeBeforeReminding:10",
        "setSignificantEventsUntilPrompt:8", "setDialogMessage:m", "setDialogTitle:t",
        "setRateLabel:r",            "setLaterLabel:l",      "setNeverLabel:n",
    };
    EXPECT_EQ(service->calls, want);
    EXPECT_EQ(service->applicationId, "1459032716");
}

TEST_F(RateBox, ImplementationKindByInstallStore) {
    // The two Apple cases are the named store and the unknown one; a store that is merely Other
    // counts as Android.
    const std::pair<rt::InstallStore, rt::RatingImplementation> cases[] = {
        {rt::InstallStore::Amazon, rt::RatingImplementation::Android},
        {rt::InstallStore::GooglePlay, rt::RatingImplementation::Android},
        {rt::InstallStore::Other, rt::RatingImplementation::Android},
        {rt::InstallStore::AppStore, rt::RatingImplementation::IOS},
        {rt::InstallStore::Unknown, rt::RatingImplementation::IOS},
    };
    for (auto [store, kind] : cases) {
        service->store = store;
        // The service starts with the opposite kind, so a box that set nothing would fail. For
        // Amazon it starts as IOS and has to end as Android.
        service->implementation = kind == rt::RatingImplementation::IOS ? rt::RatingImplementation::Android
                                                                         : rt::RatingImplementation::IOS;
        RateBoxExample box;
        EXPECT_EQ(service->implementation, kind) << int(store);
    }
}

TEST_F(RateBox, UnsupportedWritesOneLineAndTouchesNothing) {
    // A supported box comes first to give ins a value that the unsupported one could wrongly
    // replace.
    RateBoxExample first;
    service->calls.clear();
    service->supported = false;
    // Cleared because the list of lines is compared as a whole below, and the first box may have
    // written its own.
    log.clear();
    {
        RateBoxExample box;
        EXPECT_EQ(log.lines(), std::vector<std::string>{"[RateBox] RateBox is not supported on this platform (not android or ios!)"});
        EXPECT_TRUE(service->calls.empty());
        EXPECT_EQ(RateBoxExample::ins(), &first) << "ins stays as it was";
        // Construction stops before the texts are stored, so even the defaults are missing.
        EXPECT_TRUE(box.Title.empty());
        // Used anyway, it does nothing.
        box.showRatingDialog();
        box.incrementEventCounter();
        box.resetRateBox();
        EXPECT_FALSE(box.areRatingConditionsMet());
        EXPECT_TRUE(service->calls.empty());
    }
    // Without any rating service at all the same.
    services::setLeaveRateEnv({});
    RateBoxExample none;
    EXPECT_TRUE(log.contains("not supported on this platform"));
    EXPECT_FALSE(none.supported());
}

TEST_F(RateBox, AGameTitleTableGivesTheTextsWithTheFirstLetterUp) {
    // Three cases in one table: a text that is there, one that is there but empty, and the key for
    // the never label, which is left out.
    std::map<std::string, std::string> table = {
        {"IDS_TR_RATE_US", "évaluez-nous"}, {"IDS_TR_RATE_AND_COMMENT", ""}, {"IDS_TR_RATE_NOW", "maintenant"},
        {"IDS_TR_NOT_NOW", "plus tard"},
    };
    // Set before the box is built, since the texts are looked up during construction. No value
    // means that the key is missing.
    services::leaveRateEnv().gameTitleText = [&](const std::string& key) -> std::optional<std::string> {
        auto it = table.find(key);
        if (it == table.end()) return std::nullopt;
        return it->second;
    };
    RateBoxExample box("", "title", "my message");
    // The first letter takes two bytes in UTF-8, so raising it has to work on the character and
    // not on the first byte.
    EXPECT_EQ(box.Title, "Évaluez-nous");
    // The argument was given as "my message": the first letter is raised on the fallback too, not
    // only on texts from the table.
    EXPECT_EQ(box.Message, "My message") << "an empty text falls back to the argument";
    EXPECT_EQ(box.LabelRate, "Maintenant");
    EXPECT_EQ(box.AskMeLater, "Plus tard");
    EXPECT_EQ(box.NeverAskAgain, "Don't ask again") << "a missing key falls back too";
    // The service gets the finished text, not the raw one of the table.
    EXPECT_EQ(service->texts.title, "Évaluez-nous");
}

TEST_F(RateBox, ServiceEventsAndActivationsAreReported) {
    RateBoxExample box;
    service->fireRateChosen();
    service->fireLaterChosen();
    service->fireNeverChosen();
    service->fireDialogShown();
    loop();
    for (const char* line : {"[RateBox] User did rate!", "[RateBox] user declined to rate.",
                             "[RateBox] user will never rate!", "[RateBox] Prompt is showing"})
        EXPECT_EQ(log.count(line), 1u) << line;
    rt::Runtime::instance().activate();
    rt::Runtime::instance().activate();
    // Each activation is reported as one launch, and construction adds none, or the count would be
    // 3.
    EXPECT_EQ(service->launches, 2);
}

TEST_F(RateBox, ShowsTheInAppReviewWhereThereIsOneElseItsOwnDialog) {
    RateBoxExample box;
    service->calls.clear();
    box.showRatingDialog();
    EXPECT_EQ(service->calls, std::vector<std::string>{"showRatingDialog"});
    // With a review available the box asks for that alone: the list below has no showRatingDialog
    // beside it. The log line is written on both ways, hence two of them in the end.
    service->inAppReview = true;
    service->calls.clear();
    box.showRatingDialog();
    EXPECT_EQ(service->calls, std::vector<std::string>{"requestInAppReview"});
    EXPECT_EQ(log.count("[RateBox] Showing dialog..."), 2u);
}

TEST_F(RateBox, TheOtherOperations) {
    RateBoxExample box;
    service->calls.clear();
    service->conditionsMetAnswer = true;
    EXPECT_TRUE(box.areRatingConditionsMet());
    box.incrementEventCounter();
    box.ratingToStore();
    box.setAutoPrompt();
    box.resetRateBox();
    box.enableInlineStoreView();
    // Six operations but four entries: asking for the conditions and enableInlineStoreView leave
    // no call on the service. setAutoPrompt without an argument means true.
    std::vector<std::string> want = {"reportSignificantEvent", "openStoreRatingPage", "setAutoPrompt:true", "reset"};
    EXPECT_EQ(service->calls, want);
    EXPECT_TRUE(log.contains("[RateBox] incremented event count."));
    EXPECT_TRUE(log.contains("[RateBox] Reset."));
}

TEST_F(RateBox, TheDesktopDialogCarriesTheTexts) {
    // The process id in the name keeps test programs that run at the same time out of each other's
    // stores.
    auto dir = std::filesystem::temp_directory_path() / ("ratebox-" + std::to_string(::getpid()));
    // The desktop service gets a plain pointer to the presenter, so the presenter is declared
    // before it and outlives it.
    rt::RecordingRatingPresenter presenter;
    auto stores = std::make_unique<rt::Stores>(dir);
    auto links = std::make_shared<rt::RecordingLinkOpener>();
    auto desktop = std::make_shared<rt::DesktopRatingService>(true, *stores, links, &presenter, "com.example.game");
    services::leaveRateEnv().rating = desktop;
    RateBoxExample box;
    box.showRatingDialog();
    ASSERT_EQ(presenter.shown, 1);
    EXPECT_EQ(presenter.texts.title, "RATE US");
    EXPECT_EQ(presenter.texts.message, "Rate and/or Comment this game if you like it!");
    EXPECT_EQ(presenter.texts.rateLabel, "Rate Now");
    EXPECT_EQ(presenter.texts.laterLabel, "Not Now");
    EXPECT_EQ(presenter.texts.neverLabel, "Don't ask again");
    presenter.choose(rt::RatingChoice::Later);
    loop();
    EXPECT_TRUE(log.contains("[RateBox] user declined to rate."));
    // The desktop service works on a reference to the stores. The environment's share and the
    // local one are dropped first, then the stores, and the directory goes when the stores are
    // closed.
    services::leaveRateEnv().rating.reset();
    desktop.reset();
    stores.reset();
    std::filesystem::remove_all(dir);
}

// "Rate Now" of the desktop dialog passes the grown-ups' gate before the store page goes out;
// each store's page carries that store's own id.
struct DesktopRateNow : RateBox {
    std::filesystem::path dir = std::filesystem::temp_directory_path() / ("ratenow-" + std::to_string(::getpid()));
    rt::RecordingRatingPresenter presenter;
    std::unique_ptr<rt::Stores> stores;
    // The opener behind the gate: what it has recorded is what got through.
    std::shared_ptr<rt::RecordingLinkOpener> outside = std::make_shared<rt::RecordingLinkOpener>();
    std::shared_ptr<gate::ParentGate> gate;
    std::shared_ptr<rt::DesktopRatingService> desktop;
    std::vector<std::string> events;
    void SetUp() override {
        // The base comes first because it resets the runtime, and the random source set below
        // would be lost with it.
        RateBox::SetUp();
        auto& lib = rt::ClipLibrary::instance();
        lib.reset();
        // The gate's classes are registered before the library is read, and both are done before
        // the gate is created.
        gate::registerGateClasses(lib);
        lib.load(rt::assetPath("library/gate.json"));
        // A fixed seed gives the gate the same question in each run; it has to be in place before
        // the gate asks one.
        rt::Runtime::instance().setRandom(std::make_unique<rt::SeededRandom>(9));
        gate = gate::ParentGate::create();
        stores = std::make_unique<rt::Stores>(dir);
        desktop = std::make_shared<rt::DesktopRatingService>(
            true, *stores, std::make_shared<gate::GatedLinkOpener>(outside, gate), &presenter, "com.example.game");
        desktop->setAppStoreId("1459032716");
        desktop->events.rateChosen = [this] { events.push_back("rate"); };
        // With no launches and no events to wait for, the conditions are met from the start, so a
        // later false can only come from the rating.
        desktop->setLaunchesUntilPrompt(0);
        desktop->setSignificantEventsUntilPrompt(0);
    }
    void TearDown() override {
        // Undone from the user down to what it uses: the service before the gate and the stores,
        // the directory after the stores, the runtime last.
        desktop.reset();
        gate.reset();
        stores.reset();
        std::filesystem::remove_all(dir);
        rt::ClipLibrary::instance().reset();
        RateBox::TearDown();
    }
    // Shows the dialog and picks Rate. This alone opens no page: it brings up the gate, and the
    // caller decides how that ends.
    void rateNow() {
        desktop->showRatingDialog();
        presenter.choose(rt::RatingChoice::Rate);
    }
    // Types two digits, tens first: 42 goes in as 4 and 2, and 7 as 0 and 7. It is meant for 0 to
    // 99, since a larger number would make the first digit more than 9.
    void typeAnswer(int n) {
        gate->typeDigit(n / 10);
        gate->typeDigit(n % 10);
    }
};

TEST_F(DesktopRateNow, OpensTheStorePageAndRatesOnlyPastTheGate) {
    ASSERT_TRUE(desktop->conditionsMet());
    rateNow();
    EXPECT_TRUE(gate->shown());
    gate->close();
    rateNow();
    // A wrong answer that still has two digits: 42 becomes 43, but 99 becomes 98 because 100 would
    // not fit typeAnswer. The answer is read anew for each try, so it stays wrong if the question
    // changes.
    for (int i = 0; i < gate::ParentGate::MAX_WRONG; ++i) typeAnswer(gate->answer() == 99 ? 98 : gate->answer() + 1);
    // The loop runs before the checks, otherwise a page or an event still on its way would pass
    // for none.
    loop();
    EXPECT_TRUE(outside->opened.empty());
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(presenter.closed, 0) << "the dialog stays for another choice";
    EXPECT_TRUE(desktop->conditionsMet()) << "nothing is rated";

    rateNow();
    typeAnswer(gate->answer());
    loop();
    EXPECT_EQ(outside->opened, std::vector<std::string>{"https://play.google.com/store/apps/details?id=com.example.game"});
    EXPECT_EQ(events, std::vector<std::string>{"rate"});
    EXPECT_EQ(presenter.closed, 1);
    // Rating ends the prompt: the same conditions held until the gate was passed.
    EXPECT_FALSE(desktop->conditionsMet());
}

TEST_F(DesktopRateNow, EachStoreGetsItsOwnId) {
    const struct {
        std::string given;
        rt::RatingImplementation kind;
        std::string page;
    } cases[] = {
        // The prompt hands the iOS id over on every OS but Android: the Play page keeps the app's id.
        {"1459032716", rt::RatingImplementation::Android, "https://play.google.com/store/apps/details?id=com.example.game"},
        {"", rt::RatingImplementation::Android, "https://play.google.com/store/apps/details?id=com.example.game"},
        {"com.other.game", rt::RatingImplementation::Android, "https://play.google.com/store/apps/details?id=com.other.game"},
        {"1459032716", rt::RatingImplementation::IOS, "https://apps.apple.com/app/id1459032716?action=write-review"},
        {"com.example.game", rt::RatingImplementation::IOS, "https://apps.apple.com/app/id1459032716?action=write-review"},
    };
    // One service goes through all the rows, so an id from an earlier row is still around: after
    // com.other.game the iOS page must again show the id given to setAppStoreId in the set-up.
    for (const auto& c : cases) {
        desktop->setApplicationId(c.given, c.kind);
        EXPECT_EQ(desktop->storePageUrl(), c.page) << c.given;
    }
}
