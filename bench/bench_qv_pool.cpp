// The installer framework's pool (mp_alloc/mp_free) against malloc/free for
// 16 to 256 bytes, one allocation at a time and in batches of mixed sizes,
// at 1 and 8 threads.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "installer/qvui/core/qvmempool.h"

namespace {

struct Pool {
    static void* alloc(std::size_t n) { return mp_alloc(n); }
    static void release(void* p) { mp_free(p); }
};
struct Heap {
    static void* alloc(std::size_t n) { return std::malloc(n); }
    static void release(void* p) { std::free(p); }
};

template <typename A>
void BM_AllocFree(benchmark::State& state) {
    const auto size = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        void* p = A::alloc(size);
        benchmark::DoNotOptimize(p);
        A::release(p);
    }
    state.SetItemsProcessed(state.iterations());
}

// 64 blocks of sizes spread over 16..256, then all released.
template <typename A>
void BM_Batch(benchmark::State& state) {
    constexpr int kBatch = 64;
    void* blocks[kBatch];
    for (auto _ : state) {
        for (int i = 0; i < kBatch; ++i)
            blocks[i] = A::alloc(16 + static_cast<std::size_t>(i * 61) % 241);
        benchmark::DoNotOptimize(blocks);
        for (int i = 0; i < kBatch; ++i) A::release(blocks[i]);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

BENCHMARK_TEMPLATE(BM_AllocFree, Pool)
    ->Arg(16)
    ->Arg(64)
    ->Arg(256)
    ->Threads(1)
    ->Threads(8)
    ->UseRealTime();
BENCHMARK_TEMPLATE(BM_AllocFree, Heap)
    ->Arg(16)
    ->Arg(64)
    ->Arg(256)
    ->Threads(1)
    ->Threads(8)
    ->UseRealTime();
BENCHMARK_TEMPLATE(BM_Batch, Pool)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK_TEMPLATE(BM_Batch, Heap)->Threads(1)->Threads(8)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
