// Cost of parsing a large popup description: a head of about 1 MB of quoted values without keys
// (each value's key search has to look back over what came before it), and a popup of many
// elements. Compare instruction counts before and after a change on a fixed size:
//   valgrind --tool=callgrind bench_popup_parse --benchmark_filter=QuotedHead/1048576
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "runtime/Log.h"
#include "runtime/Runtime.h"
#include "privacy/ConsentServices.h"
#include "privacy/CtrlEU.h"
#include "privacy/PrivacyPolicy.h"
#include "support/SilentHttp.h"

namespace {

std::string quotedHead(size_t bytes) {
    std::string s;
    while (s.size() < bytes) s += "'value' ";
    return s;
}

// Keys the controller does not know, each a failed parameter with its log line.
std::string unknownKeys(size_t bytes) {
    std::string s;
    for (int i = 0; s.size() < bytes; ++i) s += "zz_" + std::to_string(i) + ":'v', ";
    return s;
}

std::string manyElements(size_t bytes) {
    std::string s = "popup_group:{ p1:{ ";
    for (int i = 0; s.size() < bytes; ++i) s += "ctrl_" + std::to_string(i) + ":{ x:'1', y:'2', onEf:'' }, ";
    return s + "} }";
}

void run(benchmark::State& state, const std::string& text) {
    rt::LogCapture quiet;
    for (auto _ : state) {
        rt::Runtime::reset();
        privacy::PrivacyPolicy::reset();
        privacy::PrivacyEnv env;
        env.consentBaseUrl = "https://consent.example/";
        env.http = std::make_shared<SilentHttp>();
        privacy::setPrivacyEnv(env);
        auto ctrl = privacy::CtrlEU::create(false);
        ctrl->parse(text);
        benchmark::DoNotOptimize(ctrl->parsed());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
    privacy::PrivacyPolicy::reset();
}

void QuotedHead(benchmark::State& state) { run(state, quotedHead(size_t(state.range(0)))); }
void UnknownKeys(benchmark::State& state) { run(state, unknownKeys(size_t(state.range(0)))); }
void ManyElements(benchmark::State& state) { run(state, manyElements(size_t(state.range(0)))); }

}  // namespace

BENCHMARK(QuotedHead)->Arg(65536)->Arg(131072)->Arg(1 << 20)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(UnknownKeys)->Arg(65536)->Arg(1 << 20)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(ManyElements)->Arg(65536)->Arg(1 << 20)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_MAIN();
