// Extraction of a 250 MB client-like payload packed with the BCJ2 filter:
// the installer's silent extraction against the system's `7z x` of the same
// archive, in MB/s of unpacked bytes, and the installer's peak memory against
// the largest item.
//
// The tree is made once per run under TMPDIR (real x86 code from the
// system's libraries, text, and incompressible media-like files), packed
// with 7z, and removed at the end. Each extraction runs in a child process,
// so that its peak RSS is its own. HALVIN_BENCH_KEEP=1 keeps the files. Goals: >= 0.8 x the MB/s of
// `7z x`, peak RSS <= largest item + 64 MiB.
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

#include "installer/setup/disk_outputer.h"
#include "installer/setup/halvin_decompressor.h"
#include "installer/setup/payload.h"
#include "installer/setup/payload_extract.h"
#include "platform/win/strings.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kTreeBytes = 250ull << 20;

struct Fixture {
    fs::path root;
    fs::path archive;
    std::uint64_t bytes = 0;    // unpacked
    std::uint64_t largest = 0;  // the largest item
};

// Runs a program to its end; its exit status and, when asked, its peak RSS
// (KiB). A process started from this one would count this one's memory in
// its peak, so the program is started by a small copy of this one
// ("--measure") that starts it in turn and reports its peak.
int runChild(const std::vector<std::string>& argv, long* maxRssKiB) {
    std::vector<std::string> full = argv;
    std::string report;
    if (maxRssKiB) {
        char tmpl[] = "/tmp/bench_halvin_rss.XXXXXX";
        const int fd = mkstemp(tmpl);
        if (fd < 0) return -1;
        close(fd);
        report = tmpl;
        full.insert(full.begin(), {"/proc/self/exe", "--measure", report});
    }
    std::vector<char*> args;
    for (const auto& a : full) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    if (maxRssKiB) {
        std::ifstream(report) >> *maxRssKiB;
        std::remove(report.c_str());
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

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

// The system's shared libraries and programs, largest first: real x86 code
// for BCJ2.
std::vector<fs::path> codeFiles() {
    std::vector<std::pair<std::uintmax_t, fs::path>> found;
    std::error_code ec;
    for (const char* dir : {"/usr/lib/x86_64-linux-gnu", "/usr/bin"}) {
        for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
            if (!it->is_regular_file(ec) || it->is_symlink(ec)) continue;
            const auto size = it->file_size(ec);
            // Libraries as a client carries them: none larger than 24 MB.
            if (!ec && size > 64 * 1024 && size <= (24u << 20))
                found.emplace_back(size, it->path());
        }
    }
    std::sort(found.rbegin(), found.rend());
    std::vector<fs::path> out;
    for (auto& f : found) out.push_back(f.second);
    return out;
}

void writeBytes(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

const Fixture& fixture() {
    static Fixture f = [] {
        Fixture fx;
        const char* tmp = std::getenv("TMPDIR");
        fx.root = fs::path(tmp && *tmp ? tmp : "/tmp") /
                  ("bench_halvin_extract." + std::to_string(getpid()));
        const fs::path tree = fx.root / "tree";
        const fs::path version = tree / "InstallDir" / "2.0.0.20";
        std::mt19937_64 rng(7);
        auto note = [&](const fs::path& p) {
            const auto size = fs::file_size(p);
            fx.bytes += size;
            fx.largest = std::max<std::uint64_t>(fx.largest, size);
        };
        // 60 %: code.
        int n = 0;
        for (const fs::path& src : codeFiles()) {
            if (fx.bytes >= kTreeBytes * 6 / 10) break;
            const fs::path dst =
                version / ("lib" + std::to_string(n++) + "_" + src.filename().string());
            fs::create_directories(dst.parent_path());
            fs::copy_file(src, dst, fs::copy_options::overwrite_existing);
            note(dst);
        }
        // 25 %: text and configuration of many small files.
        const char* words[] = {"lesson", "teacher", "student", "board", "page",   "stroke",
                               "audio",  "video",   "channel", "login", "report", "upload"};
        for (int i = 0; fx.bytes < kTreeBytes * 85 / 100; ++i) {
            std::string text;
            const std::size_t want = 4096 + rng() % (512 * 1024);
            while (text.size() < want) {
                text += words[rng() % 12];
                text += (rng() % 9 == 0) ? "\n" : " ";
            }
            const fs::path p = version / "res" / ("text" + std::to_string(i) + ".txt");
            writeBytes(p, text);
            note(p);
        }
        // 15 %: media that does not compress, up to 24 MB an item.
        for (int i = 0; fx.bytes < kTreeBytes; ++i) {
            std::string data(
                std::min<std::uint64_t>(kTreeBytes - fx.bytes + 1, (4 + rng() % 21) << 20), '\0');
            for (std::size_t k = 0; k + 8 <= data.size(); k += 8) {
                const std::uint64_t v = rng();
                std::memcpy(&data[k], &v, 8);
            }
            const fs::path p = tree / "AppData" / ("media" + std::to_string(i) + ".bin");
            writeBytes(p, data);
            note(p);
        }
        fx.archive = fx.root / "payload.7z";
        const int rc = runChild({"sh", "-c",
                                 "cd '" + tree.string() +
                                     "' && 7z a -t7z -bd -y -mx=3 -m0=BCJ2 -m1=LZMA -m2=LZMA "
                                     "-m3=LZMA -mb0:1 -mb0s1:2 -mb0s2:3 '" +
                                     fx.archive.string() + "' InstallDir AppData"},
                                nullptr);
        if (rc != 0) std::fprintf(stderr, "7z failed: %d\n", rc);
        return fx;
    }();
    return f;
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
