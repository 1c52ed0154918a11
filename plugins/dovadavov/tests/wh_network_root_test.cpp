// The whiteboard client inside the root: server packets through the host's
// SendData (kind 2) change the real class data, reports reach the
// reporting component, requests read the class controller.
#include <gtest/gtest.h>

#include <QThread>

#include "plugins/dovadavov/canvas/zqclass.h"
#include "plugins/dovadavov/core/wh_data.h"
#include "plugins/dovadavov/tests/support/core_host.h"
#include "plugins/dovadavov/tests/support/wh_network_support.h"
#include "plugins/dovadavov/whiteboard/wh_network.h"
#include "testing/fake_stavlo.h"

namespace dovadavov_test {
namespace {

// Each test runs against a full CoreHost root with a manual clock and with the subchannel and own
// user set. Packets go in through sendKind2 as the host delivers them, and FakeStavlo records what
// reaches the reporting component.
class WHRootTest : public ClassroomTest {
protected:
    void SetUp() override {
        // Starting 1,000,000 ms early and advancing by that much leaves the clock at kWallMs, and
        // the heartbeat lines below read 1000000 as their send and current times.
        manualClock(kWallMs - 1'000'000).advanceMs(1'000'000);
        host = std::make_unique<CoreHost>();
        host->sendCommand("channel.channelInfo", {{"channelid", kSubChannel}, {"topid", 1}});
        host->sendCommand("user.UserInfo", {{"uid", kOwnUid}, {"role", kOwnRole}});
        // The cast takes the root's network interface to be a WHNetWork without any check.
        net = static_cast<WHNetWork*>(host->root()->getIWHNetwork());
        data = host->root()->getWHData();
    }
    void TearDown() override {
        // The host, and with it the root, is destroyed before the base fixture's cleanup.
        host.reset();
        ClassroomTest::TearDown();
    }
    void online() {
        // The session is set before going Online because requests check both the state and the
        // session.
        data->setSession(kSession);
        net->setState(Online);
    }
    std::vector<orvtest::FakeStavlo::Call> elk(const std::string& action) const {
        // Calls are kept when argument 3 names the action. The tests then read argument 4 as the
        // message text, argument 8 as the delay and argument 9 as "0" or "1".
        std::vector<orvtest::FakeStavlo::Call> out;
        for (const auto& c : stavlo.calls("OnElkMsg"))
            if (c.args[3] == action) out.push_back(c);
        return out;
    }

    orvtest::FakeStavlo stavlo;
    std::unique_ptr<CoreHost> host;
    WHNetWork* net = nullptr;
    WHData* data = nullptr;
};

TEST_F(WHRootTest, HeartbeatsAndLoginResultsReachTheReportingComponent) {
    online();
    // keepAlive records heartbeat id 1, and checking at once logs it with delta 0 and flag 0.
    // After 5001 ms, the next check logs a timeout with delay 5001 and flag 1 and drops the
    // record.
    net->c2s_keepAlive();
    net->checkHeartbeats();
    manualClock().advanceMs(5001);
    net->checkHeartbeats();
    const auto hb = elk("whiteboardheartbeat");
    ASSERT_EQ(hb.size(), 2u);
    EXPECT_EQ(hb[0].args[4].rfind("OnHBRecv id 1 delta0 curtime 1000000 send 1000000", 0), 0u);
    EXPECT_EQ(hb[0].args[9], "0");
    EXPECT_EQ(hb[1].args[4].rfind("OnHBRecv id 1 timeout  delta5001", 0), 0u);
    EXPECT_EQ(hb[1].args[9], "1");
    EXPECT_EQ(hb[1].args[8], "5001");  // delay: now - the send tick
    EXPECT_TRUE(net->heartbeats().empty());

    // A login reply out of turn: a failure result with four texts and two
    // empty ones.
    const auto p = pythonPackets({{"login", "LoginResp()"}});
    host->sendKind2(p.at("login"));
    const auto results = stavlo.calls("LoginResultStat");
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].args,
              (std::vector<std::string>{"WHNetWork::s2c_LoginResp(ZQUnPack &unpack) exception",
                                        "Failure", "", "", "", ""}));
    // No reference to the reporting component stays held once the reports are made.
    EXPECT_EQ(stavlo.references(), 0);
}

