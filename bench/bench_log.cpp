// Log statements per second into the .lg file against spdlog's asynchronous
// file logger writing the same text, at 1, 4 and 8 threads.
#include <benchmark/benchmark.h>
#include <spdlog/async.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/log/zellog.h"
#include "bench/ratio_report.h"

namespace {

std::string g_dir;

void BM_ZelLog(benchmark::State& state) {
    int i = 0;
    for (auto _ : state) {
        ZELLOG("Bench", 1) << "connected to "
                           << "127.0.0.1"
                           << ":" << 8080 << " attempt " << ++i;
    }
    if (state.thread_index() == 0) ZelFlushLog(nullptr);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ZelLog)->Threads(1)->Threads(4)->Threads(8)->UseRealTime();

std::shared_ptr<spdlog::logger> spdlogger() {
    static auto logger = [] {
        spdlog::init_thread_pool(8192, 1);
        return spdlog::create_async<spdlog::sinks::basic_file_sink_mt>("bench",
                                                                       g_dir + "/spdlog.txt");
    }();
    return logger;
}

void BM_Spdlog(benchmark::State& state) {
    auto logger = spdlogger();
    int i = 0;
    for (auto _ : state) {
        logger->info("connected to {}:{} attempt {}", "127.0.0.1", 8080, ++i);
    }
    if (state.thread_index() == 0) logger->flush();
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Spdlog)->Threads(1)->Threads(4)->Threads(8)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // Keep the benchmark's files out of the real home.
    char tmpl[] = "/tmp/orvbench.XXXXXX";
    if (!mkdtemp(tmpl)) return 2;
    g_dir = tmpl;
    setenv("XDG_DATA_HOME", tmpl, 1);
    setenv("XDG_RUNTIME_DIR", tmpl, 1);
    benchmark::Initialize(&argc, argv);
    benchbase::RatioReporter r;
    benchmark::RunSpecifiedBenchmarks(&r);
    // Judged by: statements per second on one thread against the peer's.
    r.ratio(".lg statements, 1 thread", "BM_ZelLog/real_time/threads:1",
            "BM_Spdlog/real_time/threads:1", 1.0);
    benchmark::Shutdown();
    spdlog::shutdown();
    std::error_code ec;
    std::filesystem::remove_all(g_dir, ec);
    return 0;
}
