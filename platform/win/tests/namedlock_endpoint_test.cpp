/*
 * Tests cross-process primitives. One group covers a named lock, which excludes other holders in
 * the same process and serialises separate processes running a helper binary. The other covers a
 * local message endpoint addressed by name, which receives posted messages and copy-data payloads.
 * The endpoint tests also check name reuse, missing and malformed names, refusal of a sender
 * running as another user, and replacement of a socket left behind by a dead process. Forked
 * children leave through _exit, which skips the atexit handlers and stdio flushing they inherit
 * from the test process.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include <fstream>
#include <thread>

#include "platform/win/endpoint.h"
#include "platform/win/folders.h"
#include "platform/win/namedlock.h"
#include "testing/test_paths.h"

namespace {

TEST(NamedLock, TwoHoldersInOneProcessExclude) {
    win::NamedLock a("szTestMutex/One"), b("szTestMutex/One");
    ASSERT_TRUE(a.valid());
    ASSERT_TRUE(a.lock());
    // b is a second object on the same name, so the lock excludes holders inside one process, not
    // only across processes.
    EXPECT_FALSE(b.tryLock());
    a.unlock();
    EXPECT_TRUE(b.tryLock());
    b.unlock();
}

TEST(NamedLock, SerialisesProcesses) {
    const std::string file = win::tempFolder() + "lockcount.txt";
    const std::string helper = orvtest::binDir() + "/platwin_lockholder";
    pid_t pids[2];
    // Each of the two children runs the helper with "shared-lock", a count of 200 and the shared
    // file. A failed exec exits 127, which the status check below rejects.
    for (pid_t& pid : pids) {
        pid = fork();
        if (pid == 0) {
            execl(helper.c_str(), helper.c_str(), "shared-lock", "200", file.c_str(), nullptr);
            _exit(127);
        }
    }
    for (pid_t pid : pids) {
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::ifstream in(file);
    int lines = 0;
    for (std::string l; std::getline(in, l);) ++lines;
    // 400 is the two helpers times the count of 200 given on each command line.
    EXPECT_EQ(lines, 400);
}

TEST(LocalEndpoint, PostAndCopyData) {
    auto ep = win::LocalEndpoint::create("testwnd_1");
    ASSERT_TRUE(ep);
    // A name is taken for as long as ep lives, so a second create on it fails.
    EXPECT_FALSE(win::LocalEndpoint::create("testwnd_1")) << "a live name is taken";
    win::LocalMessage m;
    // A timeout of 0 returns at once when nothing is queued.
    EXPECT_FALSE(ep->receive(m, 0));

    ASSERT_TRUE(win::postLocalMessage("testwnd_1", 0x80FF, 1, 42, "viewer"));
    ASSERT_TRUE(ep->receive(m, 2000));
    EXPECT_EQ(m.message, 0x80FFu);
    EXPECT_EQ(m.wParam, 1u);
    EXPECT_EQ(m.lParam, 42u);
    EXPECT_EQ(m.sender, "viewer");

    const std::string big(300000, 'r');
    // The 300000-byte payload goes from another thread while this thread waits in receive. The
    // send result is checked inside the lambda, and the thread is joined before the payload is
    // compared.
    std::thread sender(
        [&] { EXPECT_TRUE(win::sendCopyData("testwnd_1", 0, 7, big.data(), big.size(), 5000)); });
    ASSERT_TRUE(ep->receive(m, 5000));
    sender.join();
    EXPECT_EQ(m.message, win::WM_COPYDATA);
    EXPECT_EQ(m.dataId, 7u);
    EXPECT_EQ(m.data, big);
}

TEST(LocalEndpoint, MissingOrBadNames) {
    EXPECT_FALSE(win::postLocalMessage("nobody_here", 1, 0, 0));
    EXPECT_FALSE(win::sendCopyData("nobody_here", 0, 0, "x", 1, 100));
    // A name with a path separator, or an empty name, is refused at create.
    EXPECT_FALSE(win::LocalEndpoint::create("../escape"));
    EXPECT_FALSE(win::LocalEndpoint::create(""));
}

TEST(LocalEndpoint, AnotherUsersMessageIsDropped) {
    // Switching to another user id needs root, so the test is skipped otherwise.
    if (getuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    auto ep = win::LocalEndpoint::create("peer_check");
    ASSERT_TRUE(ep);
    const std::string path = win::endpointPath("peer_check");
    // dir is the endpoint's folder and run is its parent, each cut at the last '/'. For example
    // "/a/run/ep/peer_check" gives dir "/a/run/ep" and run "/a/run".
    const std::string dir = path.substr(0, path.rfind('/'));
    const std::string run = dir.substr(0, dir.rfind('/'));
    const std::string scratch = std::getenv("ORV_TEST_SCRATCH");
    // Open the way for the test only; the uid check must still refuse.
    for (const auto& d : {scratch, run, dir}) chmod(d.c_str(), 0711);
    // The socket itself is opened to everyone so the other user can connect.
    chmod(path.c_str(), 0666);
    const pid_t pid = fork();
    if (pid == 0) {
        // Exit codes 2 to 4 mark which step failed; the parent requires 0.
        if (setuid(65534) != 0) _exit(2);
        // The sender's own side refuses too (the folder is not its own), so
        // speak the wire format by hand.
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
        if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) _exit(3);
        // A 44-byte message is built by hand, with every byte after the listed ones zero, and must
        // be written whole.
        unsigned char msg[44] = {0x4F, 0x52, 0x56, 0x4D, 1, 0, 0, 0, 0xFF, 0x80};
        if (write(fd, msg, sizeof msg) != static_cast<ssize_t>(sizeof msg)) _exit(4);
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // Permissions are restored before the status assertion, so a failing child does not leave the
    // folders open.
    for (const auto& d : {scratch, run, dir}) chmod(d.c_str(), 0700);
    chmod(path.c_str(), 0600);
    ASSERT_EQ(WEXITSTATUS(status), 0);
    win::LocalMessage m;
    // The foreign user's message must not arrive within 200 ms.
    EXPECT_FALSE(ep->receive(m, 200));
    // The same bytes from the same user are accepted.
    ASSERT_TRUE(win::postLocalMessage("peer_check", 0x80FF, 0, 0));
    EXPECT_TRUE(ep->receive(m, 2000));
}

TEST(LocalEndpoint, StaleSocketIsReplaced) {
    pid_t pid = fork();
    if (pid == 0) {
        auto ep = win::LocalEndpoint::create("stale_1");
        _exit(ep ? 0 : 1);  // dies without removing its socket
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_EQ(WEXITSTATUS(status), 0);
    // A new create on the name succeeds even though the dead child's socket is still there.
    EXPECT_TRUE(win::LocalEndpoint::create("stale_1"));
}

}  // namespace
