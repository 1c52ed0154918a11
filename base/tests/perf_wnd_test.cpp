// The perf window driven by a fake tool over the local endpoints.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

#include "base/perflog/perfconfig.h"
#include "base/perflog/perfwnd.h"
#include "base/perflog/plgwriter.h"
#include "base/tests/perf_plg_reader.h"
#include "platform/win/endpoint.h"
#include "platform/win/strings.h"
#include "testing/test_paths.h"

using namespace Perf;

namespace {

// Bounded wait for the window thread to have handled what the tool posted.
template <typename Pred>
bool waitFor(Pred pred) {
    // Generous: under a loaded sanitizer build the window thread may lag seconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return pred();
}

void post(std::uint32_t msg, std::uint64_t w, std::uint64_t l) {
    ASSERT_TRUE(win::postLocalMessage(PerfWndEndpointName(), msg, w, l));
}

void sendPath(std::uint32_t kind, const std::string& path) {
    const std::u16string p = win::utf8ToUtf16(path);
    ASSERT_TRUE(
        win::sendCopyData(PerfWndEndpointName(), 0, kind, p.c_str(), (p.size() + 1) * 2, 10000));
}

bool hasReceiver(std::uint32_t r) {
    return CPerfWnd::instance().receivers().count(r) != 0;
}

std::string readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// The next message that is not a copy-data record: while recording is on,
// the samplers send live samples to every receiver. False after timeoutMs.
bool receiveControl(win::LocalEndpoint& e, win::LocalMessage& m, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (!e.receive(m, static_cast<int>(std::max<long long>(left, 0)))) return false;
        if (m.message != win::WM_COPYDATA) return true;
    }
}

// The copy-data record with these bytes, past any live samples.
bool receiveRecord(win::LocalEndpoint& e, win::LocalMessage& m, const std::string& bytes) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline)
        if (e.receive(m, 100) && m.message == win::WM_COPYDATA && m.data == bytes) return true;
    return false;
}

}  // namespace

