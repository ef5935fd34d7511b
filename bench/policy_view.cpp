// Memory of the policy view per byte of the page it shows: the peak of live heap bytes while the
// view takes a page, divided by the page's size (counter "peak_per_page_byte"), and what it keeps
// afterwards ("kept_per_page_byte"), for pages of 16 KB
// to the 256 KB the body limit lets through. Argument: the page size in KB.
//   build/bin/bench_policy_view
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "runtime/ClipLibrary.h"
#include "runtime/Log.h"
#include "runtime/Runtime.h"
#include "runtime/TextField.h"
#include "backend/sdl/Backend.h"
#include "privacy/PolicyTextView.h"

namespace {
std::atomic<size_t> g_live{0}, g_peak{0};
}  // namespace

void* operator new(size_t n) {
    void* p = std::malloc(n + 16);
    if (!p) throw std::bad_alloc();
    *static_cast<size_t*>(p) = n;
    size_t live = g_live += n;
    for (size_t peak = g_peak; live > peak && !g_peak.compare_exchange_weak(peak, live);) {
    }
    return static_cast<char*>(p) + 16;
}
void operator delete(void* p) noexcept {
    if (!p) return;
    char* base = static_cast<char*>(p) - 16;
    g_live -= *reinterpret_cast<size_t*>(base);
    std::free(base);
}
void operator delete(void* p, size_t) noexcept { operator delete(p); }

namespace {

std::string page(size_t bytes) {
    std::string body = "<html><head><title>Privacy</title></head><body>";
    const std::string para =
        "<p><b>Information we collect.</b> We do not ask children for personal information. "
        "The game stores its level on the device. <a href=\"https://example.com/more\">Learn more</a>.</p>\n";
    while (body.size() + para.size() < bytes) body += para;
    return body + "</body></html>";
}

void PolicyViewMemory(benchmark::State& state) {
    static bool once = [] {
        auto& lib = rt::ClipLibrary::instance();
        lib.setArtFolder(std::string(CUPCAKE_SOURCE_DIR) + "/assets/art");
        lib.load(std::string(CUPCAKE_SOURCE_DIR) + "/assets/library/privacy.json");
        rt::TextEngine::setCurrent(rt::sdl::makeTextEngine(std::string(CUPCAKE_SOURCE_DIR) + "/assets/fonts"));
        return true;
    }();
    (void)once;
    rt::LogCapture quiet;
    const std::string text = page(size_t(state.range(0)) * 1024);
    double ratio = 0, kept = 0;
    for (auto _ : state) {
        auto view = privacy::PolicyTextView::create();
        size_t before = g_live;
        g_peak = before;
        view->showText(text, true);
        benchmark::DoNotOptimize(view->txt()->textHeight());
        ratio = double(g_peak - before) / double(text.size());
        kept = double(g_live - before) / double(text.size());
    }
    state.counters["peak_per_page_byte"] = ratio;
    state.counters["kept_per_page_byte"] = kept;
}
BENCHMARK(PolicyViewMemory)->Arg(16)->Arg(64)->Arg(256)->Iterations(1)->Unit(benchmark::kMillisecond);

// The page's clean-up alone, on a page with a break and a double space every `every` paragraphs:
// every 1 goes past what the passes remove from 64 KB on, every 16 stays within it up to 256 KB.
void CleanPage(benchmark::State& state) {
    const int every = int(state.range(1));
    std::string text = "<html><body>";
    const std::string para = "<p>We do not ask children for personal information. The game stores its level.</p>";
    for (int i = 0; text.size() < size_t(state.range(0)) * 1024; ++i)
        text += i % every == 0 ? para + "  <br />\n" : para + "\n";
    text += "</body></html>";
    for (auto _ : state) benchmark::DoNotOptimize(privacy::PolicyTextView::cleanPage(text));
}
BENCHMARK(CleanPage)->ArgsProduct({{16, 64, 256}, {1, 16}})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
