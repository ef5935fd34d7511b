/*
 * Covers the list of installed games kept in four places, the stored device id and the plug-in
 * wrapper. Creating a StorageInstalledGames does the whole job: it reads three files and the
 * key-value store, merges them, and writes the result back if its own key was missing. A test
 * therefore fills the places first, creates the object and then looks into the places directly.
 * The plug-in test sends notices through the extension double and calls pollSources() before it
 * checks what arrived.
 */
#include "PromoFixture.h"

#include <fstream>

#include "crosspromo/StorageInstalledGames.h"
#include "crosspromo/extension/PackageManagerEvent.h"
#include "crosspromo/utils/Data.h"

using namespace promotest;
using crosspromo::KelvantorPlugin;
using crosspromo::StorageInstalledGames;

namespace {

const std::string FILE = "kelvantorinstalledList/installedGames.str";

struct PromoRegistry : Promo {
    // Reads the store by name and not through the registry object, so it shows what was really
    // written there.
    std::string storeText() {
        auto e = stores->open("kelvantorinstalledList").get("list");
        if (!e) return "<none>";
        return std::get<rt::Value>(*e).toText();
    }
    void put(rt::Folder f, const std::string& text) { ASSERT_TRUE(files->writeText(f, FILE, text).ok); }
};

TEST_F(PromoRegistry, MergeOrderAndTheThreeCharacterRule) {
    // Places are read in the order app, documents, home, store, each from its last item, and the
    // own key is added at the end unless already present. Third row: app gives k2a and k1a,
    // documents adds only k3a, home adds k4a, the store adds only k5a, then comes me_. Items under
    // three characters are dropped, so the fourth row keeps abc and abcd.
    struct Case {
        const char* app;
        const char* doc;
        const char* home;
        const char* store;
        const char* want;
    } cases[] = {
        {"", "", "", "", "me_"},
        {"k1a,k2a", "", "", "", "k2a,k1a,me_"},
        {"k1a,k2a", "k3a,k1a", "k4a", "k5a,k4a", "k2a,k1a,k3a,k4a,k5a,me_"},
        {"ab,abc,x,", "", "abcd,,ab", "", "abc,abcd,me_"},
        {"k1a,me_,k2a", "zzz", "", "", "k2a,me_,k1a,zzz"},
    };
    int n = 0;
    for (auto& c : cases) {
        SCOPED_TRACE(c.want);
        // Each case gets its own folder, because creating the registry writes to the places and
        // would leak into the next case.
        fs::path root = dir / ("case" + std::to_string(n++));
        stores.reset();
        files = std::make_shared<rt::Files>(rt::FolderRoots::under(root));
        stores = std::make_shared<rt::Stores>(root / "app");
        applyEnv();
        // An empty column leaves the place unwritten instead of writing an empty text.
        if (*c.app) put(rt::Folder::App, c.app);
        if (*c.doc) put(rt::Folder::Documents, c.doc);
        if (*c.home) put(rt::Folder::Home, c.home);
        if (*c.store) stores->open("kelvantorinstalledList").set("list", rt::Value(std::string(c.store)));
        StorageInstalledGames reg("me_");
        EXPECT_EQ(reg.istalledGames(), c.want);
    }
}

TEST_F(PromoRegistry, WritesEveryPlaceAndNothingWhenTheKeyIsKnown) {
    put(rt::Folder::App, "k1a");
    {
        StorageInstalledGames reg("me_");
        EXPECT_TRUE(reg.externalWrite());
    }
    for (auto f : {rt::Folder::App, rt::Folder::Documents, rt::Folder::Home}) EXPECT_EQ(readPrefixed(f, FILE), "k1a,me_");
    EXPECT_EQ(storeText(), "k1a,me_");
    // A cleared shared folder is not repaired while the key is known elsewhere.
    files->remove(rt::Folder::Documents, FILE);
    StorageInstalledGames again("me_");
    // The order turns round because the saved k1a,me_ is read from its end.
    EXPECT_EQ(again.istalledGames(), "me_,k1a") << "each place is read from its last item";
    EXPECT_EQ(readPrefixed(rt::Folder::Documents, FILE), "");
}

TEST_F(PromoRegistry, ProbeFailedUsesOnlyThePrivateFileAndTheStore) {
    // A valid entry that must not turn up in the merged list: when the probe fails, home is
    // neither read nor written.
    put(rt::Folder::Home, "hom");
    std::error_code ec;
    fs::remove_all(dir / "documents", ec);
    // A file where the documents folder should be: nothing can be written there.
    { std::ofstream(dir / "documents") << "x"; }
    put(rt::Folder::App, "app");
    stores->open("kelvantorinstalledList").set("list", rt::Value(std::string("sto")));
    rt::LogCapture logs;
    StorageInstalledGames reg("me_");
    EXPECT_FALSE(reg.externalWrite());
    EXPECT_EQ(reg.istalledGames(), "app,sto,me_");
    EXPECT_EQ(readPrefixed(rt::Folder::App, FILE), "app,sto,me_");
    EXPECT_EQ(readPrefixed(rt::Folder::Home, FILE), "hom");
    // The shared places are skipped rather than tried, so no write error is logged.
    EXPECT_FALSE(logs.contains("saveStringFile"));
}

TEST_F(PromoRegistry, AFileThatCannotBeWrittenIsLoggedAndTheOthersStillAre) {
    std::error_code ec;
    fs::create_directories(dir / "home" / FILE, ec);  // a folder in the file's place
    rt::LogCapture logs;
    StorageInstalledGames reg("me_");
    // Exactly one error, for home; the other places are written as usual.
    EXPECT_EQ(logs.count("[KelVantor] ERROR in StorageInstalledGames function saveStringFile"), 1u);
    EXPECT_EQ(readPrefixed(rt::Folder::Documents, FILE), "me_");
    EXPECT_EQ(storeText(), "me_");
}

TEST_F(PromoRegistry, WritesNeverFollowALinkInASharedFolder) {
    const fs::path outside = dir / "outside";
    fs::create_directories(outside);
    // The home folder's registry folder is a link: the probe (in documents) passes, the write there is refused.
    fs::create_directories(dir / "home");
    // The link leads to an existing empty folder, so a write that followed it would succeed and
    // show up in `outside`.
    fs::create_directory_symlink(outside, dir / "home/kelvantorinstalledList");
    rt::LogCapture logs;
    StorageInstalledGames reg("me_");
    EXPECT_TRUE(fs::is_empty(outside));
    EXPECT_EQ(logs.count("not followed: going on without the cache"), 1u);
    EXPECT_EQ(readPrefixed(rt::Folder::App, FILE), "me_");
    EXPECT_EQ(readPrefixed(rt::Folder::Documents, FILE), "me_");
    EXPECT_EQ(storeText(), "me_");
}

TEST_F(PromoRegistry, DeviceIdStore) {
    EXPECT_FALSE(crosspromo::Data::load("UDID"));
    crosspromo::Data::save("UDID", rt::Value("abc"));
    // The restart opens the stores anew, so the value read next must have reached the disk and not
    // just memory. The same holds for the restart after clear().
    launch();
    ASSERT_TRUE(crosspromo::Data::load("UDID"));
    EXPECT_EQ(crosspromo::Data::load("UDID")->toText(), "abc");
    crosspromo::Data::clear();
    launch();
    EXPECT_FALSE(crosspromo::Data::load("UDID"));
}

TEST_F(PromoRegistry, PluginWrapper) {
    auto& k = KelvantorPlugin::service();
    EXPECT_EQ(&k, &KelvantorPlugin::service());
    EXPECT_THROW(KelvantorPlugin(0), std::logic_error);
    // Constructed once more to compare the text, which EXPECT_THROW does not look at.
    try {
        KelvantorPlugin x(0);
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "The singleton has already been created. Use Kelvantor.service to access the functionality");
    }
    ASSERT_EQ(ext->contexts.size(), 1u);
    EXPECT_EQ(ext->contexts[0]->contextId, "com.kelvantor.Plugin");
    EXPECT_TRUE(KelvantorPlugin::isSupported());
    EXPECT_EQ(k.version(), "1.0.119");
    EXPECT_EQ(k.nativeVersion(), "2.1");
    EXPECT_EQ(k.implementation(), "desktop");
    EXPECT_EQ(k.uniqueId(), "unique-1");
    // The last call is the one made by uniqueId(), which passes the word vendor to the plug-in.
    EXPECT_EQ(ext->contexts[0]->calls.back().second, std::vector<rt::Value>{rt::Value("vendor")});
    // When these calls fail, the wrapper answers with fixed fallbacks and does not pass the
    // failure on.
    ext->contexts[0]->failing = {"version", "implementation"};
    EXPECT_EQ(k.nativeVersion(), "0");
    EXPECT_EQ(k.implementation(), "unknown");

