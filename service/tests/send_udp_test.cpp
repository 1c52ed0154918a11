// The simple UDP channel on virtual time over the recording network module:
// its login and keep-alive, the acknowledgement, the one resend and the life
// of a message, the sequence numbers.
#include <gtest/gtest.h>

#include "protocol/common/proto_helper.h"
#include "service/link/svc_udp_link.h"
#include "service/tests/link_fixture.h"
#include "service/udp/svc_send_udp_handler.h"
#include "service/udp/udp_records.h"
#include "service/user/svc_my_info.h"
#include "testing/frame_server.h"

namespace {

using namespace protocol::service;
using svctest::ip;
using svctest::LinkFixture;

// Marshals a record through ApProtoToString with 0 as its first argument; answer wraps the result
// in a frame.
std::string body(const sox::Marshallable& m) {
    return ProtoHelper::ApProtoToString(0, m);
}

// SetUp sets the local uid to 777, and the tests expect that value back in the login, message and
// ping records.
class Udp : public LinkFixture {
protected:
    void SetUp() override {
        LinkFixture::SetUp();
        SvcMyInfo::getInstance()->uid = 777;
        udp = mgr->udpHandler();
    }
    // Points the channel at the server and lets its connection come up.
    void point() {
        // Each call makes a new UDP connection, and id follows the newest one, so calling point
        // again moves the channel to a fresh connection that is not yet logged in.
        ASSERT_TRUE(udp->createUdpLink(ip("10.9.0.1"), 6000));
        id = created(Nerrit::CONN_UDP).back();
        connected(id);
    }
    // Delivers a framed record with the transport result res, 200 by default, then runs pending
    // virtual-time work so the handler has processed it before the caller checks anything.
    void answer(std::uint32_t uri, const sox::Marshallable& rec, std::uint16_t res = 200) {
        ASSERT_TRUE(fake_nerrit::deliverData(id, orvtest::frame(uri, body(rec), res)));
        vt.runPending();
    }
    void loginOk() {
        PAPSimpleUDPLoginRes ok;
        ok.resCode = 200;
        answer(PAPSimpleUDPLoginRes::kUri, ok);
    }
    void ack(std::uint64_t seq) {
        PAPSimpleUDPAck a;
        a.seqId = seq;
        answer(PAPSimpleUDPAck::kUri, a);
    }
    // What went out on the channel's connection with this URI.
    std::vector<std::string> sent(std::uint32_t uri) {
        std::vector<std::string> out;
        for (const std::string& s : fake_nerrit::sentOn(id))
            if (ProtoHelper::getUri(s.data(), static_cast<int>(s.size())) == uri)
                out.push_back(s.substr(10));
        return out;
    }
    // Includes resends, so a message sent twice shows its seqId twice.
    std::vector<std::uint64_t> sentSeqs() {
        std::vector<std::uint64_t> seqs;
        for (const std::string& b : sent(PAPSimpleUDP::kUri)) {
            PAPSimpleUDP m;
            ProtoHelper::unmarshall(b.data(), static_cast<int>(b.size()), m);
            seqs.push_back(m.seqId);
        }
        return seqs;
    }

