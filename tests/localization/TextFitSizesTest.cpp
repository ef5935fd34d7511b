#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "localization/TextFit.h"
#include "runtime/Reset.h"
#include "runtime/TextField.h"
#include "backend/sdl/Backend.h"

// The fitting passes over sizes that cannot fit without measuring them, and breaks lines from the
// engine's advances instead of laying each piece out. With the real fonts it must end exactly
// where trying every size from the top, every piece laid out, ends; the engine's bound must never
// exceed what the lines really add up to, and its advances must add up to what a piece measures.

namespace {

const std::string FONTS = std::string(CUPCAKE_SOURCE_DIR) + "/assets/fonts";

struct Text {
    const char* language;
    const char* text;
};

const Text TEXTS[] = {
    {"en", "We and our partners use cookies and similar technologies to show you ads that suit you and to "
           "measure how the app is used. You can change your choice at any time in the settings of the app. "
           "We and our partners use cookies and similar technologies to show you ads that suit you and to measu"},
    {"en", "100017 Okay, got it!"},
    {"de", "Wir und unsere Partner verwenden Cookies und ähnliche Technologien, um dir passende Werbung zu "
           "zeigen und zu messen, wie die App genutzt wird. Du kannst deine Wahl jederzeit ändern."},
    {"de", "Donaudampfschifffahrtsgesellschaftskapitänswitwenrentenversicherung ist ein langes Wort"},
    {"fr", "Nous et nos partenaires utilisons des cookies afin de vous montrer des publicités qui vous "
           "conviennent. Vous pouvez modifier votre choix à tout moment dans les réglages de l'application."},
    {"ru", "Мы и наши партнёры используем файлы cookie, чтобы показывать вам подходящую рекламу. Версия "
           "2024 — вы можете изменить свой выбор в любое время в настройках."},
    {"ru", "Мы и наши партнёры используем файлы куки, чтобы показывать вам подходящую рекламу. Вы можете "
           "изменить свой выбор в любое время в настройках приложения."},
    {"tr", "Biz ve iş ortaklarımız, size uygun reklamlar göstermek için çerezler kullanıyoruz. İstediğiniz "
           "zaman seçiminizi değiştirebilirsiniz."},
    {"pl", "Wraz z partnerami używamy plików cookie, aby wyświetlać dopasowane reklamy. Możesz zmienić swój "
           "wybór w dowolnym momencie w ustawieniach aplikacji."},
    {"zh", "我们和我们的合作伙伴使用 cookie 和类似技术向您展示适合您的广告，并衡量应用的使用情况。您可以随时在应用设置中更改您的选择。"},
    {"ja", "私たちとパートナーは、あなたに合った広告を表示するためにクッキーを使用します。設定でいつでも選択を変更できます。"},
    {"ko", "당사와 파트너는 쿠키 및 유사한 기술을 사용하여 귀하에게 맞는 광고를 보여 드립니다. 앱 설정에서 언제든지 선택을 변경할 수 "
           "있습니다."},
    {"ar", "نستخدم نحن وشركاؤنا ملفات تعريف الارتباط لنعرض لك إعلانات تناسبك ولقياس كيفية استخدام التطبيق. يمكنك "
           "تغيير اختيارك في أي وقت 2024."},
    {"he", "אנחנו והשותפים שלנו משתמשים בקובצי עוגיות כדי להציג לך מודעות שמתאימות לך. אפשר לשנות את הבחירה "
           "בכל עת בהגדרות."},
    {"th", "เราและพันธมิตรใช้คุกกี้เพื่อแสดงโฆษณาที่เหมาะกับคุณ คุณสามารถเปลี่ยนตัวเลือกได้ตลอดเวลาในการตั้งค่าของแอป"},
    {"hi", "हम और हमारे साझेदार आपको उपयुक्त विज्ञापन दिखाने के लिए कुकीज़ का उपयोग करते हैं। आप कभी भी ऐप की "
           "सेटिंग में अपनी पसंद बदल सकते हैं।"},
    {"en", "First line\nand a second line that is long enough to need a break of its own somewhere"},
    {"en", "  two  spaces  between  words  and  at  both  ends  of  the  text  "},
    {"en", "Mixed שלום and عربي words, 12 numbers, and 日本語 all together in one line of text"},
    {"cs", "THE GREAT BIG CUPCAKE BAKERY ADVENTURE OF SUNNY STRAWBERRY LANE — ČEŠTINA"},
};

// Boxes as the services use them: the EU bar's notice, the banner's title, the panel's title, and
// a taller box of more lines.
struct Area {
    double w, h;
    int lines, start;
    double scaleX;  // 0.75 stands for a squeezed display: widths count 10 % more
};
const Area AREAS[] = {{920, 200, 3, 48, 1}, {260, 24, 1, 15, 1}, {560, 70, 1, 44, 1}, {300, 160, 4, 30, 1},
                      {700, 150, 3, 40, 0.75}};

struct Fitted {
    std::string text;
    double size;
    double width, height;
};

// The real engine for laying out, without what it offers the fitting: every piece is laid out.
class LayoutOnly : public rt::TextEngine {
  public:
    explicit LayoutOnly(std::shared_ptr<rt::TextEngine> real) : _real(std::move(real)) {}
    std::shared_ptr<const rt::TextLayout> layout(const rt::LayoutRequest& req) override { return _real->layout(req); }
    uint64_t generation() const override { return _real->generation(); }
    void setLanguage(const std::string& bcp47) override { _real->setLanguage(bcp47); }