// Each packet is delivered and its effect read back at once, so later steps build on earlier ones.
// The steps show two users, then one after the in/out broadcast, then 7001's mic and version
// changed, then the break status and end, the tag and homework counts, and finally the in-class
// state from the duration broadcast.
TEST_F(WHRootTest, ServerMessagesReachTheClassData) {
    online();
    net->c2s_getUserList();  // seq 1
    // The homework content is JSON inside a JSON string inside a Python bytes literal inside C++,
    // so each inner quote needs four backslashes before its escaped quote in this source.
    const auto p = pythonPackets({
        {"list",
         "UserListResp(users=((9, 3, 7, b'{\"MicOn\":true,\"ViewOnly\":false}'), "
         "(7001, 2, 3000, b'{}')), wb_seq_id=1)"},
        {"out",
         "UserInOutBroadcast(uid=9, action_type=1, terminal_id=7, "
         "users=((7001, 2, 3000, b'{}'),))"},
        {"info", "UserInfoChangeBroadcast(uid=7001, status=b'{\"MicOn\":true,\"Version\":\"2\"}')"},
        {"breaks", "ClassStatusChangeBroadcast(class_status=2, breaks=((100, 200),))"},
        // The own client's echo (the teacher has left by then).
        {"tag", "UserMessageNotice(fromuid=7001, type_=b'msg.addTag', message=b'{\"counts\":5}')"},
        {"hw",
         "UserMessageNotice(fromuid=7001, type_=b'msg.addHomework', message=b'{\"counts\":1,"
         "\"homeworkContent\":\"{\\\\\"idx\\\\\":2,\\\\\"type\\\\\":1,"
         "\\\\\"content\\\\\":\\\\\"http://h/a.png\\\\\"}\"}')"},
        {"duration", "ClassDurationBroadcast(flag_bit=0x42, duration=3600, left_duration=60)"},
    });
    host->sendKind2(p.at("list"));
    ASSERT_EQ(data->getUsers().size(), 2u);
    EXPECT_TRUE(data->getUsers()[0].micOn);
    host->sendKind2(p.at("out"));
    ASSERT_EQ(data->getUsers().size(), 1u);
    host->sendKind2(p.at("info"));
    WHUserInfo me;
    ASSERT_TRUE(data->getUserInfo(kOwnUid, me));
    EXPECT_TRUE(me.micOn);
    EXPECT_EQ(me.version, "2");
    host->sendKind2(p.at("breaks"));
    EXPECT_EQ(data->getClassBreakStatus(), 2);
    ASSERT_EQ(data->getClassBreakInfo()->breaks.size(), 1u);
    EXPECT_EQ(data->getClassBreakInfo()->breaks[0].end, 200u);
    host->sendKind2(p.at("tag"));
    EXPECT_EQ(data->getTagStarCount(), 5u);
    host->sendKind2(p.at("hw"));
    EXPECT_EQ(data->getHomeworkCount(), 1u);
    // The homework is found by the URL parsed out of that nested content.
    EXPECT_TRUE(data->isHomeworkAdded(QStringLiteral("http://h/a.png")));
    host->sendKind2(p.at("duration"));
    EXPECT_TRUE(data->isInClass());
    EXPECT_EQ(data->getClassStatusInfo().left_duration, 60u);
}

// Three pages are inserted and p7 is made current. host->clear() drops the earlier kind-2 packets
// so the keep-alive is the only one. Its body is read in order: subchannel, session, current page,
// terminal 3000, then two strings.
TEST_F(WHRootTest, KeepAliveReadsTheClassControllerAndLeavesWithKindTwo) {
    online();
    ZQClass* zq = host->root()->getZQClass();
    for (const char* id : {"p5", "p6", "p7"}) zq->insertPageItem(QString::fromLatin1(id), {});
    zq->setCurrentPage(QStringLiteral("p7"));
    host->clear();
    net->c2s_keepAlive();
    const auto sent = host->kind2();
    ASSERT_EQ(sent.size(), 1u);
    orvtest::WbReader r(decoded(sent[0].bytes).body);
    EXPECT_EQ(r.u32(), kSubChannel);
    EXPECT_EQ(r.str(), kSession);
    EXPECT_EQ(r.str(), "p7");
    EXPECT_EQ(r.u16(), 3000);
    EXPECT_EQ(r.str(), "orvanto_ask");
    // The skipped string is the topic, which the request table's keep-alive row shows as topic-1.
    r.str();
    // The root's pages have no canvas yet: no paints.
    EXPECT_EQ(r.u32(), 0u);
}

// A signal counts as true only if it fires while sendKind2 is still running and on net's thread,
// so a queued or cross-thread delivery gives false.
TEST_F(WHRootTest, SignalsArriveOnTheUiThreadWithinSendData) {
    online();
    bool inside = false;
    std::vector<bool> seen;
    QObject::connect(net, &WHNetWork::sigGo2Frame, [&](const QString&, bool) {
        seen.push_back(inside && QThread::currentThread() == net->thread());
    });
    const auto p = pythonPackets({{"go", "GoFrameReq(b'a-b-70', 66, b'p3', 5)"}});
    inside = true;
    host->sendKind2(p.at("go"));
    inside = false;
    EXPECT_EQ(seen, std::vector<bool>{true});
    // An unknown frame becomes the current page id, to be asked for.
    EXPECT_EQ(host->root()->getZQClass()->currentPageId(), QStringLiteral("p3"));
}

}  // namespace
}  // namespace dovadavov_test
