#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "localization/LocalizationKel.h"
#include "localization/TextCase.h"
#include "runtime/ClipLibrary.h"
#include "runtime/Log.h"
#include "runtime/TextField.h"

// Widths here come from the fixed engine: a character is 0.6 x size wide, a line 1.15 x size high.

namespace {

const std::string BOM = "\xEF\xBB\xBF";

std::string table(const std::vector<std::pair<std::string, std::string>>& entries) {
    std::string s = BOM;
    for (const auto& [k, v] : entries) s += k + "=" + v + "\r\n";
    return s + "// end of document DO NOT REMOVE THAT LINE";
}

struct TestKel : localization::LocalizationKel {
    TestKel(std::shared_ptr<localization::MemoryLocChoiceStore> store, const std::string& phone)
        : localization::LocalizationKel(store, std::make_shared<localization::FixedPhoneLanguage>(phone)) {
        for (const char* code : {"EN", "FR", "SV", "PL", "DE"}) {
            const std::string second = std::string(code) == "DE" ? "zweiter Text" : "second text";
            addLanguage(table({{"IDS_TR_A", "plus de jeux"}, {"IDS_TR_B", second}}), code, code, code);
        }
    }
};

rt::TextFieldPtr makeField(double w, double h, double size) {
    auto f = std::make_shared<rt::TextField>();
    f->setBoxSize(w, h);
    f->defaultTextFormat = rt::TextFormat("_sans", size, 0x000000);
    return f;
}

double sizeOf(const rt::TextField& f) {
    return f.getTextFormat().size.value_or(-1);
}

class LocalizationKelTest : public ::testing::Test {
  protected:
    void SetUp() override { rt::TextEngine::setCurrent(nullptr); }
    // A layer with its language chosen through the stored code.
    std::unique_ptr<TestKel> kel(const std::string& stored = "EN") {
        store = std::make_shared<localization::MemoryLocChoiceStore>(stored);
        auto k = std::make_unique<TestKel>(store, "en");
        k->loadCookiesOrUseOSlangOrSetDefault();
        return k;
    }
    rt::LogCapture log;
    std::shared_ptr<localization::MemoryLocChoiceStore> store;
};

TEST(TextCase, Modes) {
    struct Case {
        const char* mode;
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"caseUp", "więcej gier", "WIĘCEJ GIER"},
        {"caseUp", "больше игр", "БОЛЬШЕ ИГР"},
        {"caseUp", "még több játék čeština ÿ", "MÉG TÖBB JÁTÉK ČEŠTINA Ÿ"},
        // The same on every device: no Turkish dotted capital I, and sharp s has no one-letter capital.
        {"caseUp", "türkçe istanbul ß", "TÜRKÇE ISTANBUL ß"},
        {"caseUp", "更多游戏 เกมเพิ่มเติม", "更多游戏 เกมเพิ่มเติม"},
        {"caseLow", "Meer SPELLEN ÆØÅ Ж", "meer spellen æøå ж"},
        {"caseUpFirstAll", "more  games", "More  Games"},
        {"caseUpFirstAll", "  leading spaces", "  Leading Spaces"},
        {"caseUpFirstAll", "a\nb c", "A\nb C"},  // only the space separates words
        {"caseUpFirstAll", "éclair au chocolat", "Éclair Au Chocolat"},
        {"caseUpFirst", "  more games", "  More games"},
        {"caseUpFirst", "more GAMES", "More GAMES"},
        {"caseUpFirst", "   ", "   "},
        {"caseNo", "mOrE", "mOrE"},
        {"somethingElse", "mOrE", "mOrE"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(localization::applyCaseMode(c.in, c.mode), c.out) << c.mode << " '" << c.in << "'";
}

// The case modes with a language's own mapping; any other language keeps the common one.
TEST(TextCase, FollowTheLanguage) {
    struct Case {
        const char* language;
        const char* mode;
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"tr", "caseUp", "yeni", "YENİ"},
        {"tr", "caseUp", "daha fazla oyun ılık", "DAHA FAZLA OYUN ILIK"},
        {"tr", "caseLow", "İSTANBUL ILIK", "istanbul ılık"},
        {"tr", "caseUpFirstAll", "iyi ıslak", "İyi Islak"},
        {"az-Latn-AZ", "caseUp", "ilk", "İLK"},
        {"de", "caseUp", "Spaß mehr", "SPASS MEHR"},
        {"de-AT", "caseUpFirst", "ßx", "SSx"},
        {"nl", "caseUpFirstAll", "ijsje en ijzer", "IJsje En IJzer"},
        {"nl", "caseUpFirst", "  ijs", "  IJs"},
        {"nl", "caseUp", "ijs", "IJS"},
        {"en", "caseUp", "yeni ß", "YENI ß"},
        {"", "caseUpFirstAll", "ijs iyi", "Ijs Iyi"},
        {"ru", "caseUp", "установить", "УСТАНОВИТЬ"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(localization::applyCaseMode(c.in, c.mode, c.language), c.out) << c.language << " " << c.mode << " '" << c.in << "'";
}

TEST_F(LocalizationKelTest, ConstructionLogsVersion) {
    auto k = kel();
    EXPECT_EQ(log.lines().front(), "[LocalizationKel v1.73]");
}

TEST_F(LocalizationKelTest, NothingIsWrittenBeforeALanguageIsChosen) {
    auto s = std::make_shared<localization::MemoryLocChoiceStore>();
    TestKel k(s, "en");
    auto f = makeField(300, 40, 20);
    f->setText("untouched");
    k.locText(f, "IDS_TR_A");
    k.writeInArea(f, "other");
    EXPECT_EQ(f->text(), "untouched");
    EXPECT_EQ(k.redrawListSize(), 0u);
    EXPECT_EQ(s->writes, 0);
}

TEST_F(LocalizationKelTest, LanguageSizeAdditiveAfterFitting) {
    // "plus de jeux" at 20 is 144 wide: it fits the box at the field's own size.
    struct Case {
        const char* code;
        double size;
    };
    for (const Case c : {Case{"EN", 20}, Case{"DE", 20}, Case{"FR", 19}, Case{"SV", 18}, Case{"PL", 19}}) {
        auto k = kel(c.code);
        auto area = makeField(300, 40, 20);
        k->writeInArea(area, "plus de jeux");
        EXPECT_EQ(sizeOf(*area), c.size) << c.code;
        EXPECT_EQ(area->text(), "plus de jeux");
        EXPECT_TRUE(area->getTextFormat().bold.value_or(false));

        // locText starts one size above the field's own.
        auto byKey = makeField(300, 40, 20);
        k->locText(byKey, "IDS_TR_A", 1);
        EXPECT_EQ(sizeOf(*byKey), c.size + 1) << c.code;
    }
}

TEST_F(LocalizationKelTest, LongWordShrinksWhateverTheLineLimit) {
    // "Installera" is 10 characters: 6 x size wide; a 60 box holds it up to size 9.
    for (int maxLines : {1, 3, 999}) {
        auto k = kel();
        auto f = makeField(60, 200, 20);
        k->writeInArea(f, "Installera", maxLines);
        EXPECT_EQ(f->text(), "Installera") << maxLines;
        EXPECT_EQ(sizeOf(*f), 9) << maxLines;
        EXPECT_LE(f->textWidth() + 5, 60);
    }
}

TEST_F(LocalizationKelTest, WrapsAtSpacesWithinTheLineLimit) {
    struct Case {
        const char* text;
        int maxLines;
        const char* fitted;
        double size;
    };
    const Case cases[] = {
        // 9 characters need 108 at 20; a 100 box holds one line up to size 17.
        {"aaaa bbbb", 1, "aaaa bbbb", 17},
        // The break falls on the last character: two lines at the field's own size.
        {"aaaa bbbb", 2, "aaaa\rbbbb", 20},
        // 96 wide at 20, and the 5 of margin make 101: one size down.
        {"aa bb cc dd ee ff", 3, "aa bb cc\rdd ee ff", 19},
        {"aa bb cc dd ee ff", 2, "aa bb cc\rdd ee ff", 19},
        {"aa bb cc dd ee ff", 1, "aa bb cc dd ee ff", 9},
        // Three lines at 19; two only once the longer line fits.
        {"aa bb cc dd ee ff gg hh", 3, "aa bb cc\rdd ee ff\rgg hh", 19},
        {"aa bb cc dd ee ff gg hh", 2, "aa bb cc dd\ree ff gg hh", 14},
    };
    for (const auto& c : cases) {
        auto k = kel();
        auto f = makeField(100, 100, 20);
        k->writeInArea(f, c.text, c.maxLines);
        EXPECT_EQ(f->text(), c.fitted) << c.text << " / " << c.maxLines;
        EXPECT_EQ(sizeOf(*f), c.size) << c.text << " / " << c.maxLines;
        EXPECT_LE(f->numLines(), c.maxLines);
        EXPECT_LE(f->textWidth() + 5, 100);
    }
}

TEST_F(LocalizationKelTest, TextThatNeverFitsStopsAtTheLastSizeWithItsOwnText) {
    {
        // A box too low for any size: the text stays whole, at the smallest size.
        auto k = kel("SV");
        auto f = makeField(300, 3, 20);
        k->writeInArea(f, "more games");
        EXPECT_EQ(f->text(), "more games");
        EXPECT_EQ(sizeOf(*f), 1);
    }
    {
        // A huge start size: a hundred steps down, then the additive.
        auto k = kel("FR");
        auto f = makeField(50, 50, 20);
        k->writeInArea(f, "more games", 1, 400);
        EXPECT_EQ(f->text(), "more games");
        EXPECT_EQ(sizeOf(*f), 401 - 100 - 1);
    }
}

TEST_F(LocalizationKelTest, DistortedDisplayMeasuresWidthsWider) {
    // "abcdefgh" is 4.8 x size wide: 19 fits a 100 box, 17 when widths count 10 % more.
    struct Case {
        double fieldScaleX, parentScaleX, parentScaleY;
        double factor, size;
    };
    const Case cases[] = {
        {1, 1, 1, 1, 19},     {0.75, 1, 1, 1.1, 17}, {0.8, 1, 1, 1.1, 17},
        {0.7, 1, 1, 1, 19},   {0.76, 1, 1, 1, 19},   {1, 0.75, 1, 1.1, 17},
        {1, 1.5, 2, 1.1, 17}, {1.25, 1, 1, 1, 19},   {0.7549, 1, 1, 1.1, 17},
    };
    for (const auto& c : cases) {
        auto k = kel();
        auto parent = std::make_shared<rt::Sprite>();
        parent->scaleX = c.parentScaleX, parent->scaleY = c.parentScaleY;
        auto f = makeField(100, 100, 20);
        f->scaleX = c.fieldScaleX;
        parent->addChild(f);
        k->writeInArea(f, "abcdefgh");
        EXPECT_EQ(k->distortionFactor(), c.factor) << c.fieldScaleX << " " << c.parentScaleX;
        EXPECT_EQ(sizeOf(*f), c.size) << c.fieldScaleX << " " << c.parentScaleX;
    }
}

// The game's 1280 x 768 design is stretched to the whole screen: on a 4:3 screen a field drawn
// upright is squeezed to 0.8 of its width on screen, and the fitting must see that.
TEST_F(LocalizationKelTest, WidthCorrectionCountsTheStageStretch) {
    struct Case {
        double screenW, screenH;
        std::string scaleMode;
        double factor, size;
    };
    const Case cases[] = {
        {1024, 768, "exactFit", 1.1, 17},   // 4:3
        {2048, 1536, "exactFit", 1.1, 17},  // 4:3, twice the pixels
        {960, 768, "exactFit", 1.1, 17},    // 0.75
        {1280, 768, "exactFit", 1, 19},     // the design screen
        {2560, 1536, "exactFit", 1, 19},
        {0, 0, "exactFit", 1, 19},           // not shown anywhere yet
        {1024, 768, "showAll", 1, 19},      // proportions kept
        {1024, 768, "noScale", 1, 19},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.screenW) + "x" + std::to_string(c.screenH) + " " + c.scaleMode);
        auto k = kel();
        auto stage = std::make_shared<rt::Stage>();
        stage->screenWidth = c.screenW, stage->screenHeight = c.screenH, stage->scaleMode = c.scaleMode;
        auto f = makeField(100, 100, 20);
        stage->addChild(f);
        k->writeInArea(f, "abcdefgh");
        EXPECT_EQ(k->distortionFactor(), c.factor);
        EXPECT_EQ(sizeOf(*f), c.size);
    }
    // The stretch and the field's own squeeze together: 0.8 x 1.25 is undistorted on screen.
    auto k = kel();
    auto stage = std::make_shared<rt::Stage>();
    stage->screenWidth = 1024, stage->screenHeight = 768;
    auto f = makeField(100, 100, 20);
    f->scaleX = 1.25;
    stage->addChild(f);
    k->writeInArea(f, "abcdefgh");
    EXPECT_EQ(k->distortionFactor(), 1);
}

TEST_F(LocalizationKelTest, RecentresOnTheFirstMiddleAndKeepsTheFirstParameters) {
    auto k = kel();
    auto f = makeField(300, 40, 20);
    f->y = 100;  // middle 120
    k->writeInArea(f, "GAME ONE", 1, 15);
    EXPECT_EQ(sizeOf(*f), 15);
    EXPECT_DOUBLE_EQ(f->y, -2 + 120 - 15 * 1.15 / 2);

    // The banner's next game: the first start size, middle and line limit stay.
    k->writeInArea(f, "A MUCH LONGER NAME OF A GAME", 3, 30, false);
    EXPECT_EQ(sizeOf(*f), 15);
    EXPECT_EQ(f->numLines(), 1);
    EXPECT_DOUBLE_EQ(f->y, -2 + 120 - 15 * 1.15 / 2);
    EXPECT_EQ(k->redrawListAreasSize(), 1u);

    // Without re-centring the field stays where it is.
    auto still = makeField(300, 40, 20);
    still->y = 100;
    k->writeInArea(still, "GAME", 1, 15, false);
    EXPECT_EQ(still->y, 100);

    // The re-centring counts the field's squeeze on screen.
    auto squeezed = makeField(300, 40, 20);
    squeezed->y = 100;
    squeezed->scaleY = 2;  // middle 140, ratio 0.5
    k->writeInArea(squeezed, "GAME", 1, 15);
    EXPECT_DOUBLE_EQ(squeezed->y, -2 + 140 - 15 * 1.15 * 0.5 / 2);
}

TEST_F(LocalizationKelTest, LocTextKeepsItsFirstKeyAndMiddle) {
    auto k = kel();
    auto f = makeField(300, 40, 20);
    f->y = 100.5;  // middle cut to 120
    k->locText(f, "IDS_TR_A", 1, true, localization::LocalizationKel::CASE_UP);
    EXPECT_EQ(f->text(), "PLUS DE JEUX");
    EXPECT_EQ(sizeOf(*f), 21);
    EXPECT_DOUBLE_EQ(f->y, -2 + 120 - 21 * 1.15 / 2);

    k->locText(f, "IDS_TR_B", 3, true, localization::LocalizationKel::CASE_LOW);
    EXPECT_EQ(f->text(), "PLUS DE JEUX");
    EXPECT_EQ(sizeOf(*f), 21);
    EXPECT_DOUBLE_EQ(f->y, -2 + 120 - 21 * 1.15 / 2);
    EXPECT_EQ(k->redrawListSize(), 1u);
    EXPECT_EQ(k->redrawListAreasSize(), 0u);  // fitted for a key, not registered as an area

    auto other = makeField(300, 40, 20);
    k->lcTxt(other, "IDS_TR_B", 1, localization::LocalizationKel::CASE_UP_FIRST_ALL);
    EXPECT_EQ(other->text(), "Second Text");

    // Not remembered and nothing stored: centred on the field's own middle, where it stands, not
    // moved up to its parent's top.
    auto once = makeField(300, 40, 20);
    once->y = 300;  // middle 320
    k->locText(once, "IDS_TR_A", 1, false);
    EXPECT_DOUBLE_EQ(once->y, -2 + 320 - 21 * 1.15 / 2);
}

TEST_F(LocalizationKelTest, MissingKeyShowsMarkedKey) {
    auto k = kel();
    auto f = makeField(600, 40, 20);
    k->locText(f, "IDS_TR_NONE", 1, true, localization::LocalizationKel::CASE_UP);
    EXPECT_EQ(f->text(), "!!!IDS_TR_NONE!!!");
    EXPECT_TRUE(log.contains("[!!!LOCALISATION ERROR!!!] ::getTxt text is absent: IDS_TR_NONE"));
}

TEST_F(LocalizationKelTest, ChangeOfLanguageRedrawsRegisteredFields) {
    auto k = kel("EN");
    int changes = 0;
    k->changeLangEvent = [&] { ++changes; };

    auto byKey = makeField(300, 40, 20);
    byKey->y = 50;
    k->locText(byKey, "IDS_TR_B", 1, true, localization::LocalizationKel::CASE_UP);
    auto area = makeField(300, 40, 20);
    k->writeInArea(area, "A GAME NAME");
    auto removed = makeField(300, 40, 20);
    k->writeInArea(removed, "REMOVED");
    k->removeTextFieldFromRedrawList(removed);
    {
        auto gone = makeField(300, 40, 20);
        k->locText(gone, "IDS_TR_A");
        k->writeInArea(gone, "GONE");
    }
    EXPECT_EQ(k->redrawListSize(), 2u);
    EXPECT_EQ(k->redrawListAreasSize(), 2u);
    const double yAfterFirstFill = byKey->y;
    removed->setText("changed by hand");

    store->value = "DE";
    k->loadCookiesOrUseOSlangOrSetDefault();
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(byKey->text(), "ZWEITER TEXT");
    EXPECT_EQ(byKey->y, yAfterFirstFill);
    EXPECT_EQ(area->text(), "A GAME NAME");
    EXPECT_EQ(sizeOf(*area), 20);
    EXPECT_EQ(removed->text(), "changed by hand");
    EXPECT_EQ(k->redrawListSize(), 1u);
    EXPECT_EQ(k->redrawListAreasSize(), 1u);

    // Swedish: the same fields two sizes smaller, from their first start sizes.
    store->value = "SV";
    k->loadCookiesOrUseOSlangOrSetDefault();
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(byKey->text(), "SECOND TEXT");
    EXPECT_EQ(sizeOf(*byKey), 19);
    EXPECT_EQ(sizeOf(*area), 18);
    store->value = "EN";
    k->loadCookiesOrUseOSlangOrSetDefault();
    EXPECT_EQ(sizeOf(*byKey), 21);
    EXPECT_EQ(sizeOf(*area), 20);
    EXPECT_EQ(store->flushes, store->writes);
}

TEST_F(LocalizationKelTest, ClipActsAsButton) {
    auto k = kel();
    auto timeline = std::make_shared<rt::Timeline>();
    timeline->totalFrames = 2;
    auto clip = std::make_shared<rt::MovieClip>();
    clip->attachTimeline(timeline);
    clip->addChild(std::make_shared<rt::Sprite>());
    k->mcToBtn(clip);
    k->mcToBtn(clip);  // treated once: one pair of listeners
    EXPECT_TRUE(clip->buttonMode);
    EXPECT_FALSE(clip->mouseChildren);
    EXPECT_FALSE(clip->isPlaying());

    int overs = 0;
    clip->addEventListener(rt::MouseEvent::MOUSE_OVER, [&](rt::Event&) { overs += 1; });
    rt::MouseEvent over(rt::MouseEvent::MOUSE_OVER, 0, 0);
    clip->dispatchEvent(over);
    EXPECT_EQ(clip->currentFrame(), 2);
    EXPECT_EQ(overs, 1);
    rt::MouseEvent out(rt::MouseEvent::MOUSE_OUT, 0, 0);
    clip->dispatchEvent(out);
    EXPECT_EQ(clip->currentFrame(), 1);
}

}  // namespace
