/*
 * Fits texts with the real font engine for row after row of the language list and renders the
 * result once, after the loop. For each row the in-memory store receives a language code, the
 * layer reads it back and switches language, and locText then fills that row's fields on one
 * common stage. The text engine and the localisation instance are reached through static calls, so
 * both are set up before any field is made and put back by the last two statements.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "localization/LocKELVANTOR.h"
#include "runtime/Display.h"
#include "runtime/Log.h"
#include "runtime/TextField.h"
#include "backend/sdl/Backend.h"
#include "support/ShotDir.h"

namespace {

// The three service texts in all 27 languages, each fitted to one line of its field, drawn with
// the bundled fonts into loc27.png in the temp folder: one row per language, to be looked at.
TEST(LocScreenshot, AllLanguagesOnOneLine) {
    const std::string assets = std::string(CUPCAKE_SOURCE_DIR) + "/assets";
    // Checked before any shared state is touched, so a skipped run has nothing to put back.
    if (!std::filesystem::exists(assets + "/fonts/NotoSans-Bold.ttf")) GTEST_SKIP() << "no bundled fonts";
    rt::LogCapture quiet;
    rt::TextEngine::setCurrent(rt::sdl::makeTextEngine(assets + "/fonts"));
    localization::LocKELVANTOR::reset();
    // Kept in a variable because the loop changes its value to switch language.
    auto store = std::make_shared<localization::MemoryLocChoiceStore>();
    localization::LocKELVANTOR::init(store, std::make_shared<localization::FixedPhoneLanguage>("en"));
    localization::LocKELVANTOR& loc = localization::LocKELVANTOR::INS();

    auto stagePtr = std::make_shared<rt::Stage>();
    rt::Stage& stage = *stagePtr;
    auto back = std::make_shared<rt::Sprite>();
    back->graphics.beginFill(0xFFF8F0);
    back->graphics.drawRect(0, 0, 1280, 768);
    stage.addChild(back);

    struct Column {
        const char* key;
        double x, w;
    };
    const Column columns[] = {{localization::LocKELVANTOR::IDS_TR_MORE_GAMES, 250, 470},
                              {localization::LocKELVANTOR::IDS_TR_INSTALL, 740, 300},
                              {localization::LocKELVANTOR::IDS_TR_NEW, 1060, 210}};
    // The last of 27 rows spans 734 to 761, inside the stage height of 768; a 28th would start at
    // 762 and run past it.
    constexpr double ROW_H = 28, FIELD_H = 27;
    const auto& langs = loc.languages();
    ASSERT_EQ(langs.size(), 27u);
    for (size_t row = 0; row < langs.size(); ++row) {
        const double y = 6 + ROW_H * static_cast<double>(row);
        if (row % 2 == 0) {
            auto stripe = std::make_shared<rt::Shape>();
            stripe->graphics.beginFill(0xF0E0D0);
            stripe->graphics.drawRect(0, y - 1, 1280, ROW_H);
            stage.addChild(stripe);
        }
        auto label = std::make_shared<rt::TextField>();
        label->setBoxSize(235, FIELD_H);
        label->x = 8, label->y = y;
        label->defaultTextFormat = rt::TextFormat("_sans", 15, 0x5B3A29);
        label->setText(std::to_string(row + 1) + "  " + langs[row].iconLabel + "  " + langs[row].longName);
        stage.addChild(label);

        // Rows 1 and 5 are never chosen by code ("EN" and "AR" find rows 2 and 19); they show
        // the row that their code selects.
        store->value = langs[row].shortCode;
        loc.loadCookiesOrUseOSlangOrSetDefault();
        for (const auto& c : columns) {
            auto f = std::make_shared<rt::TextField>();
            f->setBoxSize(c.w, FIELD_H);
            f->x = c.x, f->y = y;
            f->defaultTextFormat = rt::TextFormat("_sans", 24, 0x2A1A10);
            stage.addChild(f);
            // Not remembered: each row keeps its own language through the later changes.
            loc.locText(f, c.key, 1, false, localization::LocKELVANTOR::CASE_UP, false);
            EXPECT_EQ(f->numLines(), 1) << langs[row].shortCode << " " << c.key;
            // 5 is the margin beside the text and 1 a tolerance: in the 470 column a text 466 wide
            // still passes.
            EXPECT_LE(f->textWidth() + 5, c.w + 1) << langs[row].shortCode << " " << c.key;
        }
    }

    const std::string file = (testsupport::shotDir("localization").value_or(std::filesystem::temp_directory_path()) /
                              "loc27.png")
                                 .string();
    // Without this the size check below could pass on a picture left by an earlier run.
    std::filesystem::remove(file);
    // Twice 1280 x 768 in both directions, so the proportions stay.
    ASSERT_TRUE(rt::sdl::renderStageToPng(stage, assets + "/art", file, 2560, 1536));
    EXPECT_GT(std::filesystem::file_size(file), 10000u);

    localization::LocKELVANTOR::reset();
    // With no engine set, widths come from the fixed engine again.
    rt::TextEngine::setCurrent(nullptr);
}

}  // namespace
