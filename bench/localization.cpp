// Cost of the language layer's text fitting: the more-games panel's three texts in all 27 languages,
// and a long promoted-game title fitted into the banner's one-line title field.
//
// Argument 0 runs on the fixed text engine, 1 on the real one (SDL_ttf + HarfBuzz over assets/fonts).
// Wall times vary with the machine; for stable figures count instructions on a fixed number of
// iterations (LOC_BENCH_ITERATIONS) instead, and compare the Ir totals before and after a change:
//   LOC_BENCH_ITERATIONS=20 valgrind --tool=callgrind bench_localization --benchmark_filter=Title
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "localization/LocKELVANTOR.h"
#include "localization/TextFit.h"
#include "runtime/Log.h"
#include "runtime/TextField.h"
#include "backend/sdl/Backend.h"

namespace {

const std::string FONTS = std::string(CUPCAKE_SOURCE_DIR) + "/assets/fonts";

// The more-games panel on its 1280 x 960 design area: the title bar's title, and in each 128-high
// row the install label and the new-game badge.
struct PanelField {
    const char* key;
    double w, h, size;
};
constexpr PanelField PANEL_FIELDS[] = {{localization::LocKELVANTOR::IDS_TR_MORE_GAMES, 560, 70, 44},
                                       {localization::LocKELVANTOR::IDS_TR_INSTALL, 190, 44, 26},
                                       {localization::LocKELVANTOR::IDS_TR_NEW, 110, 34, 20}};

// The banner's title field: one line from size 15.
constexpr double TITLE_W = 260, TITLE_H = 24;

bool useEngine(benchmark::State& state) {
    if (state.range(0) == 0) {
        rt::TextEngine::setCurrent(nullptr);
        return true;
    }
    static std::shared_ptr<rt::TextEngine> real;
    if (!real && std::filesystem::exists(FONTS + "/NotoSans-Bold.ttf")) real = rt::sdl::makeTextEngine(FONTS);
    if (!real) {
        state.SkipWithError("no bundled fonts");
        return false;
    }
    rt::TextEngine::setCurrent(real);
    return true;
}

std::shared_ptr<localization::MemoryLocChoiceStore> g_store;

localization::LocKELVANTOR& table() {
    if (!localization::LocKELVANTOR::initialized()) {
        g_store = std::make_shared<localization::MemoryLocChoiceStore>("EN");
        localization::LocKELVANTOR::init(g_store, std::make_shared<localization::FixedPhoneLanguage>("en"));
    }
    return localization::LocKELVANTOR::INS();
}

rt::TextFieldPtr field(double w, double h, double size) {
    auto f = std::make_shared<rt::TextField>();
    f->setBoxSize(w, h);
    f->defaultTextFormat = rt::TextFormat("_sans", size, 0xFFFFFF);
    return f;
}

// One showing of the panel per language: the choice, the table parsed, the three texts fitted.
void PanelTexts27Languages(benchmark::State& state) {
    rt::LogCapture quiet;
    if (!useEngine(state)) return;
    localization::LocKELVANTOR& loc = table();
    std::vector<rt::TextFieldPtr> fields;
    for (const auto& p : PANEL_FIELDS) {
        fields.push_back(field(p.w, p.h, p.size));
        loc.locText(fields.back(), p.key, 1, true, localization::LocKELVANTOR::CASE_UP);
    }
    std::vector<std::string> codes;
    for (const auto& lang : loc.languages()) codes.push_back(lang.shortCode);
    for (auto _ : state) {
        for (const auto& code : codes) {
            g_store->value = code;
            loc.loadCookiesOrUseOSlangOrSetDefault();
        }
        benchmark::DoNotOptimize(fields[0]->textWidth());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(codes.size()));
    state.SetLabel("items: language changes, 3 fields each");
    g_store->value = "EN";
    loc.loadCookiesOrUseOSlangOrSetDefault();
    rt::TextEngine::setCurrent(nullptr);
}

const std::string TITLE = "THE GREAT BIG CUPCAKE BAKERY ADVENTURE OF SUNNY STRAWBERRY L";  // 60 characters

void fitTitles(benchmark::State& state, bool distinct) {
    rt::LogCapture quiet;
    if (!useEngine(state)) return;
    localization::LocKELVANTOR& loc = table();
    auto f = field(TITLE_W, TITLE_H, 15);
    int64_t n = 0;
    for (auto _ : state) {
        std::string title = TITLE;
        // A different last word each time: nothing of the previous fit is in the engine's cache.
        if (distinct) title.replace(title.size() - 6, 6, std::to_string(100000 + (n++ % 900000)));
        loc.writeInArea(f, title, 1, 15, false, false, true);
        benchmark::DoNotOptimize(f->textWidth());
    }
    state.counters["size"] = f->getTextFormat().size.value_or(0);
    rt::TextEngine::setCurrent(nullptr);
}

void TitleSameText(benchmark::State& state) {
    fitTitles(state, false);
}
void TitleDistinctText(benchmark::State& state) {
    fitTitles(state, true);
}

// The EU bar's notice: three lines in a 920 x 200 box from size 48, at a length given in characters.
// The fitting is linear when each doubled length costs about double.
const std::string NOTICE_WORDS =
    "We and our partners use cookies and similar technologies to show you ads that suit you and to measure "
    "how the app is used. You can change your choice at any time in the settings of the app. ";

void NoticeThreeLines(benchmark::State& state) {
    rt::LogCapture quiet;
    static std::shared_ptr<rt::TextEngine> real;
    if (!real && std::filesystem::exists(FONTS + "/NotoSans-Bold.ttf")) real = rt::sdl::makeTextEngine(FONTS);
    if (!real) {
        state.SkipWithError("no bundled fonts");
        return;
    }
    rt::TextEngine::setCurrent(real);
    std::string notice;
    while (notice.size() < size_t(state.range(0))) notice += NOTICE_WORDS;
    notice.resize(size_t(state.range(0)));
    auto f = field(920, 200, 48);
    int64_t n = 0;
    for (auto _ : state) {
        // A different first word each time: nothing of the previous fit is in the engine's cache.
        std::string text = std::to_string(100000 + (n++ % 900000)) + notice.substr(6);
        localization::FitOptions fit;
        fit.maxLines = 3, fit.startSize = 48, fit.widthMargin = 0;
        localization::writeInArea(*f, text, fit);
        benchmark::DoNotOptimize(f->textWidth());
    }
    state.counters["size"] = f->getTextFormat().size.value_or(0);
    state.SetItemsProcessed(state.iterations() * state.range(0));
    rt::TextEngine::setCurrent(nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    const char* fixed = std::getenv("LOC_BENCH_ITERATIONS");
    const long iterations = fixed ? std::strtol(fixed, nullptr, 10) : 0;
    for (auto [name, fn] :
         {std::pair{"PanelTexts27Languages", &PanelTexts27Languages},
          std::pair{"TitleSameText", &TitleSameText}, std::pair{"TitleDistinctText", &TitleDistinctText}}) {
        auto* b = benchmark::RegisterBenchmark(name, fn)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
        if (iterations > 0) b->Iterations(iterations);
    }
    auto* notice = benchmark::RegisterBenchmark("NoticeThreeLines", &NoticeThreeLines)
                       ->Arg(60)->Arg(120)->Arg(240)->Arg(300)->Unit(benchmark::kMicrosecond);
    if (iterations > 0) notice->Iterations(iterations);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
