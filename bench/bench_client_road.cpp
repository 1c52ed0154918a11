// The whole client on one machine, as `make run` starts it: orvanto-sim, then
// the launcher from a copy of the release client folder (offscreen).
//
//   BM_LaunchToEndOfLogin   without a classroom, one sim for every run: the
//                           host's road up to the end of the login (the
//                           components, the account's login, the transport,
//                           the web API session, the logout); wall time per
//                           launch; counters: the client's peak resident
//                           memory (MiB) and its CPU time (ms) per run.
//   BM_LaunchToFirstTeacherStroke
//                           with the classroom, a sim per run whose teacher
//                           steps every millisecond and whose student is the
//                           host's hand: from the launcher's start to the
//                           record the host logs once the classroom's window
//                           has painted the teacher's first stroke ("lesson
//                           first paint on screen"; the log's millisecond
//                           clock against the wall clock at the launch);
//                           counters: the client's peak resident memory over
//                           the lesson (MiB), the part of the time after the
//                           classroom's whiteboard session (ms), and the part
//                           from the stroke's arrival in the classroom to the
//                           window's paint of it (ms), both from the records.
//   BM_IdleInTheLesson      with the classroom, the class started and the
//                           teacher silent: the client's CPU over 10 s, as a
//                           percentage of one core (goal below 2 outside
//                           video; the class has joined the media group),
//                           and its resident memory.
//
// The copies and the client's data live under TMPDIR (else /tmp).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/log/zellog_record.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Setup {
    fs::path root;
    fs::path client;
    pid_t sim = -1;
    std::vector<std::string> env;
};

std::vector<char*> pointers(std::vector<std::string>& v) {
    std::vector<char*> p;
    for (auto& s : v) p.push_back(s.data());
    p.push_back(nullptr);
    return p;
}

pid_t spawn(std::vector<std::string> args, std::vector<std::string> env, const fs::path& out) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    auto argv = pointers(args);
    auto envp = pointers(env);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    return pid;
}

