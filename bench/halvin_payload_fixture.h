#pragma once
// The 250 MB client-like payload that the installer's benchmarks extract:
// real x86 code from the system's libraries, text, and incompressible
// media-like files, packed by the system's 7z with the BCJ2 filter, made
// once per run under TMPDIR. runChild starts a program to its end; asked for
// its peak RSS it goes through "/proc/self/exe --measure REPORT", which the
// benchmark's main must answer.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

extern char** environ;

namespace halvinbench {

namespace fs = std::filesystem;

inline constexpr std::uint64_t kTreeBytes = 250ull << 20;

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
inline int runChild(const std::vector<std::string>& argv, long* maxRssKiB) {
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

// The system's shared libraries and programs, largest first: real x86 code
// for BCJ2.
inline std::vector<fs::path> codeFiles() {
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

inline void writeBytes(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

inline const Fixture& fixture() {
    static Fixture f = [] {
        Fixture fx;
        const char* tmp = std::getenv("TMPDIR");
        fx.root = fs::path(tmp && *tmp ? tmp : "/tmp") /
                  ("bench_halvin_payload." + std::to_string(getpid()));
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

}  // namespace halvinbench