TEST(PerfWnd, ToolStartsRecordsAndStopsThroughEndpoints) {
    CPerfConfig& config = CPerfConfig::instance();
    CPerfWnd::instance();  // the window of this process
    auto toolA = win::LocalEndpoint::create(PerfReceiverEndpointName(77));
    auto toolB = win::LocalEndpoint::create(PerfReceiverEndpointName(78));
    auto msgWnd = win::LocalEndpoint::create(PerfLogMsgWndEndpointName());
    ASSERT_TRUE(toolA && toolB && msgWnd);
    win::LocalMessage m;

    // A start without a receiver registers nothing but switches recording on.
    config.perfLevel = 0;
    post(kPerfWndMsg, 0, 0);
    ASSERT_TRUE(waitFor([&] { return config.perfLevel == 65535; }));
    EXPECT_TRUE(CPerfWnd::instance().receivers().empty());
    ASSERT_TRUE(msgWnd->receive(m, 10000));
    EXPECT_EQ(m.message, kPerfLogMsgWndMsg);
    EXPECT_EQ(m.lParam, 0u);

    post(kPerfWndMsg, 0, 77);
    post(kPerfWndMsg, 0, 77);
    post(kPerfWndMsg, 0, 78);
    ASSERT_TRUE(waitFor([] { return hasReceiver(77) && hasReceiver(78); }));
    EXPECT_EQ(CPerfWnd::instance().receivers().size(), 2u);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(msgWnd->receive(m, 10000));

    // Live samples reach every receiver.
    const unsigned char sample[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    std::thread sender([&] { CPerfWnd::instance().send(1, sample, sizeof sample); });
    win::LocalMessage a, b;
    const std::string bytes(reinterpret_cast<const char*>(sample), 16);
    ASSERT_TRUE(receiveRecord(*toolA, a, bytes));
    ASSERT_TRUE(receiveRecord(*toolB, b, bytes));
    sender.join();
    EXPECT_EQ(a.dataId, 1u);

    // Paths: only inside the log folder, only with kind 2.
    const std::string inside = PerfLogFolder() + "/tool.plg";
    const std::string outside = std::string(std::getenv("TMPDIR")) + "/outside.plg";
    const std::string other = PerfLogFolder() + "/other-kind.plg";
    std::filesystem::remove(inside);
    sendPath(kCopyDataLogPath, outside);
    sendPath(3, other);
    sendPath(kCopyDataLogPath, PerfLogFolder() + "/../escape.plg");
    sendPath(kCopyDataLogPath, inside);

    // Stop from A: the file, B's notice, the message window, then A's notice.
    post(kPerfWndMsg, 1, 77);
    ASSERT_TRUE(receiveControl(*toolA, m, 10000));
    EXPECT_EQ(m.message, kPerfWndMsg);
    EXPECT_EQ(m.wParam, 3u);
    ASSERT_TRUE(receiveControl(*toolB, m, 10000));
    EXPECT_EQ(m.wParam, 3u);
    ASSERT_TRUE(msgWnd->receive(m, 0));
    EXPECT_EQ(m.message, kPerfLogMsgWndMsg);
    EXPECT_EQ(m.lParam, 1u);
    // disableAll runs after the stopping window's notice.
    EXPECT_TRUE(waitFor([&] { return config.perfLevel == 0; }));
    EXPECT_FALSE(std::filesystem::exists(outside));
    EXPECT_FALSE(std::filesystem::exists(other));
    EXPECT_FALSE(std::filesystem::exists(PerfLogFolder() + "/../escape.plg"));
    const PlgView v = readPlg(readFile(inside));
    ASSERT_TRUE(v.ok);
    EXPECT_EQ(v.kinds().front(), kSecStrings);
    EXPECT_EQ(CPerfWnd::instance().receivers(), std::set<std::uint32_t>{78});

    // A stop from a window that never started writes nothing, but switches off.
    std::filesystem::remove(DefaultPlgPath());
    config.perfLevel = 3;
    post(kPerfWndMsg, 1, 12345);
    ASSERT_TRUE(waitFor([&] { return config.perfLevel == 0; }));
    EXPECT_FALSE(receiveControl(*toolB, m, 0));
    EXPECT_FALSE(std::filesystem::exists(DefaultPlgPath()));

    post(kPerfWndMsg, 1, 78);  // leave the window as found
    ASSERT_TRUE(receiveControl(*toolB, m, 10000));
}

TEST(PerfWnd, TheWindowIsReachableFromLoadAndOutlivesAForkedChild) {
    // Made at load: a tool can reach it before anything asked for it.
    ASSERT_TRUE(win::postLocalMessage(PerfWndEndpointName(), 0, 0, 0));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) std::exit(0);  // runs the exit handlers of the copy
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(win::postLocalMessage(PerfWndEndpointName(), 0, 0, 0));
}

TEST(PerfWnd, LogFolderCheck) {
    const std::string folder = PerfLogFolder();
    EXPECT_TRUE(IsInsidePerfLogFolder(folder + "/a.plg"));
    EXPECT_TRUE(IsInsidePerfLogFolder(folder + "/./b.plg"));
    EXPECT_FALSE(IsInsidePerfLogFolder(folder + "/../a.plg"));
    EXPECT_FALSE(IsInsidePerfLogFolder(folder + "/sub/a.plg"));
    EXPECT_FALSE(IsInsidePerfLogFolder(folder));
    EXPECT_FALSE(IsInsidePerfLogFolder("relative.plg"));
    EXPECT_FALSE(IsInsidePerfLogFolder(""));
    const std::string link = folder + "/link.plg";
    std::filesystem::remove(link);
    std::filesystem::create_symlink("/tmp/elsewhere.plg", link);
    EXPECT_FALSE(IsInsidePerfLogFolder(link));
    std::filesystem::remove(link);
}

TEST(PerfWnd, AfterQuitTheWindowDoesNothing) {
    const std::string helper = orvtest::binDir() + "/kornel_perf_quit";
    FILE* p = popen(helper.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char buf[128] = {};
    ASSERT_NE(std::fgets(buf, sizeof buf, p), nullptr);
    EXPECT_EQ(pclose(p), 0);
    EXPECT_STREQ(buf, "receivers=0 endpoint=1 perfLevel=0\n");
}