std::string readFile(const fs::path& p) {
    std::ifstream in(p);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

Setup& setup() {
    static Setup s = [] {
        Setup s;
        const char* tmp = std::getenv("TMPDIR");
        s.root = fs::path(tmp && *tmp ? tmp : "/tmp") / "bench_client_road";
        fs::remove_all(s.root);
        s.client = s.root / "client";
        fs::create_directories(s.root);
        fs::copy(ORV_CLIENT_DIR, s.client,
                 fs::copy_options::recursive | fs::copy_options::create_hard_links);
        for (const auto& e : fs::recursive_directory_iterator(s.client))
            if (e.path().filename() == "libdovadavov.so") fs::remove(e.path());
        for (char** e = environ; *e; ++e) {
            const std::string kv = *e;
            if (kv.rfind("XDG_", 0) == 0 || kv.rfind("APPLICATION_ROOT_PATH=", 0) == 0) continue;
            s.env.push_back(kv);
        }
        for (const char* d : {"data", "config", "cache", "run"}) {
            fs::create_directories(s.root / d);
        }
        fs::permissions(s.root / "run", fs::perms::owner_all, fs::perm_options::replace);
        s.env.push_back("XDG_DATA_HOME=" + (s.root / "data").string());
        s.env.push_back("XDG_CONFIG_HOME=" + (s.root / "config").string());
        s.env.push_back("XDG_CACHE_HOME=" + (s.root / "cache").string());
        s.env.push_back("XDG_RUNTIME_DIR=" + (s.root / "run").string());
        s.env.push_back("QT_QPA_PLATFORM=offscreen");
        s.sim = spawn({ORV_SIM, "--client", s.client.string(), "--max-seconds", "3600"}, s.env,
                      s.root / "sim.log");
        for (int i = 0; i < 300 && readFile(s.root / "sim.log").find("orvanto-sim: ready") ==
                                       std::string::npos;
             ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return s;
    }();
    return s;
}

void BM_LaunchToEndOfLogin(benchmark::State& state) {
    Setup& s = setup();
    if (s.sim < 0 || readFile(s.root / "sim.log").find("orvanto-sim: ready") == std::string::npos) {
        state.SkipWithError("orvanto-sim did not start");
        return;
    }
    double rssMiB = 0;
    double cpuMs = 0;
    for (auto _ : state) {
        const pid_t pid = spawn({(s.client / "studara").string()}, s.env, s.root / "client.out");
        int status = 0;
        rusage ru{};
        if (pid < 0 || wait4(pid, &status, 0, &ru) != pid || !WIFEXITED(status) ||
            WEXITSTATUS(status) != 0) {
            state.SkipWithError("the launcher did not end with 0");
            return;
        }
        rssMiB = std::max(rssMiB, ru.ru_maxrss / 1024.0);
        cpuMs += (ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1000.0 +
                 (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1000.0;
    }
    state.counters["peak_rss_MiB"] = rssMiB;
    state.counters["cpu_ms"] = benchmark::Counter(cpuMs, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_LaunchToEndOfLogin)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

// A copy of the client folder with the classroom, its own data folders and
// environment, for a sim of its own.
struct LessonSetup {
    fs::path root, client, data;
    std::vector<std::string> env;
};

LessonSetup& lessonSetup() {
    static LessonSetup s = [] {
        LessonSetup s;
        s.root = setup().root / "lesson";
        s.client = s.root / "client";
        s.data = s.root / "data";
        fs::create_directories(s.root);
        fs::copy(ORV_CLIENT_DIR, s.client,
                 fs::copy_options::recursive | fs::copy_options::create_hard_links);
        for (const auto& kv : setup().env)
            if (kv.rfind("XDG_", 0) != 0) s.env.push_back(kv);
        for (const char* d : {"config", "cache", "run"}) fs::create_directories(s.root / d);
        fs::permissions(s.root / "run", fs::perms::owner_all, fs::perm_options::replace);
        s.env.push_back("XDG_DATA_HOME=" + s.data.string());
        s.env.push_back("XDG_CONFIG_HOME=" + (s.root / "config").string());
        s.env.push_back("XDG_CACHE_HOME=" + (s.root / "cache").string());
        s.env.push_back("XDG_RUNTIME_DIR=" + (s.root / "run").string());
        return s;
    }();
    return s;
}

bool waitForLine(const fs::path& log, const std::string& line, std::chrono::seconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (readFile(log).find(line) == std::string::npos) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

std::int64_t wallMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// A record's local time as milliseconds since the epoch.
std::int64_t recordMs(const zellog::RecordTime& t) {
    std::tm tm{};
    tm.tm_year = t.year - 1900;
    tm.tm_mon = t.month - 1;
    tm.tm_mday = t.day;
    tm.tm_hour = t.hour;
    tm.tm_min = t.minute;
    tm.tm_sec = t.second;
    tm.tm_isdst = -1;
    return static_cast<std::int64_t>(std::mktime(&tm)) * 1000 + t.milliseconds;
}

// The times of the first records whose message holds each text (-1: none).
std::vector<std::int64_t> firstRecords(const fs::path& data,
                                       const std::vector<std::string>& texts) {
    std::vector<std::int64_t> at(texts.size(), -1);
    std::uint32_t key[4];
    zellog::recordKey(key);
    for (const auto& e : fs::recursive_directory_iterator(data)) {
        if (e.path().extension() != ".lg") continue;
        const std::string bytes = readFile(e.path());
        for (std::size_t pos = 8; pos < bytes.size();) {
            zellog::ParsedRecord r;
            if (!zellog::parseRecord(std::string_view(bytes).substr(pos), key, r)) break;
            pos += r.length;
            for (std::size_t i = 0; i < texts.size(); ++i)
                if (at[i] < 0 && r.message.find(texts[i]) != std::string::npos)
                    at[i] = recordMs(r.time);
        }
    }
    return at;
}

void stop(pid_t pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
}

void BM_LaunchToFirstTeacherStroke(benchmark::State& state) {
    LessonSetup& s = lessonSetup();
    double rssMiB = 0, scriptMs = 0, paintMs = 0;
    for (auto _ : state) {
        fs::remove_all(s.data);
        fs::create_directories(s.data);
        const fs::path simLog = s.root / "sim.log";
        const pid_t sim = spawn({ORV_SIM, "--client", s.client.string(), "--max-seconds", "120",
                                 "--teacher-step-ms", "1", "--scripted-student"},
                                s.env, simLog);
        if (sim < 0 || !waitForLine(simLog, "orvanto-sim: ready", std::chrono::seconds(30))) {
            stop(sim);
            state.SkipWithError("orvanto-sim did not start");
            return;
        }
        const std::int64_t launched = wallMs();
        const pid_t pid = spawn({(s.client / "studara").string()}, s.env, s.root / "client.out");
        int status = 0;
        waitpid(sim, &status, 0);
        const bool ended = WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
                           readFile(simLog).find("the lesson ended") != std::string::npos;
        rusage ru{};
        kill(pid, SIGTERM);
        if (pid < 0 || wait4(pid, &status, 0, &ru) != pid || !ended || !WIFEXITED(status) ||
            WEXITSTATUS(status) != 0) {
            state.SkipWithError("the lesson did not run to its end");
            return;
        }
        const auto at =
            firstRecords(s.data, {"setSession ", "s2c_PaintReq ", "lesson first paint on screen"});
        if (at[0] < 0 || at[1] < 0 || at[2] < 0) {
            state.SkipWithError("the classroom's window showed no teacher's stroke");
            return;
        }
        state.SetIterationTime(static_cast<double>(at[2] - launched) / 1000.0);
        rssMiB = std::max(rssMiB, ru.ru_maxrss / 1024.0);
        scriptMs += static_cast<double>(at[2] - at[0]);
        paintMs += static_cast<double>(at[2] - at[1]);
    }
    state.counters["peak_rss_MiB"] = rssMiB;
    state.counters["script_ms"] = benchmark::Counter(scriptMs, benchmark::Counter::kAvgIterations);
    state.counters["to_screen_ms"] =
        benchmark::Counter(paintMs, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_LaunchToFirstTeacherStroke)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseManualTime();

// utime + stime of a process in clock ticks, and its resident memory (KiB).
bool processCounters(pid_t pid, long long& ticks, long long& rssKiB) {
    const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return false;
    std::istringstream in(stat.substr(close + 2));
    std::string field;
    long long utime = 0, stime = 0;
    // Fields from the state (3rd) on: utime is the 14th, stime the 15th.
    for (int i = 3; i <= 15 && in >> field; ++i) {
        if (i == 14) utime = std::stoll(field);
        if (i == 15) stime = std::stoll(field);
    }
    ticks = utime + stime;
    std::istringstream status(readFile("/proc/" + std::to_string(pid) + "/status"));
    rssKiB = 0;
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) rssKiB = std::stoll(line.substr(6));
    return true;
}

void BM_IdleInTheLesson(benchmark::State& state) {
    LessonSetup& s = lessonSetup();
    for (auto _ : state) {
        fs::remove_all(s.data);
        fs::create_directories(s.data);
        const fs::path simLog = s.root / "sim-idle.log";
        // The teacher starts the class and then waits ten minutes.
        const pid_t sim = spawn({ORV_SIM, "--client", s.client.string(), "--max-seconds", "120",
                                 "--teacher-step-ms", "600000"},
                                s.env, simLog);
        if (sim < 0 || !waitForLine(simLog, "orvanto-sim: ready", std::chrono::seconds(30))) {
            stop(sim);
            state.SkipWithError("orvanto-sim did not start");
            return;
        }
        const pid_t pid = spawn({(s.client / "studara").string()}, s.env, s.root / "client.out");
        if (!waitForLine(simLog, "teacher: class start", std::chrono::seconds(60))) {
            stop(pid);
            stop(sim);
            state.SkipWithError("the class did not start");
            return;
        }
        // The start's own work settles first.
        std::this_thread::sleep_for(std::chrono::seconds(2));
        long long ticks0 = 0, ticks1 = 0, rss = 0, rssMax = 0;
        processCounters(pid, ticks0, rss);
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < 20; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            processCounters(pid, ticks1, rss);
            rssMax = std::max(rssMax, rss);
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        const double cpuSeconds = static_cast<double>(ticks1 - ticks0) / sysconf(_SC_CLK_TCK);
        state.counters["cpu_percent_of_core"] = 100.0 * cpuSeconds / seconds;
        state.counters["rss_MiB"] = static_cast<double>(rssMax) / 1024.0;
        state.SetIterationTime(seconds);
        stop(pid);
        stop(sim);
    }
}
BENCHMARK(BM_IdleInTheLesson)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    Setup& s = setup();
    if (s.sim > 0) {
        kill(s.sim, SIGTERM);
        int status = 0;
        waitpid(s.sim, &status, 0);
    }
    fs::remove_all(s.root);
    benchmark::Shutdown();
    return 0;
}
