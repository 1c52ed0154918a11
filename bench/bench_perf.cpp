// Cost of recording an event and of a scope guard, with the recorder on
// (level 65535) and off (level 0). Iterations are fixed: recorded events are
// never freed, so an open-ended run would only measure memory growth.
#include <benchmark/benchmark.h>

#include "base/perflog/perfconfig.h"
#include "base/perflog/perfrecord.h"
#include "base/perflog/perfscope.h"

namespace {

void setLevel(benchmark::State& state) {
    Perf::CPerfConfig::instance().perfLevel = state.range(0) ? 65535 : 0;
}

void BM_Record(benchmark::State& state) {
    if (state.thread_index() == 0) setLevel(state);
    const unsigned short id = Perf::AddToStrTable("bench.record");
    for (auto _ : state) Perf::Record(Perf::E_LOG_BEGIN, 1, id, id);
}

void BM_PerfScope(benchmark::State& state) {
    if (state.thread_index() == 0) setLevel(state);
    for (auto _ : state) {
        PERF_SCOPE(1, "bench.scope", "bench");
        benchmark::ClobberMemory();
    }
}

}  // namespace

BENCHMARK(BM_Record)->ArgName("enabled")->Arg(0)->Arg(1)->Threads(1)->Threads(8)->Iterations(
    1'000'000);
BENCHMARK(BM_PerfScope)
    ->ArgName("enabled")
    ->Arg(0)
    ->Arg(1)
    ->Threads(1)
    ->Threads(8)
    ->Iterations(500'000);

BENCHMARK_MAIN();
