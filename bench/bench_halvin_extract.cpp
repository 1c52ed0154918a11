// Extraction of a 250 MB client-like payload packed with the BCJ2 filter:
// the installer's silent extraction against the system's `7z x` of the same
// archive, in MB/s of unpacked bytes, and the installer's peak memory against
// the largest item.
//
// The tree (bench/halvin_payload_fixture.h) is removed at the end. Each
// extraction runs in a child process, so that its peak RSS is its own.
// HALVIN_BENCH_KEEP=1 keeps the files. Goals: >= 0.8 x the MB/s of `7z x`,
// peak RSS <= largest item + 64 MiB.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "bench/halvin_payload_fixture.h"
#include "installer/setup/disk_outputer.h"
#include "installer/setup/halvin_decompressor.h"
#include "installer/setup/payload.h"
#include "installer/setup/payload_extract.h"
#include "platform/win/strings.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using halvinbench::Fixture;
using halvinbench::fixture;
using halvinbench::runChild;

// The "--measure" side: starts the program, waits, writes its peak RSS.
int measure(const char* report, char** argv) {
    const pid_t pid = fork();
    if (pid < 0) return 126;
    if (pid == 0) {
        execvp(argv[0], argv);
        _exit(127);
    }
    int status = 0;
    rusage ru{};
    while (wait4(pid, &status, 0, &ru) < 0)
        if (errno != EINTR) return 126;
    std::ofstream(report) << ru.ru_maxrss;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 126;
}

double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The reference: 7z x of the same archive.
void BM_SevenZipX(benchmark::State& state) {
    const Fixture& fx = fixture();
    long rss = 0;
    for (auto _ : state) {
        const fs::path out = fx.root / "out7z";
        fs::remove_all(out);
        const auto t0 = std::chrono::steady_clock::now();
        runChild({"7z", "x", "-bd", "-y", "-o" + out.string(), fx.archive.string()}, &rss);
        state.SetIterationTime(seconds(t0));
        fs::remove_all(out);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(fx.bytes * state.iterations()));
    state.counters["peak_rss_MiB"] = rss / 1024.0;
}

// The installer's extraction of the payload mapped from a packed file,
// through the disk outputer, in a child process of this program.
void BM_HalvinExtract(benchmark::State& state) {
    const Fixture& fx = fixture();
    const fs::path packed = fx.root / "packed";
    if (!fs::exists(packed)) {
        std::ifstream in(fx.archive, std::ios::binary);
        const std::string archive((std::istreambuf_iterator<char>(in)), {});
        PayloadTrailer t{};
        t.offset = 16;
        t.size = archive.size();
        std::memcpy(t.magic, kPayloadMagic, 8);
        unsigned char tail[kPayloadTrailerSize];
        formatPayloadTrailer(t, tail);
        std::ofstream out(packed, std::ios::binary);
        out << std::string(16, 'p') << archive;
        out.write(reinterpret_cast<const char*>(tail), sizeof tail);
    }
    long rss = 0;
    for (auto _ : state) {
        const fs::path out = fx.root / "outhalvin";
        fs::remove_all(out);
        const auto t0 = std::chrono::steady_clock::now();
        const int rc = runChild(
            {"/proc/self/exe", "--extract-child", packed.string(), out.string() + "/"}, &rss);
        state.SetIterationTime(seconds(t0));
        if (rc != 0) state.SkipWithError("extraction failed");
        fs::remove_all(out);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(fx.bytes * state.iterations()));
    state.counters["peak_rss_MiB"] = rss / 1024.0;
    state.counters["largest_item_MiB"] = fx.largest / 1048576.0;
    state.counters["rss_goal_MiB"] = fx.largest / 1048576.0 + 64;
}

BENCHMARK(BM_SevenZipX)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_HalvinExtract)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// The child: maps the payload of the packed file and extracts it into the
// folder (AppData items go to the per-user set-up folder under TMPDIR's
// scratch home the parent gave it).
int extractChild(const char* packed, const char* folder) {
    PayloadResource payload;
    if (!payload.load(packed)) return 2;
    CDiskOutputer outputer(win::utf8ToUtf16(folder), nullptr);
    return extractArchive(payload, outputer, nullptr) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 4 && std::string(argv[1]) == "--measure") return measure(argv[2], argv + 3);
    if (argc == 4 && std::string(argv[1]) == "--extract-child") {
        // The set-up folder (AppData root) goes beside the output.
        setenv("XDG_DATA_HOME", (std::string(argv[3]) + "appdata").c_str(), 1);
        return extractChild(argv[2], argv[3]);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // HALVIN_BENCH_KEEP=1 keeps the tree and the archive (for a profiler).
    if (!std::getenv("HALVIN_BENCH_KEEP")) {
        std::error_code ec;
        fs::remove_all(fixture().root, ec);
    }
    return 0;
}
