// The launcher's start over a 300 MB client tree (30 files of 10 MB, every
// byte listed in config/ZQ.exe.dat as 1 MB ranges), cold cache: before each
// iteration the page cache is dropped whole (/proc/sys/vm/drop_caches, when
// this process may write it: as root), else the tree's pages are dropped
// (POSIX_FADV_DONTNEED after a sync). The label says which.
//
//   BM_LaunchToHostEntry/prefetch:{0,1}  the real studara program, spawned in
//       the tree's launcher folder, timed until its host entry zqmain is
//       called: what the prefetch costs before the host frame is entered.
//   BM_ClientStartReads/prefetch:{0,1}   the prefetch (or none), then reading
//       every listed range as the client would at start: what it saves.
//   BM_PrefetchListAlone                 readList over the cold tree: the
//       launcher's wait, per file (must stay far below 5 s).
//
// The tree lives under BENCH_LAUNCHER_DIR, else TMPDIR, else /tmp (a tmpfs
// has no cold cache to measure).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "launcher/prefetch_list.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int kFiles = 30;
constexpr std::uint32_t kFileSize = 10u << 20;
constexpr std::uint32_t kRange = 1u << 20;

void put32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>(v >> (8 * i));
}

struct Tree {
    fs::path root;    // the launcher's folder
    fs::path client;  // root/v1
    std::vector<fs::path> files;
    std::string list;  // the prefetch list's bytes
};

