#pragma once
// Shared pieces of the installer's tests: scratch folders, programs run to
// their end, 7z fixtures made with the system's 7z and bsdtar, payload files,
// the install log as lines, and an observer that records what it is told.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "installer/setup/halvin_interfaces.h"
#include "installer/setup/payload.h"
#include "installer/setup/setup_log.h"
#include "platform/win/strings.h"

extern char** environ;

namespace halvintest {

namespace fs = std::filesystem;

// A fresh folder of this test under TMPDIR, ending in '/'.
inline std::string scratch(const std::string& name = {}) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const fs::path p = fs::path(std::getenv("TMPDIR")) /
                       (std::string(info->test_suite_name()) + "." + info->name() + name);
    fs::remove_all(p);
    fs::create_directories(p);
    return p.string() + "/";
}

inline void writeFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

inline std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs argv[0] (searched in PATH) to its end in `folder`; its exit status,
// or -1. `env` changes this process's environment for it: "NAME=value" sets
// a variable, "NAME" alone removes it; the last change of a name counts.
inline int run(const std::vector<std::string>& argv, const std::string& folder = {},
               const std::vector<std::string>& env = {}) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    auto nameOf = [](const std::string& e) { return e.substr(0, e.find('=')); };
    std::vector<char*> envp;
    for (char** e = environ; *e; ++e) {
        bool changed = false;
        for (const auto& c : env) changed = changed || nameOf(c) == nameOf(*e);
        if (!changed) envp.push_back(*e);
    }
    // The last change of a name counts.
    for (std::size_t i = 0; i < env.size(); ++i) {
        bool later = false;
        for (std::size_t j = i + 1; j < env.size(); ++j)
            later = later || nameOf(env[j]) == nameOf(env[i]);
        if (!later && env[i].find('=') != std::string::npos)
            envp.push_back(const_cast<char*>(env[i].c_str()));
    }
    envp.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&fa, folder.c_str());
    // The tools' own chatter stays out of the test output.
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Reaps every child that has ended or ends (programs the installer started
// without waiting for them).
inline void reapChildren() {
    while (waitpid(-1, nullptr, 0) > 0 || errno == EINTR) {
    }
}

// A 7z archive of the entries of `tree` (paths relative to it), made with
// the system's 7z: LZMA2, or the BCJ2 filter with LZMA streams.
inline std::string make7z(const std::string& tree, const std::vector<std::string>& entries,
                          bool bcj2 = false) {
    const std::string out = tree.substr(0, tree.size() - 1) + (bcj2 ? ".bcj2.7z" : ".7z");
    fs::remove(out);
    std::vector<std::string> cmd = {"7z", "a", "-t7z", "-bd", "-y", "-mx=1"};
    if (bcj2) {
        for (const char* m :
             {"-m0=BCJ2", "-m1=LZMA", "-m2=LZMA", "-m3=LZMA", "-mb0:1", "-mb0s1:2", "-mb0s2:3"})
            cmd.push_back(m);
    } else {
        cmd.push_back("-m0=LZMA2");
    }
    cmd.push_back(out);
    cmd.push_back("--");
    cmd.insert(cmd.end(), entries.begin(), entries.end());
    EXPECT_EQ(run(cmd, tree), 0);
    return out;
}

// A program file: some bytes, then the archive and its trailer.
inline std::string makePayloadFile(const std::string& path, const std::string& archive) {
    std::string bytes =
        "\x7f"
        "ELF not really a program";
    PayloadTrailer t{};
    t.offset = bytes.size();
    t.size = archive.size();
    std::copy(std::begin(kPayloadMagic), std::end(kPayloadMagic), t.magic);
    unsigned char tail[kPayloadTrailerSize];
    formatPayloadTrailer(t, tail);
    bytes += archive;
    bytes.append(reinterpret_cast<const char*>(tail), sizeof tail);
    writeFile(path, bytes);
    return path;
}

// The install log's entries without their time stamps; the file must start
// with the byte-order mark.
inline std::vector<std::string> logLines() {
    SetupLog::close();
    const std::string bytes = readFile(SetupLog::filePath());
    std::vector<std::string> lines;
    if (bytes.size() < 2 || bytes[0] != '\xFF' || bytes[1] != '\xFE') return lines;
    std::u16string text;
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2)
        text += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                      static_cast<unsigned char>(bytes[i + 1]) << 8);
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t eol = text.find(u"\r\n", pos);
        if (eol == std::u16string::npos) eol = text.size();
        std::u16string line = text.substr(pos, eol - pos);
        if (line.size() > 22 && line[0] == u'[' && line[20] == u']') line.erase(0, 22);
        lines.push_back(win::utf16ToUtf8(line));
        pos = eol + 2;
    }
    return lines;
}

inline int countLines(const std::vector<std::string>& lines, const std::string& part) {
    int n = 0;
    for (const auto& l : lines) n += l.find(part) != std::string::npos;
    return n;
}

// Starts the install log afresh for a test.
inline void freshLog() {
    SetupLog::close();
    fs::remove(SetupLog::filePath());
}

// Records the observer calls; waitFor() lets a test wait for a worker's
// report.
class RecordingObserver : public IHalvinObserver {
public:
    struct Progress {
        double fraction;
        std::string text;
    };

    void onCheckResult(CheckResult r) override { note("check" + std::to_string(r)); }
    void onClientRunning() override { note("running"); }
    void onProgress(double f, const std::u16string& t) override {
        std::lock_guard<std::mutex> lock(m_);
        progress.push_back({f, win::utf16ToUtf8(t)});
    }
    void onProgressCount(int d, int t) override {
        note("count" + std::to_string(d) + "/" + std::to_string(t));
    }
    void onDecompressFail(const std::u16string& f) override { note("fail:" + win::utf16ToUtf8(f)); }
    void onDecompressFinish(bool ok) override { note(ok ? "finish:1" : "finish:0"); }

    bool waitFor(const std::string& event) {
        std::unique_lock<std::mutex> lock(m_);
        return cv_.wait_for(lock, std::chrono::seconds(20), [&] {
            return std::find(events.begin(), events.end(), event) != events.end();
        });
    }
    std::vector<std::string> snapshot() {
        std::lock_guard<std::mutex> lock(m_);
        return events;
    }

    std::vector<std::string> events;
    std::vector<Progress> progress;

private:
    void note(const std::string& e) {
        std::lock_guard<std::mutex> lock(m_);
        events.push_back(e);
        cv_.notify_all();
    }
    std::mutex m_;
    std::condition_variable cv_;
};

}  // namespace halvintest