    SvcSendUdpHandler* udp = nullptr;
    std::uint32_t id = 0;
};

// No login goes out on connect; one goes out after 1 s and five by 5 s. The tick at 6 s logs
// retryCount 6 and closes the connection instead of sending, and no later time sends another
// login.
TEST_F(Udp, TheLoginIsAskedEverySecondFiveTimesThenTheChannelGivesUp) {
    point();
    EXPECT_TRUE(sent(PAPSimpleUDPLogin::kUri).empty());
    vt.advance(1000);
    const std::vector<std::string> logins = sent(PAPSimpleUDPLogin::kUri);
    ASSERT_EQ(logins.size(), 1u);
    PAPSimpleUDPLogin login;
    ProtoHelper::unmarshall(logins[0].data(), static_cast<int>(logins[0].size()), login);
    EXPECT_EQ(login.appId, 260u);
    EXPECT_EQ(login.uid, 777u);
    EXPECT_EQ(login.spare1, 0u);
    vt.advance(4000);
    EXPECT_EQ(sent(PAPSimpleUDPLogin::kUri).size(), 5u);
    EXPECT_FALSE(log.has("onTimerRetryLogin FAIL CLOSE"));
    vt.advance(1000);
    EXPECT_TRUE(log.has("onTimerRetryLogin FAIL CLOSE"));
    EXPECT_TRUE(log.has("SvcSendUdpHandler::onTimerRetryLogin, login failed, retryCount 6"));
    EXPECT_TRUE(fake_nerrit::closed(id));
    vt.advance(5000);
    EXPECT_EQ(sent(PAPSimpleUDPLogin::kUri).size(), 5u);
    EXPECT_FALSE(udp->isReady());
}

TEST_F(Udp, TheLoginAnswerMakesTheChannelReadyOnlyWhenBothCodesSay200) {
    point();
    PAPSimpleUDPLoginRes ok;
    ok.resCode = 200;
    // The record says 200 but the frame result is 201, so the answer is logged as an error and the
    // channel stays not ready.
    answer(PAPSimpleUDPLoginRes::kUri, ok, 201);
    EXPECT_TRUE(
        log.has("[linkora] Error, Func= SvcSendUdpHandler::onSimpleUDPLoginRes resCode= 201"));
    EXPECT_FALSE(udp->isReady());
    PAPSimpleUDPLoginRes refused;
    refused.resCode = 403;
    answer(PAPSimpleUDPLoginRes::kUri, refused);
    EXPECT_TRUE(log.has("SvcSendUdpHandler::onSimpleUDPLoginRes failed"));
    EXPECT_FALSE(udp->isReady());
    EXPECT_FALSE(udp->loggedIn());
    vt.advance(3000);
    EXPECT_TRUE(sent(PAPSimpleUDPLogin::kUri).empty()) << "any answer stops the retries";

    point();
    loginOk();
    EXPECT_TRUE(udp->isReady());
    EXPECT_TRUE(log.has("SvcSendUdpHandler::onSimpleUDPLoginRes success"));
}

TEST_F(Udp, SequenceNumbersStartAtTwoAndComeBackToOneAfter99999) {
    point();
    loginOk();
    udp->sendUdpReq(30, 11, 12, "payload");
    std::vector<std::string> msgs = sent(PAPSimpleUDP::kUri);
    ASSERT_EQ(msgs.size(), 1u);
    PAPSimpleUDP m;
    ProtoHelper::unmarshall(msgs[0].data(), static_cast<int>(msgs[0].size()), m);
    EXPECT_EQ(m.svcType, 30u);
    EXPECT_EQ(m.uid, 777u);
    EXPECT_EQ(m.seqId, 2u);
    EXPECT_EQ(m.sid, 11u);
    EXPECT_EQ(m.subSid, 12u);
    EXPECT_EQ(m.payload, "payload");

    // A channel that is down numbers and keeps its messages without sending.
    SvcSendUdpHandler down(mgr);
    // These 99998 calls use seqs 2 to 99999, so the next one wraps to 1. Virtual time never moves,
    // so all 99999 stay pending.
    for (int i = 0; i < 99998; ++i) down.sendUdpReq(30, "x");
    EXPECT_EQ(down.lastSeq(), 99999u);
    down.sendUdpReq(30, "x");
    EXPECT_EQ(down.lastSeq(), 1u);
    EXPECT_EQ(down.pending().size(), 99999u) << "none is older than 500 ms";
}

// The resend tick runs every 500 ms from login and the messages go out at 10 ms, so the first tick
// finds them 490 ms old and resends them, and the second finds them 990 ms old and gives them up.
TEST_F(Udp, AMessageIsResentOnceAndGivenUpFiveHundredMillisecondsAfterItsFirstSend) {
    point();
    loginOk();  // resend ticks from now on, every 500 ms
    vt.advance(10);
    udp->sendUdpReq(30, "acked early");  // seq 2
    udp->sendUdpReq(30, "never acked");  // seq 3
    udp->sendUdpReq(30, "acked late");   // seq 4
    vt.advance(100);
    ack(2);
    ack(99);  // not pending: nothing
    EXPECT_EQ(udp->pending().size(), 2u);
    vt.advance(390);  // the tick at 500 ms: 490 ms old, resent once
    EXPECT_EQ(sentSeqs(), (std::vector<std::uint64_t>{2, 3, 4, 3, 4}));
    EXPECT_EQ(log.count("SvcSendUDPHandler::onTimerRetryPacket resend UDP"), 2u);
    // Acking seq 4 before the second tick leaves only seq 3 to time out, hence exactly one Timeout
    // log line.
    ack(4);
    vt.advance(500);  // 990 ms old: given up
    EXPECT_TRUE(udp->pending().empty());
    EXPECT_EQ(log.count("SvcSendUDPHandler::onRetrySendUDPReq Timeout!"), 1u);
    EXPECT_EQ(sentSeqs().size(), 5u);
}

// Pointing at a new server drops readiness. No resend tick runs until login, and the first tick
// after it finds both kept messages past their life, so they are removed without being sent.
TEST_F(Udp, AMessageKeptWhileTheChannelWasDownIsNeverSentLate) {
    point();
    loginOk();
    udp->sendUdpReq(30, "first");  // seq 2, sent
    point();                       // another server: the channel is down again
    udp->sendUdpReq(30, "while down");
    EXPECT_EQ(udp->pending().size(), 2u) << "both stay pending";
    EXPECT_TRUE(sent(PAPSimpleUDP::kUri).empty()) << "nothing on the new connection";
    vt.advance(2000);  // no resend tick runs
    EXPECT_EQ(udp->pending().size(), 2u);
    loginOk();
    vt.advance(500);
    EXPECT_TRUE(udp->pending().empty()) << "past their life: dropped, not resent";
    EXPECT_TRUE(sent(PAPSimpleUDP::kUri).empty());
    udp->sendUdpReq(30, "fresh");
    EXPECT_EQ(sent(PAPSimpleUDP::kUri).size(), 1u);
}

TEST_F(Udp, SixPingsWithoutAnAnswerMakeTheChannelNotReady) {
    point();
    loginOk();
    // Five ping intervals send five pings with no answer; the channel stays ready until the sixth
    // interval, which declares a timeout instead of pinging.
    vt.advance(5 * SvcSendUdpHandler::kPingMs);
    ASSERT_EQ(sent(PAPSimpleUDPPing::kUri).size(), 5u);
    EXPECT_TRUE(udp->isReady());
    vt.advance(SvcSendUdpHandler::kPingMs);
    EXPECT_FALSE(udp->isReady());
    EXPECT_TRUE(log.has("SvcSendUdpHandler::onTimerPing ping timeout"));
    EXPECT_EQ(sent(PAPSimpleUDPPing::kUri).size(), 5u) << "the sixth tick sends no ping";
    udp->sendUdpReq(30, "kept");
    EXPECT_TRUE(sent(PAPSimpleUDP::kUri).empty());

    // A ping answer brings it back.
    std::vector<std::string> pings = sent(PAPSimpleUDPPing::kUri);
    PAPSimpleUDPPing last;
    ProtoHelper::unmarshall(pings.back().data(), static_cast<int>(pings.back().size()), last);
    EXPECT_EQ(last.uid, 777u);
    PAPSimpleUDPPingRes pong;
    pong.seqId = last.seqId;
    // The answer echoes the last ping's seqId, which restores readiness, and the next send goes
    // out at once.
    answer(PAPSimpleUDPPingRes::kUri, pong);
    EXPECT_TRUE(udp->isReady());
    EXPECT_TRUE(
        log.has("SvcSendUdpHandler::onSimpleUDPPingRes seqId: " + std::to_string(last.seqId)));
    udp->sendUdpReq(30, "again");
    EXPECT_EQ(sent(PAPSimpleUDP::kUri).size(), 1u);
}

TEST_F(Udp, OtherPacketsAreIgnored) {
    point();
    PAPSimpleUDPLoginRes ok;
    ok.resCode = 200;
    // The URI here is not the login answer's, so handle must leave loggedIn false. The test frees
    // the packet after the call, so handle does not keep it. A null packet is also passed and must
    // simply return.
    IProtoPacket* p = core->packetPool()->newPacket(static_cast<int>((5607u << 8) | 88),
                                                    body(ok).data(), 4, static_cast<int>(id));
    udp->handle(p, 44);
    core->packetPool()->freePacket(p);
    EXPECT_FALSE(udp->loggedIn());
    udp->handle(nullptr, 44);
}

}  // namespace
