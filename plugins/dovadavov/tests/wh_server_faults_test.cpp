// The session over loopback TCP with a misbehaving server: replies held
// back past a retry, sent twice, or dropped.
#include <gtest/gtest.h>

#include <chrono>

#include "plugins/dovadavov/tests/support/wh_network_support.h"
#include "testing/log_capture.h"
#include "wbcommon/counter_timer.h"

namespace dovadavov_test {
namespace {

// The client's requests go to the server over a socket; its replies are
// delivered when the test pumps.
class SocketChannel : public IWHPacketSender {
public:
    explicit SocketChannel(std::uint16_t port) : link(port) {}
    int send(const std::uint8_t* data, int length) override {
        return link.send(std::string(reinterpret_cast<const char*>(data),
                                     static_cast<std::size_t>(length)))
                   ? 0
                   : -1;
    }
    // Delivers replies until n have arrived in all (bounded).
    bool pump(WHNetWork& net, std::size_t n) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (delivered < n && std::chrono::steady_clock::now() < until) {
            link.waitFrames(1, std::chrono::milliseconds(50));
            for (const auto& f : link.take()) {
                deliver(net, f);
                ++delivered;
            }
        }
        return delivered >= n;
    }
    orvtest::WbClientLink link;
    std::size_t delivered = 0;
};

class WHServerFaultsTest : public WHNetworkTest {
protected:
    void SetUp() override {
        WHNetworkTest::SetUp();
        server.scriptLesson({});
        socket = std::make_unique<SocketChannel>(server.port());
        ASSERT_TRUE(socket->link.connected());
        net->setChannel(socket.get());
    }
    orvtest::FakeWbServer server;
    std::unique_ptr<SocketChannel> socket;
};

TEST_F(WHServerFaultsTest, ACreateSessionReplyHeldPastTheRetryIsStale) {
    server.fault(1850, orvtest::FakeWbServer::Fault::Delay);
    net->c2s_login();
    ASSERT_TRUE(socket->pump(*net, 2));  // login and sync replies
    EXPECT_EQ(net->getState(), Online);
    EXPECT_TRUE(owner.sessionText.empty());
    expire(timerOf(*net, "createSessionTimer"));  // the retry carries 2
    ASSERT_TRUE(socket->pump(*net, 5));           // its reply, the user list, breaks
    EXPECT_EQ(owner.sessionText, kSession);
    orvtest::LogCapture log;
    server.releaseDelayed();
    ASSERT_TRUE(socket->pump(*net, 6));
    EXPECT_EQ(log.count(u" seqId not match uri 473688 seqid 1 localSeqId 2"), 1u);
    EXPECT_EQ(log.count(u"s2c_CreateSessionResp CheckSeqId error"), 1u);
    EXPECT_EQ(signalLog.count("sigNetCmd 4106 0"), 1u);
    EXPECT_EQ(server.count(1850), 2u);
}

TEST_F(WHServerFaultsTest, ALoginReplySentTwiceCountsOnce) {
    server.fault(1856, orvtest::FakeWbServer::Fault::Duplicate);
    net->c2s_login();
    ASSERT_TRUE(socket->pump(*net, 6));
    EXPECT_EQ(signalLog.count("sigNetCmd 3 0"), 1u);
    EXPECT_EQ(server.count(1850), 1u);
    ASSERT_EQ(owner.loginResults.size(), 1u);
    EXPECT_EQ(owner.loginResults[0].first, "WHNetWork::s2c_LoginResp(ZQUnPack &unpack) exception");
}

TEST_F(WHServerFaultsTest, DroppedHeartbeatRepliesAreReportedLost) {
    server.fault(1862, orvtest::FakeWbServer::Fault::Drop);
    net->c2s_login();
    ASSERT_TRUE(socket->pump(*net, 5));
    auto* keepAlive = timerOf(*net, "keepAliveTimer");
    expire(keepAlive);  // heartbeat 1: its reply is dropped
    manualClock().advanceMs(4000);
    expire(keepAlive);  // heartbeat 2: answered
    ASSERT_TRUE(socket->pump(*net, 6));
    manualClock().advanceMs(4000);
    owner.elk.clear();
    expire(keepAlive);  // heartbeat 3; 1 has waited 8000 ms
    const auto hb = owner.elkOf("whiteboardheartbeat");
    ASSERT_EQ(hb.size(), 2u);
    EXPECT_EQ(hb[0].ext.rfind("OnHBRecv id 1 timeout  delta8000", 0), 0u);
    EXPECT_EQ(hb[0].result, 1);
    EXPECT_EQ(hb[1].ext.rfind("OnHBRecv id 3 delta0", 0), 0u);
    ASSERT_TRUE(server.waitFrames(8));
    EXPECT_EQ(server.count(1862), 3u);
}

}  // namespace
}  // namespace dovadavov_test