    std::vector<std::string> seen;
    size_t calls = ext->contexts[0]->calls.size();
    k.addEventListener("error", [&](rt::Event& e) { seen.push_back("error:" + static_cast<crosspromo::PluginErrorEvent&>(e).text); });
    EXPECT_EQ(ext->contexts[0]->calls.size(), calls) << "only the removal notices are asked for";
    k.addEventListener(crosspromo::PackageManagerEvent::PACKAGE_REMOVED, [&](rt::Event& e) {
        auto& p = static_cast<crosspromo::PackageManagerEvent&>(e);
        seen.push_back("removed:" + p.packageName.value_or("none"));
    });
    EXPECT_EQ(ext->contexts[0]->calls.back().first, "addEventListener");
    auto& c = *ext->contexts[0];
    c.sendStatus("extension:error", "boom");
    c.sendStatus("packagemanager:packageremoved", R"({"packageName": "com.x.y"})");
    // This broken notice, the one nested too deep and the unknown code must all end without an
    // event, so `seen` holds just two entries.
    c.sendStatus("packagemanager:packageremoved", "{garbage");
    rt::LogCapture logs;
    c.sendStatus("packagemanager:packageremoved",
                 "{\"packageName\": \"com.deep\", \"x\": " + std::string(100000, '[') + std::string(100000, ']') + "}");
    c.sendStatus("other", "x");
    rt::Runtime::instance().pollSources();
    EXPECT_EQ(seen, (std::vector<std::string>{"error:boom", "removed:com.x.y"}));
    EXPECT_EQ(logs.count("package-removed notice of the plug-in refused: nested deeper than 64 levels"), 1u);