const Tree& tree() {
    static const Tree t = [] {
        Tree t;
        const char* dir = std::getenv("BENCH_LAUNCHER_DIR");
        if (!dir || !*dir) dir = std::getenv("TMPDIR");
        t.root = fs::path(dir && *dir ? dir : "/tmp") / "bench_launcher_start";
        fs::remove_all(t.root);
        t.client = t.root / "v1";
        fs::create_directories(t.client / "config");
        fs::create_directories(t.client / "bin");
        std::vector<char> data(kFileSize);
        for (std::size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<char>(i * 2654435761u >> 24);
        std::string list(16, '\0');
        list.append(40, '\0');
        put32(list, kFiles);
        for (int f = 0; f < kFiles; ++f) {
            const std::string name = "bin/part" + std::to_string(f) + ".so";
            t.files.push_back(t.client / name);
            std::ofstream(t.files.back(), std::ios::binary).write(data.data(), data.size());
            put32(list, 0);
            put32(list, 0);
            std::string path(260, '\0');
            path.replace(0, name.size(), name);
            list += path;
            put32(list, 0);
            list.append(16 * 24, '\0');
            put32(list, kFileSize / kRange);
            for (std::uint32_t off = 0; off < kFileSize; off += kRange) {
                put32(list, off);
                put32(list, off);
                put32(list, kRange);
            }
        }
        put32(list, static_cast<std::uint32_t>(
                        ::crc32(0, reinterpret_cast<const Bytef*>(list.data()), list.size())));
        t.list = list;
        std::ofstream(t.root / "Launcher.xml")
            << "<LauncherInfo><VersionInfo zqPath=\"v1\" Enable=\"1\" Index=\"1\"/></LauncherInfo>";
        const fs::path bin = fs::read_symlink("/proc/self/exe").parent_path();
        fs::copy_file(bin / "studara", t.root / "studara", fs::copy_options::overwrite_existing);
        fs::copy_file(bin / "libbench_hostrel.so", t.client / "libhostrel.so",
                      fs::copy_options::overwrite_existing);
        return t;
    }();
    return t;
}

void setPrefetchList(bool on) {
    const fs::path p = tree().client / kPrefetchListName;
    if (on)
        std::ofstream(p, std::ios::binary | std::ios::trunc) << tree().list;
    else
        fs::remove(p);
}

// Drops the whole page cache when allowed; false when only the tree's pages
// could be dropped.
bool dropCache() {
    ::sync();
    const int fd = ::open("/proc/sys/vm/drop_caches", O_WRONLY | O_CLOEXEC);
    if (fd >= 0) {
        const bool dropped = ::write(fd, "3", 1) == 1;
        ::close(fd);
        if (dropped) return true;
    }
    for (const fs::path& f : tree().files) {
        const int file = ::open(f.c_str(), O_RDONLY);
        ::posix_fadvise(file, 0, 0, POSIX_FADV_DONTNEED);
        ::close(file);
    }
    return false;
}

void labelCold(benchmark::State& state, bool wholeCache) {
    state.SetLabel(wholeCache ? "cold: drop_caches" : "cold: DONTNEED on the tree");
}

// What the client reads at start: every listed range.
void readRanges() {
    std::vector<char> buf(kRange);
    for (const fs::path& f : tree().files) {
        const int fd = ::open(f.c_str(), O_RDONLY);
        for (std::uint32_t off = 0; off < kFileSize; off += kRange)
            benchmark::DoNotOptimize(::pread(fd, buf.data(), kRange, off));
        ::close(fd);
    }
}

void BM_LaunchToHostEntry(benchmark::State& state) {
    setPrefetchList(state.range(0) != 0);
    const std::string program = (tree().root / "studara").string();
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    // The host entry writes a byte to descriptor 100 as it is called.
    std::vector<char*> envp;
    for (char** e = environ; *e; ++e) envp.push_back(*e);
    std::string readyFd = "FAKE_HOSTREL_READY_FD=100";
    envp.push_back(readyFd.data());
    envp.push_back(nullptr);
    bool wholeCache = false;
    for (auto _ : state) {
        wholeCache = dropCache();
        int ready[2];
        if (::pipe2(ready, O_CLOEXEC) != 0) {
            state.SkipWithError("no pipe");
            break;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, ready[1], 100);
        const auto start = std::chrono::steady_clock::now();
        pid_t pid = 0;
        const int rc = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
        posix_spawn_file_actions_destroy(&actions);
        ::close(ready[1]);
        char byte = 0;
        const bool entered = rc == 0 && ::read(ready[0], &byte, 1) == 1;
        const auto end = std::chrono::steady_clock::now();
        ::close(ready[0]);
        int status = 0;
        if (rc == 0) ::waitpid(pid, &status, 0);
        if (!entered || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("studara did not reach the host entry");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
    labelCold(state, wholeCache);
}
BENCHMARK(BM_LaunchToHostEntry)
    ->ArgName("prefetch")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

void BM_ClientStartReads(benchmark::State& state) {
    setPrefetchList(true);
    bool wholeCache = false;
    for (auto _ : state) {
        state.PauseTiming();
        wholeCache = dropCache();
        state.ResumeTiming();
        if (state.range(0)) runPrefetch(tree().client.string(), {}, true);
        readRanges();
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t{kFiles} * kFileSize);
    labelCold(state, wholeCache);
}
BENCHMARK(BM_ClientStartReads)
    ->ArgName("prefetch")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_PrefetchListAlone(benchmark::State& state) {
    setPrefetchList(true);
    double worst = 0;
    bool wholeCache = false;
    for (auto _ : state) {
        state.PauseTiming();
        wholeCache = dropCache();
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        PrefetchList(tree().client.string(), {}).readList(kPrefetchListName);
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        if (ms > worst) worst = ms;
    }
    state.counters["worst_ms_per_file"] = worst / kFiles;
    labelCold(state, wholeCache);
}
BENCHMARK(BM_PrefetchListAlone)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // 300 MB are not left behind.
    std::error_code ec;
    const char* dir = std::getenv("BENCH_LAUNCHER_DIR");
    if (!dir || !*dir) dir = std::getenv("TMPDIR");
    fs::remove_all(fs::path(dir && *dir ? dir : "/tmp") / "bench_launcher_start", ec);
    return 0;
}
