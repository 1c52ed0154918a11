// The whole client on one machine, as `make run` starts it: orvanto-sim once,
// then the launcher from a copy of the release client folder (offscreen),
// without a classroom, so that each run is the host's road up to the end of
// the login: the components, the account's login, the transport, the web API
// session, the logout.
//
//   BM_LaunchToEndOfLogin   wall time per launch; counters: the client's peak
//                           resident memory (MiB) and its CPU time (ms) per
//                           run.
//
// The copy and the client's data live under TMPDIR (else /tmp).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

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
