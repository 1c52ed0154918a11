// Packing a 40 MiB text log at level 9: the report archive writer (8 KiB
// reads) against Python's zipfile with compresslevel=9 on the same file
// (Debian's /usr/bin/python3, timed inside Python so that its start is left
// out). The writer's round also reports how far the peak resident memory
// rose above where it started (rss_growth_MiB).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "plugins/report/qobzip.h"

namespace {

// 40 << 20 = 41 943 040 bytes. This is the generation target for the log and also the byte count
// reported per iteration.
constexpr std::uint64_t kLogSize = 40ull << 20;

// Set by main before any benchmark runs; every file path in this file is built from it.
std::string g_dir;

// A client log: timestamped lines of a few kinds with changing numbers.
const std::string& logFile() {
    // Written once, on first use. The fixed seed 42 makes the content the same on every run.
    // Writing stops after the line that reaches kLogSize, so the file can exceed it by less than
    // one line of at most 255 bytes.
    static const std::string path = [] {
        const std::string p = g_dir + "/studara.lg";
        std::ofstream out(p, std::ios::binary);
        std::mt19937 gen(42);
        const auto rng = [&gen] { return static_cast<unsigned>(gen()); };
        const char* const kinds[] = {
            "[ZelRPT] onUploadAliyun UpLoadLog call success localpath ",
            "[linkora] SvcReport::isSYN, type= ",
            "[mediora] audio frame stats loss ",
            "[AOSS] getUpLoadALiYunFileName name0:n0.zip url https://log-bkt.oss.example/",
        };
        std::uint64_t written = 0;
        char line[256];
        while (written < kLogSize) {
            const int n = std::snprintf(
                line, sizeof line, "2024-05-01 10:%02u:%02u.%03u [%5u] %s%u %08x\n", rng() % 60,
                rng() % 60, rng() % 1000, rng() % 30000, kinds[rng() % 4], rng() % 100000, rng());
            out.write(line, n);
            written += static_cast<std::uint64_t>(n);
        }
        return p;
    }();
    return path;
}

// Returns the number after the first line that starts with field. std::stol skips the leading
// spaces and stops at " kB". If no line matches, the result is -1.
long statusKb(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::string(field).size()));
    return -1;
}

void BM_QobZip_Level9(benchmark::State& state) {
    const std::string& src = logFile();
    const std::string out = g_dir + "/qob.zip";
    // On Linux, writing 5 to clear_refs resets VmHWM to the current resident size, so the later
    // peak reading covers only this benchmark.
    std::ofstream("/proc/self/clear_refs") << "5";  // resets the peak
    const long before = statusKb("VmRSS:");
    for (auto _ : state) {
        std::filesystem::remove(out);
        ZelStatis::QobZip zip(out);
        if (!zip.add(src, ZelStatis::QobZip::kZipLevelBest, false)) state.SkipWithError("add");
        zip.close();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kLogSize));
    state.counters["rss_growth_MiB"] = (statusKb("VmHWM:") - before) / 1024.0;
    // Measured on the archive left by the last iteration: compressed size divided by kLogSize.
    state.counters["ratio"] = static_cast<double>(std::filesystem::file_size(out)) / kLogSize;
}

void BM_PythonZipfile_Level9(benchmark::State& state) {
    const std::string& src = logFile();
    const std::string script = g_dir + "/pack.py";
    std::ofstream(script) << "import sys, time, zipfile\n"
                             "t = time.perf_counter()\n"
                             "with zipfile.ZipFile(sys.argv[2], 'w', zipfile.ZIP_DEFLATED,\n"
                             "                     compresslevel=9) as z:\n"
                             "    z.write(sys.argv[1], 'studara.lg')\n"
                             "print(time.perf_counter() - t)\n";
    const std::string cmd = "/usr/bin/python3 " + script + " " + src + " " + g_dir + "/py.zip";
    for (auto _ : state) {
        // The script prints its own elapsed seconds. If that number cannot be read, seconds stays
        // -1 and the run is marked as failed.
        FILE* p = popen(cmd.c_str(), "r");
        double seconds = -1;
        if (!p || std::fscanf(p, "%lf", &seconds) != 1) state.SkipWithError("python failed");
        if (p) pclose(p);
        state.SetIterationTime(seconds);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kLogSize));
}

BENCHMARK(BM_QobZip_Level9)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5.0);
// Manual time means only the seconds measured inside Python count, so interpreter start-up is
// excluded.
BENCHMARK(BM_PythonZipfile_Level9)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(5.0);

}  // namespace

// The temporary directory holds the log, both archives and the script. TMPDIR and the three XDG
// directories are pointed inside it before any benchmark runs, and remove_all clears it at the
// end, ignoring errors. If mkdtemp fails, main returns 2.
int main(int argc, char** argv) {
    char tmpl[] = "/tmp/bench_qob_zip.XXXXXX";
    if (!mkdtemp(tmpl)) return 2;
    g_dir = tmpl;
    setenv("TMPDIR", tmpl, 1);
    for (const char* var : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
        const std::string d = g_dir + "/" + var;
        std::filesystem::create_directories(d);
        setenv(var, d.c_str(), 1);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    std::filesystem::remove_all(g_dir, ec);
    return 0;
}
