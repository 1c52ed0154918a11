// GoogleTest main shared by every test executable. Points HOME, TMPDIR and the
// XDG folders at a fresh temporary folder so that no test touches the real home,
// and removes it afterwards.
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

std::string makeScratch() {
    std::string tmpl = "/tmp/orvtest.XXXXXX";
    if (!mkdtemp(tmpl.data())) {
        std::perror("mkdtemp");
        std::exit(2);
    }
    return tmpl;
}

void pointEnvAt(const std::filesystem::path& root) {
    const struct {
        const char* var;
        const char* sub;
    } dirs[] = {
        {"HOME", "home"},
        {"TMPDIR", "tmp"},
        {"XDG_DATA_HOME", "data"},
        {"XDG_CONFIG_HOME", "config"},
        {"XDG_CACHE_HOME", "cache"},
        {"XDG_RUNTIME_DIR", "run"},
        {"XDG_DOCUMENTS_DIR", "home/Documents"},
    };
    for (const auto& d : dirs) {
        auto p = root / d.sub;
        std::filesystem::create_directories(p);
        setenv(d.var, p.c_str(), 1);
    }
    std::filesystem::permissions(root / "run", std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
}

volatile sig_atomic_t g_child = 0;

void forwardSignal(int sig) {
    if (g_child > 0) kill(static_cast<pid_t>(g_child), sig);
}

// Runs this program again as a child with the environment set up; returns
// its exit status (256 + the signal that ended it), or -1 when it could not
// be started. The child, not this process, takes the pid-named endpoints of
// the scratch folder; this process goes on to exit normally, so that what it
// set up at load is removed. Libraries start threads while they load: the
// child is spawned, not forked, so no copy of a threaded process runs code.
int runAgain(char** argv) {
    pid_t child = 0;
    if (posix_spawn(&child, "/proc/self/exe", nullptr, nullptr, argv, environ) != 0) return -1;
    // A runner that stops this process on a time-out stops the tests too.
    g_child = child;
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) std::signal(sig, forwardSignal);
    int status = 0;
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR) return -1;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 256 + WTERMSIG(status);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    // Libraries read these folders while they are loaded, before main: the
    // tests run in a child that starts with them already pointed at the
    // scratch folder.
    std::string root;
    bool owner = true;
    if (const char* ready = std::getenv("ORV_TEST_ENV_READY"); ready && *ready) {
        root = ready;
        owner = false;                   // the parent removes the folder
        unsetenv("ORV_TEST_ENV_READY");  // not for the processes a test starts
    } else {
        root = makeScratch();
        // A test may start helper processes: the scratch root is inherited by them.
        setenv("ORV_TEST_SCRATCH", root.c_str(), 1);
        pointEnvAt(root);
        setenv("ORV_TEST_ENV_READY", root.c_str(), 1);
        const int rc = runAgain(argv);
        unsetenv("ORV_TEST_ENV_READY");
        if (rc >= 0) {
            std::error_code ec;
            if (!std::getenv("ORV_KEEP_SCRATCH")) std::filesystem::remove_all(root, ec);
            if (rc > 255) {  // end the same way, for the runner's report
                std::signal(rc - 256, SIG_DFL);
                std::raise(rc - 256);
            }
            return rc & 0xFF;
        }
        // Could not run again: go on with the folders set after loading.
    }
    ::testing::InitGoogleTest(&argc, argv);
    const int rc = RUN_ALL_TESTS();
    std::error_code ec;
    if (owner && !std::getenv("ORV_KEEP_SCRATCH")) std::filesystem::remove_all(root, ec);
    return rc;
}
