#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "localization/EmbeddedTables.h"
#include "localization/LocalizationDictionary.h"
#include "runtime/TextField.h"
#include "backend/sdl/SdlText.h"
#include "support/SdlTestUtil.h"
#include "support/ShotDir.h"

using namespace rt;

namespace {

class Table : public localization::LocalizationDictionary {
public:
    explicit Table(std::string_view bytes) { parseAndFillDic(textFromFileBytes(bytes)); }
};

const char* const KEYS[] = {"IDS_TR_MORE_GAMES", "IDS_TR_NEW", "IDS_TR_INSTALL"};

TextFieldPtr label(const std::string& text, double x, double y, double size, uint32_t color, bool bold = false) {
    auto t = std::make_shared<TextField>();
    t->defaultTextFormat = TextFormat("_sans", size, color, bold);
    t->autoSize = "left";
    t->setText(text);
    t->x = x, t->y = y;
    return t;
}

}  // namespace

// Every service text of every embedded table, drawn with the real engine. The picture goes to
// $CUPCAKE_SHOT_DIR/localization when it is set (for looking at it), else to a temporary file.
TEST(TablesScreenshot, AllTwentySevenTablesShapeAndRender) {
    auto engine = std::make_shared<sdl::SdlTextEngine>(sdltest::fontDir());
    TextEngine::setCurrent(engine);
    auto stage = std::make_shared<Stage>();
    auto tables = localization::embeddedTables();
    ASSERT_EQ(tables.size(), 27u);
    double y = 4;
    for (const auto& et : tables) {
        Table table(et.bytes);
        std::string name(et.name.substr(et.name.find('_') + 1));
        stage->addChild(label(name, 8, y, 16, 0x5B3A29, true));
        for (int k = 0; k < 3; ++k) {
            auto text = table.getTxt(KEYS[k]);
            ASSERT_TRUE(text.has_value()) << et.name << " " << KEYS[k];
            auto tf = label(*text, 80 + k * 400, y, 18, 0x000000, k == 0);
            EXPECT_EQ(engine->notdefCount(tf->chars(), k == 0), 0) << et.name << " " << *text;
            EXPECT_GT(tf->textWidth(), 0) << et.name << " " << KEYS[k];
            stage->addChild(tf);
        }
        y += 28;
    }
    // Kept in $CUPCAKE_SHOT_DIR/localization when it is set.
    auto dir = testsupport::shotDir("localization");
    auto file = dir ? *dir / "tables27.png"
                    : std::filesystem::temp_directory_path() / ("tables27_" + std::to_string(::getpid()) + ".png");
    ASSERT_TRUE(sdl::renderStageToPng(*stage, sdltest::fixtures(), file.string(), 1280, 768));
    EXPECT_GT(std::filesystem::file_size(file), 1000u);

    // The Japanese, Korean and Chinese rows close up, each measured in its table's language as the
    // language layer sets it, and the kanji 多 and 新 in their Japanese forms (left, with kana) and
    // Chinese forms (right). Written next to the first picture.
    auto cjk = std::make_shared<Stage>();
    struct Row {
        const char* suffix;
        const char* language;
    };
    y = 10;
    for (const Row& row : {Row{"JA", "ja"}, Row{"KO", "ko"}, Row{"ZH", "zh-Hans"}}) {
        Table table(*localization::embeddedServiceTable(row.suffix));
        engine->setLanguage(row.language);
        cjk->addChild(label(row.suffix, 10, y + 8, 28, 0x5B3A29, true));
        for (int k = 0; k < 3; ++k) {
            auto tf = label(*table.getTxt(KEYS[k]), 90 + k * 400, y, 44, 0x2A1A10, true);
            cjk->addChild(tf);
        }
        y += 80;
    }
    // One picture holds three languages, so it is drawn with none: each row's forms then come from
    // what its text shows (kana make the Japanese row Japanese), as the engine falls back.
    engine->setLanguage("");
    cjk->addChild(label("多く新しい", 20, y, 220, 0x7A3E9D, true));
    cjk->addChild(label("多新", 20, y + 260, 220, 0x3E7A9D, true));
    auto cjkFile = file;
    cjkFile.replace_filename(file.stem().string() + "_cjk" + file.extension().string());
    ASSERT_TRUE(sdl::renderStageToPng(*cjk, sdltest::fixtures(), cjkFile.string(), 1280, 768));
    EXPECT_GT(std::filesystem::file_size(cjkFile), 1000u);
    if (!dir) std::filesystem::remove(file), std::filesystem::remove(cjkFile);
    TextEngine::setCurrent(nullptr);
}
