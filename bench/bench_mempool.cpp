// mp_alloc/mp_free pairs against malloc/free for 16, 256 and 1200 bytes at 1
// and 8 threads.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "base/mempool/mempool.h"

namespace {

void BM_MpAllocFree(benchmark::State& state) {
    const auto size = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        void* p = mp_alloc(size);
        benchmark::DoNotOptimize(p);
        mp_free(p);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MpAllocFree)->Arg(16)->Arg(256)->Arg(1200)->Threads(1)->Threads(8)->UseRealTime();

void BM_MallocFree(benchmark::State& state) {
    const auto size = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        void* p = std::malloc(size);
        benchmark::DoNotOptimize(p);
        std::free(p);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MallocFree)->Arg(16)->Arg(256)->Arg(1200)->Threads(1)->Threads(8)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