  private:
    std::shared_ptr<rt::TextEngine> _real;
};

// Every size from the top, measured, as the fitting is described.
Fitted everySize(rt::TextField& field, const std::string& text, int maxLines, int startSize) {
    rt::TextFormat format = field.getTextFormat();
    format.bold = true;
    const int boxW = static_cast<int>(field.boxWidth()), boxH = static_cast<int>(field.boxHeight());
    const double factor = localization::widthCorrection(localization::screenScaleRatio(field));
    const int limit = std::clamp(maxLines, 1, 999);
    int lines = 10000, steps = 0;
    double size = startSize + 1;
    while (lines > limit || field.textHeight() + 5 > boxH || field.textWidth() * factor + 5 > boxW) {
        field.setText(text);
        if (++steps > 100 || size - 1 < 1) break;
        size -= 1;
        format.size = size;
        field.setTextFormat(format);
        lines = localization::countLines(field, format, factor, 0, limit);
    }
    const Fitted out{field.text(), size, 0, 0};
    format.size = size;
    field.setTextFormat(format);
    return {out.text, size, field.textWidth(), field.textHeight()};
}

rt::TextFieldPtr makeField(const Area& a) {
    auto f = std::make_shared<rt::TextField>();
    f->setBoxSize(a.w, a.h);
    f->multiline = true;
    f->scaleX = a.scaleX;
    f->defaultTextFormat = rt::TextFormat("_sans", 20, 0xFFFFFF);
    return f;
}

class TextFitSizesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!std::filesystem::exists(FONTS + "/NotoSans-Bold.ttf")) GTEST_SKIP() << "no bundled fonts";
        real = rt::sdl::makeTextEngine(FONTS);
        layoutOnly = std::make_shared<LayoutOnly>(real);
        rt::TextEngine::setCurrent(real);
    }
    void TearDown() override { rt::resetAll(); }
    std::shared_ptr<rt::TextEngine> real, layoutOnly;
};

TEST_F(TextFitSizesTest, EndsWhereEverySizeEnds) {
    for (const Text& t : TEXTS) {
        rt::TextEngine::setCurrentLanguage(t.language);
        for (const Area& a : AREAS) {
            SCOPED_TRACE(std::string(t.language) + " " + std::to_string(int(a.w)) + "x" + std::to_string(int(a.h)) +
                         ": " + t.text);
            rt::TextEngine::setCurrent(layoutOnly);
            auto plain = makeField(a);
            const Fitted want = everySize(*plain, t.text, a.lines, a.start);

            rt::TextEngine::setCurrent(real);
            auto field = makeField(a);
            localization::FitOptions fit;
            fit.maxLines = a.lines, fit.startSize = a.start, fit.recentre = false;
            const localization::FitResult got = localization::writeInArea(*field, t.text, fit);
            EXPECT_EQ(got.text, want.text);
            EXPECT_EQ(got.size, want.size);
            EXPECT_EQ(field->text(), want.text);
            EXPECT_EQ(field->textWidth(), want.width);
            EXPECT_EQ(field->textHeight(), want.height);
        }
    }
}

