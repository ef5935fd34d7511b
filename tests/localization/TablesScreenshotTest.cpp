#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "localization/EmbeddedTables.h"
#include "localization/LocalizationDictionary.h"
#include "runtime/TextField.h"
#include "platform/desktop/SdlText.h"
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
// $CUPCAKE_TABLES_PNG when set (for looking at it), else to a temporary file.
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
    if (!dir) std::filesystem::remove(file);
    TextEngine::setCurrent(nullptr);
}
