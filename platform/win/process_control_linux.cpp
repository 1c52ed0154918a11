#include "platform/win/process_control.h"

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

// The current environment, handed on to every spawned program.
extern char** environ;

namespace win {
namespace {

// Builds a null-terminated argv whose pointers borrow from the caller's strings. It starts the
// program in the working folder, which only the child enters, and returns 0 on any failure. The
// file actions are destroyed on every path after init.
int spawn(const char* file, bool searchPath, const std::vector<std::string>& argv,
          const std::string& workingFolder) {
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) return 0;
    bool ok = workingFolder.empty() ||
              posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str()) == 0;
    pid_t pid = 0;
    if (ok)
        ok = (searchPath ? posix_spawnp(&pid, file, &actions, nullptr, args.data(), environ)
                         : posix_spawn(&pid, file, &actions, nullptr, args.data(), environ)) == 0;
    posix_spawn_file_actions_destroy(&actions);
    return ok ? pid : 0;
}

// The process's state letter from /proc/<pid>/stat; 0 when it is gone.
char processState(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!in || !std::getline(in, text)) return 0;
    // The name in parentheses may hold anything, ')' too: the state follows
    // the last ')'.
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos || close + 2 >= text.size()) return 0;
    return text[close + 2];
}

std::string readLink(const std::string& path) {
    // readlink does not add a terminator and silently cuts a long target. A result that fills the
    // buffer may be cut, so the size doubles (256, 512, ...) until the result is shorter.
    std::string buf(256, '\0');
    for (;;) {
        const ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size());
        if (n < 0) return {};
        if (static_cast<std::size_t>(n) < buf.size()) {
            buf.resize(static_cast<std::size_t>(n));
            return buf;
        }
        buf.resize(buf.size() * 2);
    }
}

void reap(int pid, int* exitCode) {
    int status = 0;
    pid_t r;
    do {
        // WNOHANG keeps this from blocking. For a process that is not our child, waitpid fails and
        // the exit code is -1.
        r = ::waitpid(pid, &status, WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (!exitCode) return;
    if (r == pid && WIFEXITED(status))
        *exitCode = WEXITSTATUS(status);
    else if (r == pid && WIFSIGNALED(status))
        *exitCode = 128 + WTERMSIG(status);
    else
        *exitCode = -1;
}

}  // namespace

int startProcess(const std::string& program, const std::vector<std::string>& args,
                 const std::string& workingFolder) {
    // A relative or empty program path is refused without starting anything.
    if (program.empty() || program.front() != '/') return 0;
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    return spawn(program.c_str(), false, argv, workingFolder);
}

bool waitForProcess(int pid, int timeoutMs, int* exitCode) {
    if (pid <= 0) return false;
    using Clock = std::chrono::steady_clock;
    // A negative timeout is clamped to 0 here. That deadline is used only when timeoutMs >= 0.
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (fd >= 0) {
        bool ended = false;
        for (;;) {
            int wait = -1;
            if (timeoutMs >= 0) {
                // The time left is worked out again on each pass, so an EINTR retry does not
                // stretch the timeout. The value is clamped to 0 once the deadline has passed.
                const auto left =
                    std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
                wait = static_cast<int>(std::max<long long>(left.count(), 0));
            }
            pollfd p{fd, POLLIN, 0};
            const int r = ::poll(&p, 1, wait);
            if (r < 0 && errno == EINTR) continue;
            // A poll timeout (0) and a poll error both count as not ended.
            ended = r > 0;
            break;
        }
        ::close(fd);
        if (ended) reap(pid, exitCode);
        return ended;
    }
    // ESRCH: no such process. reap still runs so that exitCode is filled.
    if (errno == ESRCH) {  // already gone
        reap(pid, exitCode);
        return true;
    }
    // No process descriptors on this kernel: look every 10 ms.
    for (;;) {
        const char state = processState(pid);
        // A zombie has ended. It still has a /proc entry until it is reaped.
        if (state == 0 || state == 'Z') {
            reap(pid, exitCode);
            return true;
        }
        // With a timeout of 0, the state is checked once before returning false.
        if (timeoutMs >= 0 && Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

bool processRunning(int pid) {
    if (pid <= 0) return false;
    const char state = processState(pid);
    return state != 0 && state != 'Z';
}

bool requestProcessExit(int pid) {
    // pid > 0 is required because kill with 0 or -1 signals a process group or every permitted
    // process.
    return pid > 0 && ::kill(pid, SIGTERM) == 0;
}

bool terminateProcess(int pid) {
    return pid > 0 && ::kill(pid, SIGKILL) == 0;
}

std::vector<int> findProcessesByExecutable(const std::string& path) {
    std::vector<int> found;
    // realpath resolves links and relative parts, so the result can match the canonical target of
    // /proc/<pid>/exe.
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real) return found;
    const std::string wanted = real;
    std::free(real);
    DIR* proc = ::opendir("/proc");
    if (!proc) return found;
    const uid_t me = ::getuid();
    while (const dirent* e = ::readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(e->d_name, &end, 10);
        // Only names made entirely of digits with no leading zero are process ids; ".", ".." and
        // "self" are skipped.
        if (*end != '\0' || e->d_name[0] < '1' || e->d_name[0] > '9' || pid <= 0) continue;
        const std::string dir = std::string("/proc/") + e->d_name;
        struct stat st {};
        // The owner of the /proc entry must be this process's real user. A process that ends while
        // the list is read fails stat and is skipped.
        if (::stat(dir.c_str(), &st) != 0 || st.st_uid != me) continue;
        if (readLink(dir + "/exe") == wanted) found.push_back(static_cast<int>(pid));
    }
    ::closedir(proc);
    // readdir order is not numeric, hence the sort.
    std::sort(found.begin(), found.end());
    return found;
}

bool shellOpen(const std::string& target) {
    if (target.empty()) return false;
    // xdg-open is found through PATH. The target is passed as a single argument, with no shell to
    // split it.
    return spawn("xdg-open", true, {"xdg-open", target}, {}) != 0;
}

}  // namespace win
