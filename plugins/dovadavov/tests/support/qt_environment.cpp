// The QApplication of the classroom tests and the rest of the test support.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "platform/fenwix/duifiledialog.h"
#include "plugins/dovadavov/canvas/screen_dpi.h"
#include "plugins/dovadavov/tests/support/classroom_test.h"
#include "testing/test_paths.h"

// The test process's environment, handed unchanged to every program runProgram starts.
extern char** environ;

namespace dovadavov_test {
namespace {

class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // An empty variable counts as unset, so only a non-empty QT_QPA_PLATFORM picks another
        // platform.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        // Static because QApplication needs argc and argv to stay valid for its whole life.
        static int argc = 1;
        static char name[] = "dovadavov_tests";
        static char* argv[] = {name, nullptr};
        app_ = std::make_unique<QApplication>(argc, argv);
        for (const char* family : {"Microsoft YaHei", "Lucida Sans Unicode", "Segoe UI"})
            QFont::insertSubstitution(QString::fromLatin1(family),
                                      QString::fromLatin1(kPinnedFamily));
        // Substitution alone only remaps families that are named; the application font makes
        // widgets that name no family use the pinned one too.
        QApplication::setFont(QFont(QString::fromLatin1(kPinnedFamily)));
        setClassroomScreenDpiX(kPinnedDpi);
        // No modal dialog blocks a test: the student cancels unless a test
        // scripts the choice.
        DuiFileDialog::setChooser(
            [](QWidget*, const QString&, const QString&, const QString&) { return QString(); });
    }
    void TearDown() override { app_.reset(); }

private:
    std::unique_ptr<QApplication> app_;
};

// Registering during static initialisation puts the environment in place before main runs the
// tests; gtest takes ownership of the object.
const ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);

}  // namespace

// Made on the first call; later calls in the same test return that clock and ignore their
// wallStartMs.
win::ManualClock& ClassroomTest::manualClock(std::int64_t wallStartMs) {
    if (!clock_) clock_ = std::make_unique<win::ManualClock>(0, wallStartMs);
    return *clock_;
}

void ClassroomTest::TearDown() {
    clock_.reset();
}

ProgramResult runProgram(const std::vector<std::string>& argv, const std::string& input) {
    ProgramResult result;
    if (argv.empty()) return result;
    // A child that exits before reading all its input must not end the tests.
    std::signal(SIGPIPE, SIG_IGN);
    int in[2], out[2], err[2];
    // Close-on-exec keeps the pipe ends out of the child; the dup2 copies onto 0, 1 and 2 do not
    // carry that flag, so only those survive the exec.
    if (pipe2(in, O_CLOEXEC) != 0) return result;
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
        close(in[0]);
        close(in[1]);
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawn takes args[0] as a path, without a PATH search.
    const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent drops the child's ends so that each output reaches end-of-file once the child,
    // and anything it started, closes them.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    if (spawned != 0) {
        close(in[1]);
        close(out[0]);
        close(err[0]);
        return result;
    }
    // Feed stdin and drain both outputs together, so no pipe fills up.
    std::size_t written = 0;
    int inFd = in[1];
    if (input.empty()) {
        close(inFd);
        inFd = -1;
    }
    bool outOpen = true, errOpen = true;
    while (outOpen || errOpen || inFd >= 0) {
        pollfd fds[3];
        int nfds = 0;
        if (outOpen) fds[nfds++] = {out[0], POLLIN, 0};
        if (errOpen) fds[nfds++] = {err[0], POLLIN, 0};
        if (inFd >= 0) fds[nfds++] = {inFd, POLLOUT, 0};
        // No timeout: a child that keeps its outputs open without exiting blocks the test.
        if (poll(fds, nfds, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < nfds; ++i) {
            if (!fds[i].revents) continue;
            if (fds[i].fd == inFd) {
                const ssize_t n = write(inFd, input.data() + written, input.size() - written);
                // written tracks partial writes: if 65536 of 100000 bytes go in, the next ready
                // round writes from offset 65536.
                if (n > 0) written += static_cast<std::size_t>(n);
                if (n < 0 || written == input.size()) {
                    close(inFd);
                    inFd = -1;
                }
                continue;
            }
            char buf[4096];
            const ssize_t n = read(fds[i].fd, buf, sizeof buf);
            std::string& sink = fds[i].fd == out[0] ? result.out : result.err;
            bool& open = fds[i].fd == out[0] ? outOpen : errOpen;
            if (n > 0)
                sink.append(buf, static_cast<std::size_t>(n));
            else if (n == 0 || errno != EINTR)
                open = false;
        }
    }
    if (inFd >= 0) close(inFd);
    close(out[0]);
    close(err[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return result;
    // Only a normal exit gives a code; a child ended by a signal keeps -1.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::string scratchPath(const std::string& name) {
    const char* tmp = std::getenv("TMPDIR");
    // An unset or empty TMPDIR falls back to /tmp; with TMPDIR=/x, "a.txt" gives /x/a.txt.
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/" + name;
}

std::string testDataPath(const std::string& name) {
    return orvtest::sourceDir() + "/plugins/dovadavov/tests/data/" + name;
}

}  // namespace dovadavov_test
