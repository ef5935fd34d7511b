/*
 * Checks the localization singleton: how it is guarded, which language it picks, and how texts
 * already on screen follow a change. The language comes from the stored choice, else from the
 * phone, else from a default, and the pick is written back to the store. Tests change the language
 * by writing a code into the store and calling loadCookiesOrUseOSlangOrSetDefault, after which the
 * registered fields are drawn again. init has to come before INS, and a reset before the next init
 * where a test starts more than once. Some tests use real stores or the real fonts.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>

#include "localization/LocKELVANTOR.h"
#include "localization/LocPlatform.h"
#include "runtime/Reset.h"
#include "runtime/Log.h"
#include "runtime/TextField.h"
#include "backend/sdl/Backend.h"
#include "backend/sdl/SdlText.h"
#include "platform/Device.h"
#include "platform/KeyValueStore.h"

namespace {

class LocKELVANTORTest : public ::testing::Test {
  protected:
    void SetUp() override {
        localization::LocKELVANTOR::reset();
        // Without a text engine the plain text tests do not depend on fonts; the tests that need
        // one set it themselves.
        rt::TextEngine::setCurrent(nullptr);
    }
    void TearDown() override { rt::resetAll(); }
    // Starts the singleton with a stored code and a phone language, each possibly empty. The store
    // is kept in the fixture, because writing to its value is how the tests change the choice
    // later.
    localization::LocKELVANTOR& start(const std::string& stored, const std::string& phone) {
        store = std::make_shared<localization::MemoryLocChoiceStore>(stored);
        localization::LocKELVANTOR::init(store, std::make_shared<localization::FixedPhoneLanguage>(phone));
        return localization::LocKELVANTOR::INS();
    }
    rt::LogCapture log;
    std::shared_ptr<localization::MemoryLocChoiceStore> store;
};

TEST_F(LocKELVANTORTest, GuardedSingleton) {
    // Two guards with different messages: INS refuses to work before init, and the constructor
    // refuses to be called directly even after it.
    try {
        localization::LocKELVANTOR::INS();
        FAIL() << "no error before init";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "Call init method first");
    }
    localization::LocKELVANTOR::init(std::make_shared<localization::MemoryLocChoiceStore>(), std::make_shared<localization::FixedPhoneLanguage>("en"));
    try {
        localization::LocKELVANTOR direct;
        FAIL() << "constructed outside INS";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "Instantiate with init() first");
    }
    EXPECT_TRUE(log.lines().empty());  // a refused construction starts nothing
    // init alone has written nothing; the singleton is built by this first INS, and the version
    // line appears once however often it is fetched.
    localization::LocKELVANTOR& ins = localization::LocKELVANTOR::INS();
    EXPECT_EQ(&ins, &localization::LocKELVANTOR::instance());
    EXPECT_EQ(ins.languages().size(), 27u);
    EXPECT_EQ(log.count("[LocalizationKel v1.73]"), 1u);
}

TEST_F(LocKELVANTORTest, ChoosesTheLanguage) {
    // The icon label tells apart the tables that share a stored code: en_us and en_uk are both
    // kept as EN, so storedAfter alone would not show which one was picked.
    struct Case {
        const char* stored;
        const char* phone;
        const char* iconLabel;
        const char* storedAfter;
    };
    const Case cases[] = {
        // Argentina's table would be stored as "AR", which reads back as Arabic: Spain's instead.
        {"", "es_AR", "es", "ES"},
        {"", "es_MX", "es_mx", "MX"},
        {"", "es-419", "es", "ES"},
        {"", "ar", "ar", "AR"},     // the later "AR" row is Arabic
        {"", "ar_SA.UTF-8", "ar", "AR"},
        {"", "ar_EG", "ar", "AR"},
        {"", "en", "en_uk", "EN"},  // the later "EN" row
        {"", "en-US", "en_us", "EN"},
        {"", "en_GB", "en_uk", "EN"},
        {"", "en_AU", "en_uk", "EN"},
        {"", "pt_BR", "br", "BR"},
        {"", "pt-PT", "pt", "PT"},
        {"", "pt", "pt", "PT"},
        {"", "zh-Hant-TW", "zh", "ZH"},
        {"", "no_NO", "nb", "NB"},  // Norwegian under each of its names
        {"", "nb_NO", "nb", "NB"},
        {"", "nn-NO", "nb", "NB"},
        // Languages without a table get the default, whatever their letters spell.
        {"", "fil", "en_us", "EN"},
        {"", "fil_PH", "en_us", "EN"},
        {"", "br_FR", "en_us", "EN"},   // Breton, not Brazil
        {"", "ms_MY", "ms", "MS"},
        {"", "C", "en_us", "EN"},
        {"EN", "en_US", "en_us", "EN"},  // of the tables that share the stored code, the phone's
        {"EN", "de_DE", "en_uk", "EN"},
        {"", "xx_YY", "en_us", "EN"},  // nothing matches: row 1
        {"", "", "en_us", "EN"},
        {"", "e", "en_us", "EN"},
        {"", "sv-SE", "sv", "SV"},
        {"", "Fr", "fr", "FR"},
        {"", "zh_CN.UTF-8", "zh", "ZH"},
        {"FR", "de_DE", "fr", "FR"},  // the stored choice wins over the phone
        {"NB", "hi", "nb", "NB"},
        {"QQ", "de", "en_us", "EN"},  // a stored code that no row has
    };
    for (const auto& c : cases) {
        // The singleton would keep the language of the case before. start also brings a new store,
        // so its counts begin at 0.
        localization::LocKELVANTOR::reset();
        localization::LocKELVANTOR& loc = start(c.stored, c.phone);
        // Stops the test before a null language is read in the next line.
        ASSERT_NE(loc.langNow(), nullptr);
        EXPECT_EQ(loc.langNow()->iconLabel, c.iconLabel) << c.stored << " / " << c.phone;
        EXPECT_EQ(store->value, c.storedAfter) << c.stored << " / " << c.phone;
        // The pick is written and flushed once, also when the store held that same code already.
        EXPECT_EQ(store->writes, 1);
        EXPECT_EQ(store->flushes, 1);
    }
}

TEST_F(LocKELVANTORTest, EveryCodeShowsItsOwnTable) {
    // Keyed by the stored code, so EN and AR appear once although two rows share each. The Arabic
    // text ends in a space that belongs to it.
    const std::map<std::string, std::string> moreGames = {
        {"EN", "more games"},         {"RU", "больше игр"},   {"FR", "plus de jeux"},
        {"AR", "المزيد من الألعاب "}, {"MX", "más juegos"},   {"BR", "mais jogos"},
        {"PT", "mais jogos"},         {"NL", "Meer spellen"}, {"ZH", "更多游戏"},
        {"DE", "mehr Spiele"},        {"ES", "más juegos"},   {"IT", "altri giochi"},
        {"JA", "もっとゲーム"},       {"PL", "więcej gier"},  {"SV", "fler spel"},
        {"TR", "daha fazla oyun"},    {"KO", "더 많은 게임"}, {"MS", "lebih banyak permainan"},
        {"TH", "เกมเพิ่มเติม"},          {"DA", "flere spil"},   {"FI", "lisää pelejä"},
        {"HU", "még több játék"},     {"NB", "flere spill"},  {"HI", "और अधिक गेम्स"},
        {"CS", "více her"},
    };
    localization::LocKELVANTOR& loc = start("", "en");
    EXPECT_EQ(loc.langNow()->iconLabel, "en_uk");
    for (const auto& [code, text] : moreGames) {
        // Stands for a choice made earlier: the code goes into the store and the language is
        // chosen again on the same singleton, without a new init.
        store->value = code;
        loc.loadCookiesOrUseOSlangOrSetDefault();
        EXPECT_EQ(loc.langNow()->shortCode, code);
        EXPECT_EQ(loc.getTxt(localization::LocKELVANTOR::IDS_TR_MORE_GAMES), text) << code;
    }
    store->value = "MS";
    loc.loadCookiesOrUseOSlangOrSetDefault();
    EXPECT_EQ(loc.getTxt(localization::LocKELVANTOR::IDS_TR_NEW), "Baru");
    // Covers all the codes above: a text missing from its table would have left this line even if
    // the reserve had filled in.
    EXPECT_FALSE(log.contains("[!!!LOCALISATION ERROR!!!]"));
}

TEST_F(LocKELVANTORTest, CapitalsFollowTheTablesLanguage) {
    localization::LocKELVANTOR& loc = start("TR", "en");
    auto badge = std::make_shared<rt::TextField>();
    badge->setBoxSize(300, 60);
    badge->defaultTextFormat = rt::TextFormat("_sans", 30, 0);
    loc.locText(badge, localization::LocKELVANTOR::IDS_TR_NEW, 1, true, localization::LocKELVANTOR::CASE_UP);
    // Turkish keeps the dot on the capital, so "yeni" becomes "YENİ"; the general rule would give
    // "YENI".
    EXPECT_EQ(badge->text(), "YENİ");
    // The same field after a change of language takes the new language's capitals.
    store->value = "NL";
    loc.loadCookiesOrUseOSlangOrSetDefault();
    EXPECT_EQ(badge->text(), "NIEUW");
}

TEST_F(LocKELVANTORTest, PanelTextsRedrawnOnChangeAndMissingKeysMarked) {
    localization::LocKELVANTOR& loc = start("", "de_AT");
    auto title = std::make_shared<rt::TextField>();
    title->setBoxSize(560, 70);
    title->defaultTextFormat = rt::TextFormat("_sans", 44, 0xFFFFFF);
    // locText sets the text and also remembers the field with its key and case, so the later
    // change reaches it without another call.
    loc.locText(title, localization::LocKELVANTOR::IDS_TR_MORE_GAMES, 1, true, localization::LocKELVANTOR::CASE_UP);
    EXPECT_EQ(title->text(), "MEHR SPIELE");

    int changes = 0;
    // Set after the start, so the first pick is not counted and the reload below gives exactly 1.
    loc.changeLangEvent = [&] { ++changes; };
    store->value = "RU";
    loc.loadCookiesOrUseOSlangOrSetDefault();
    EXPECT_EQ(title->text(), "БОЛЬШЕ ИГР");
    EXPECT_EQ(changes, 1);

    // Absent everywhere: logged by the table and by the American English reserve, then marked.
    log.clear();
    auto badge = std::make_shared<rt::TextField>();
    badge->setBoxSize(400, 40);
    loc.locText(badge, "IDS_TR_ABSENT", 1, true, localization::LocKELVANTOR::CASE_UP);
    EXPECT_EQ(badge->text(), "!!!IDS_TR_ABSENT!!!");
    // Two lines for one lookup: the Russian table is asked first, then the reserve.
    EXPECT_EQ(log.count("[!!!LOCALISATION ERROR!!!] ::getTxt text is absent: IDS_TR_ABSENT"), 2u);
}

struct TempDir {
    TempDir() {
        // The random name keeps runs apart, so one test never reads what another has stored.
        std::random_device rd;
        path = std::filesystem::temp_directory_path() /
               ("loc-test-" + std::to_string(rd()) + std::to_string(rd()));
        std::filesystem::create_directories(path);
    }
    ~TempDir() {
        // The error code keeps remove_all from throwing, which would end the program if it
        // happened in a destructor.
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::filesystem::path path;
};

TEST_F(LocKELVANTORTest, ChoiceSurvivesInThePlatformStore) {
    // Declared before any stores, so the directory is removed after they have closed.
    TempDir dir;
    rt::Device device;
    {
        rt::Stores stores(dir.path);
        device.languageCode = "fr_FR.UTF-8";
        localization::LocKELVANTOR::init(localization::StoreLocChoice::open(stores), std::make_shared<localization::DevicePhoneLanguage>(device));
        EXPECT_EQ(localization::LocKELVANTOR::INS().langNow()->iconLabel, "fr");
        // Flushed at the change: on disk before the stores close.
        rt::Stores other(dir.path);
        auto entry = other.open("localization").get("loc");
        ASSERT_TRUE(entry.has_value());
        // An entry is either a value or a map. std::get throws on the other kind, so this also
        // checks that the code was stored as a value.
        EXPECT_EQ(std::get<rt::Value>(*entry).toText(), "FR");
        // The singleton uses a choice opened on these stores, so it is taken down before the block
        // ends and closes them.
        localization::LocKELVANTOR::reset();
    }
    {
        // The next start, the phone now German: the services stay French.
        rt::Stores stores(dir.path);
        device.languageCode = "de_DE";
        localization::LocKELVANTOR::init(localization::StoreLocChoice::open(stores), std::make_shared<localization::DevicePhoneLanguage>(device));
        EXPECT_EQ(localization::LocKELVANTOR::INS().langNow()->iconLabel, "fr");
        localization::LocKELVANTOR::reset();
    }
    {
        // Something that is no text in the entry reads as nothing stored.
        rt::Stores stores(dir.path);
        // A map where the code should be. The phone's Italian must win, which shows that the entry
        // was passed over and not turned into some text.
        rt::ValueMap map{{"x", rt::Value(1)}};
        stores.open("localization").set("loc", map);
        device.languageCode = "it";
        localization::LocKELVANTOR::init(localization::StoreLocChoice::open(stores), std::make_shared<localization::DevicePhoneLanguage>(device));
        EXPECT_EQ(localization::LocKELVANTOR::INS().langNow()->iconLabel, "it");
        localization::LocKELVANTOR::reset();
    }
}

// The panel's three texts in every language, shaped with the bundled fonts: each fits its field
// on one line.
TEST_F(LocKELVANTORTest, PanelTextsFitWithTheRealFonts) {
    const std::string fonts = std::string(CUPCAKE_SOURCE_DIR) + "/assets/fonts";
    if (!std::filesystem::exists(fonts + "/NotoSans-Bold.ttf")) GTEST_SKIP() << "no bundled fonts";
    // The set-up has cleared the engine; measuring needs the one with the fonts.
    rt::TextEngine::setCurrent(rt::sdl::makeTextEngine(fonts));

    localization::LocKELVANTOR& loc = start("", "en");
    struct Field {
        const char* key;
        double w, h, size;
    };
    // Width, height and starting size of the three fields. The size is an upper limit, since a
    // long text is shrunk to its field.
    const Field fields[] = {{localization::LocKELVANTOR::IDS_TR_MORE_GAMES, 560, 70, 44},
                            {localization::LocKELVANTOR::IDS_TR_INSTALL, 190, 44, 26},
                            {localization::LocKELVANTOR::IDS_TR_NEW, 110, 34, 20}};
    std::vector<rt::TextFieldPtr> made;
    // The fields are registered once. Each reload below draws them again, so a size shrunk for one
    // language must not spoil the next.
    for (const auto& f : fields) {
        auto tf = std::make_shared<rt::TextField>();
        tf->setBoxSize(f.w, f.h);
        tf->defaultTextFormat = rt::TextFormat("_sans", f.size, 0xFFFFFF);
        loc.locText(tf, f.key, 1, true, localization::LocKELVANTOR::CASE_UP);
        made.push_back(tf);
    }
    for (const auto& lang : loc.languages()) {
        store->value = lang.shortCode;
        loc.loadCookiesOrUseOSlangOrSetDefault();
        for (size_t i = 0; i < made.size(); ++i) {
            const auto& tf = made[i];
            EXPECT_EQ(tf->numLines(), 1)
                << lang.shortCode << " " << fields[i].key << " '" << tf->text() << "'";
            // Leaves at least 4 units free: in the 190 wide field the text may measure 186 at
            // most.
            EXPECT_LE(tf->textWidth() + 5, fields[i].w + 1)  // the additive may only shrink it further
                << lang.shortCode << " " << fields[i].key;
            // An empty or unshaped text would fit any field, so the width must be more than
            // nothing.
            EXPECT_GT(tf->textWidth(), 0) << lang.shortCode << " " << fields[i].key;
            // Fitting by shrinking has a floor of 5. A format without a size counts as 0 and
            // fails.
            EXPECT_GE(tf->getTextFormat().size.value_or(0), 5) << lang.shortCode << " " << fields[i].key;
        }
    }
}

}  // namespace

namespace {

// Every change of language reaches the text engine, so the Japanese table's kanji are shaped as
// Japanese and the Chinese table's as Chinese, also where a text has no kana to tell.
TEST_F(LocKELVANTORTest, TheLanguageReachesTheTextEngine) {
    const std::string fonts = std::string(CUPCAKE_SOURCE_DIR) + "/assets/fonts";
    if (!std::filesystem::exists(fonts + "/NotoSans-Bold.ttf")) GTEST_SKIP() << "no bundled fonts";
    auto engine = std::make_shared<rt::sdl::SdlTextEngine>(fonts);
    // Made current before the start, so the engine is there when the first language is chosen.
    rt::TextEngine::setCurrent(engine);

    localization::LocKELVANTOR& loc = start("JA", "en");
    EXPECT_EQ(rt::TextEngine::currentLanguage(), "ja");
    EXPECT_EQ(engine->language(), "ja");
    auto badge = std::make_shared<rt::TextField>();
    badge->setBoxSize(200, 60);
    badge->defaultTextFormat = rt::TextFormat("_sans", 30, 0);
    loc.locText(badge, localization::LocKELVANTOR::IDS_TR_NEW, 1);
    // Stops here if the badge is not in Japanese, since the glyph check below would then say
    // nothing about the language.
    ASSERT_EQ(badge->text(), "新作");
    // 新 alone: what the language says, not the Chinese default.
    EXPECT_EQ(engine->glyphs(U"新", 30, true).at(0).glyph, 3062u);

    struct Case {
        const char* code;
        const char* tag;
    };
    // The tag is finer than the stored code: EN gives en-GB because the phone says en, which picks
    // the British row.
    for (const Case c : {Case{"KO", "ko"}, Case{"ZH", "zh-Hans"}, Case{"BR", "pt-BR"}, Case{"EN", "en-GB"},
                         Case{"AR", "ar"}, Case{"MX", "es-MX"}, Case{"TR", "tr"}}) {
        store->value = c.code;
        loc.loadCookiesOrUseOSlangOrSetDefault();
        EXPECT_EQ(engine->language(), c.tag) << c.code;
    }
    // The loop has ended on Turkish. Chinese is chosen again for the glyph check and for the
    // engine made after it.
    store->value = "ZH";
    loc.loadCookiesOrUseOSlangOrSetDefault();
    EXPECT_EQ(engine->glyphs(U"新", 30, true).at(0).glyph, 3063u);

    // An engine made current later starts in the chosen language.
    auto later = std::make_shared<rt::sdl::SdlTextEngine>(fonts);
    // No language is chosen after this call, so the new engine can only have taken it over on
    // being made current.
    rt::TextEngine::setCurrent(later);
    EXPECT_EQ(later->language(), "zh-Hans");
}

}  // namespace