    // From here on k must not be used; the next service() builds a new instance with a second
    // context.
    k.dispose();
    EXPECT_FALSE(KelvantorPlugin::exists());
    rt::Runtime::instance().pollSources();
    EXPECT_TRUE(ext->contexts[0]->disposed);
    KelvantorPlugin::service();
    EXPECT_EQ(ext->contexts.size(), 2u);
}

TEST_F(PromoRegistry, PluginThatCannotBeCreatedIsTriedAgain) {
    // A failed creation must not leave a singleton behind, or the call after the flag is cleared
    // would not try again.
    ext->failCreate = true;
    try {
        KelvantorPlugin::service();
        FAIL();
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "The native extension context could not be created");
    }
    ext->failCreate = false;
    EXPECT_NO_THROW(KelvantorPlugin::service());
}

TEST(PackageManagerEventCopy, KeepsTypeNameAndFlags) {
    // Both flags are set to true, so a copy that fell back to false would be noticed.
    crosspromo::PackageManagerEvent e("packagemanager:packageremoved", "p.q", true, true);
    auto c = e.clone();
    EXPECT_EQ(c.type, e.type);
    EXPECT_EQ(c.packageName, e.packageName);
    EXPECT_TRUE(c.bubbles && c.cancelable);
}

}  // namespace
