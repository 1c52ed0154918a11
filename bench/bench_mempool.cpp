// The guarded pools (kornel's mp_alloc/mp_free and tessim's ZelMemPool)
// against malloc/free for 16, 256 and 1200 bytes at 1 and 8 threads.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "base/mempool/mempool.h"
#include "bench/ratio_report.h"
#include "mediakit/tessim/zelmempool.h"

namespace {

// Each iteration allocates one block of the argument's size and frees it at once, so the pool is
// measured on its reuse path; DoNotOptimize keeps the pointer live so the pair is not folded away.
void BM_MpAllocFree(benchmark::State& state) {
    const auto size = static_cast<std::size_t>(state.range(0));
    for (auto _ : state) {
        void* p = mp_alloc(size);
        benchmark::DoNotOptimize(p);
        mp_free(p);
    }
    state.SetItemsProcessed(state.iterations());
}
// With Threads(8) all eight threads run this loop at the same time, and items processed count per
// thread, giving allocate-free pairs per second.
BENCHMARK(BM_MpAllocFree)->Arg(16)->Arg(256)->Arg(1200)->Threads(1)->Threads(8)->UseRealTime();

void BM_ZelMemPoolAllocFree(benchmark::State& state) {
    const auto size = static_cast<unsigned>(state.range(0));
    for (auto _ : state) {
        void* p = zel::ZelMemPool::alloc(size);
        benchmark::DoNotOptimize(p);
        zel::ZelMemPool::free(p);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ZelMemPoolAllocFree)
    ->Arg(16)
    ->Arg(256)
    ->Arg(1200)
    ->Threads(1)
    ->Threads(8)
    ->UseRealTime();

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

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // The reporter is handed every run, so that after all have finished ratio can look runs up by
    // their full names.
    benchbase::RatioReporter r;
    benchmark::RunSpecifiedBenchmarks(&r);
    // Judged by: kornel's pool against the C heap, 8 threads.
    for (const char* size : {"16", "256"}) {
        // Run names follow the library's pattern, e.g. BM_MpAllocFree/16/real_time/threads:8; the
        // 1200-byte runs are reported but not compared.
        const std::string tail = std::string("/") + size + "/real_time/threads:8";
        r.ratio((std::string("mp_alloc/mp_free ") + size + " B, 8 threads").c_str(),
                "BM_MpAllocFree" + tail, "BM_MallocFree" + tail, 0.5);
    }
    benchmark::Shutdown();
    return 0;
}
