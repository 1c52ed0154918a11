#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "platform/win/endpoint.h"
#include "platform/win/folders.h"
#include "platform/win/namedlock.h"

namespace {

TEST(NamedLock, TwoHoldersInOneProcessExclude) {
    win::NamedLock a("szTestMutex/One"), b("szTestMutex/One");
    ASSERT_TRUE(a.valid());
    ASSERT_TRUE(a.lock());
    EXPECT_FALSE(b.tryLock());
    a.unlock();
    EXPECT_TRUE(b.tryLock());
    b.unlock();
}

TEST(NamedLock, SerialisesProcesses) {
    const std::string file = win::tempFolder() + "lockcount.txt";
    const std::string helper = std::string(ORV_BIN_DIR) + "/platwin_lockholder";
    pid_t pids[2];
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
    EXPECT_EQ(lines, 400);
}

TEST(LocalEndpoint, PostAndCopyData) {
    auto ep = win::LocalEndpoint::create("testwnd_1");
    ASSERT_TRUE(ep);
    EXPECT_FALSE(win::LocalEndpoint::create("testwnd_1")) << "a live name is taken";
    win::LocalMessage m;
    EXPECT_FALSE(ep->receive(m, 0));

    ASSERT_TRUE(win::postLocalMessage("testwnd_1", 0x80FF, 1, 42, "viewer"));
    ASSERT_TRUE(ep->receive(m, 2000));
    EXPECT_EQ(m.message, 0x80FFu);
    EXPECT_EQ(m.wParam, 1u);
    EXPECT_EQ(m.lParam, 42u);
    EXPECT_EQ(m.sender, "viewer");

    const std::string big(300000, 'r');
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
    EXPECT_FALSE(win::LocalEndpoint::create("../escape"));
    EXPECT_FALSE(win::LocalEndpoint::create(""));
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
    EXPECT_TRUE(win::LocalEndpoint::create("stale_1"));
}

}  // namespace