// The bound against the lines themselves: pieces broken at random spaces, each laid out alone.
TEST_F(TextFitSizesTest, BoundNeverExceedsTheLines) {
    rt::TextEngine& engine = rt::TextEngine::current();
    std::mt19937 random(7);
    int bounded = 0;
    for (const Text& t : TEXTS) {
        rt::TextEngine::setCurrentLanguage(t.language);
        const std::u32string text = rt::utf8ToU32(t.text);
        std::vector<size_t> spaces;
        for (size_t i = 0; i < text.size(); ++i)
            if (text[i] == U' ') spaces.push_back(i);
        rt::TextField field;
        field.setText(t.text);
        rt::TextFormat bold;
        bold.bold = true;
        field.setTextFormat(bold);
        const rt::ResolvedFormat look = field.charFormats().front();
        for (double size : {7.0, 13.0, 16.0, 21.0, 29.0, 48.0}) {
            for (int breaks : {0, 1, 2, 5}) {
                std::vector<size_t> cuts = spaces;
                std::shuffle(cuts.begin(), cuts.end(), random);
                cuts.resize(std::min<size_t>(cuts.size(), size_t(breaks)));
                std::sort(cuts.begin(), cuts.end());
                const auto floor = engine.brokenWidthFloor(text, look, size, breaks);
                if (!floor) continue;
                ++bounded;
                double sum = 0;
                size_t from = 0;
                cuts.push_back(text.size());
                rt::TextFormat sized = bold;
                sized.size = size;
                for (size_t cut : cuts) {
                    rt::TextField piece;
                    piece.setText(rt::u32ToUtf8(std::u32string_view(text).substr(from, cut - from)));
                    piece.setTextFormat(sized);
                    sum += piece.textWidth();
                    from = cut + 1;
                }
                EXPECT_LE(*floor, sum) << t.text << " at " << size << ", " << breaks << " breaks";
                // Close enough to pass over most sizes that cannot fit.
                EXPECT_GE(*floor, sum * 0.9 - 2 * size) << t.text << " at " << size;
            }
        }
    }
    // Most scripts of the languages are bounded; the others are measured at every size.
    EXPECT_GE(bounded, 8 * 6 * 4);
}

// Pieces cut where the engine allows, against the pieces laid out.
TEST_F(TextFitSizesTest, AdvancesAddUpToThePieces) {
    std::mt19937 random(11);
    int known = 0;
    for (const Text& t : TEXTS) {
        rt::TextEngine::setCurrentLanguage(t.language);
        const std::u32string text = rt::utf8ToU32(t.text);
        for (double size : {9.0, 16.0, 33.0}) {
            rt::TextField field;
            field.setText(t.text);
            rt::TextFormat sized;
            sized.bold = true, sized.size = size;
            field.setTextFormat(sized);
            std::vector<double> advances;
            std::vector<uint8_t> cuts;
            if (!real->pieceAdvances(text, field.charFormats().front(), advances, cuts)) continue;
            ++known;
            ASSERT_EQ(advances.size(), text.size());
            ASSERT_EQ(cuts.size(), text.size() + 1);
            std::vector<size_t> starts, ends;
            for (size_t i = 0; i <= text.size(); ++i) {
                if (cuts[i] & rt::TextEngine::PIECE_START) starts.push_back(i);
                if (cuts[i] & rt::TextEngine::PIECE_END) ends.push_back(i);
            }
            // Not every place: a pair of letters that kerns is not cut between.
            EXPECT_LT(ends.size(), text.size() + 1);
            ASSERT_FALSE(starts.empty());
            auto check = [&](size_t b, size_t e) {
                double sum = 0;
                for (size_t i = b; i < e; ++i) sum += advances[i];
                rt::TextField piece;
                piece.setText(rt::u32ToUtf8(std::u32string_view(text).substr(b, e - b)));
                piece.setTextFormat(sized);
                EXPECT_EQ(std::max(0.0, sum), piece.textWidth()) << t.text << " [" << b << ", " << e << ") at " << size;
            };
            for (int k = 0; k < 40; ++k) {
                const size_t b = starts[random() % starts.size()];
                const size_t e = ends[random() % ends.size()];
                check(b, e < b ? text.size() : e);
            }
            // The shortest piece from every start: a mark or a stop alone is where a piece would
            // lose the script of its text.
            if (size == 16)
                for (size_t b : starts)
                    if (b < text.size()) check(b, *std::upper_bound(ends.begin(), ends.end(), b));
        }
    }
    EXPECT_GE(known, 6 * 3);
}

TEST_F(TextFitSizesTest, NoBoundWhereBreakingChangesTheShapes) {
    rt::TextEngine& engine = rt::TextEngine::current();
    rt::ResolvedFormat look;
    look.bold = true;
    // Joining letters, a text of its own breaks, mixed scripts, a face picked by name.
    for (const char* text : {"عربي نص", "one\rtwo", "日本語 text", "mixed עברית words"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(engine.brokenWidthFloor(rt::utf8ToU32(text), look, 20, 2));
    }
    EXPECT_TRUE(engine.brokenWidthFloor(U"plain latin words", look, 20, 2));
    rt::ResolvedFormat named = look;
    named.font = "NotoSans";
    EXPECT_FALSE(engine.brokenWidthFloor(U"plain latin words", named, 20, 2));
}

}  // namespace
