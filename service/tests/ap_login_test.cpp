// The access-point login on virtual time over the recording network module:
// the request, both answer forms, the back-off after refusals, the relogin
// time-out, the compression mode and the broadcast stream's reset, and the
// login statistics text.
#include <gtest/gtest.h>

#include "protocol/common/proto_helper.h"
#include "protocol/sox/sox.h"
#include "service/login/login_records.h"
#include "service/login/svc_ap_login.h"
#include "service/lz4/svc_lz4_decoder.h"
#include "service/report/svc_report.h"
#include "service/schema/base.pb.h"
#include "service/schema/protobuf_carriage.h"
#include "service/tests/link_fixture.h"
#include "service/transport/svc_transport.h"
#include "service/user/svc_my_info.h"
#include "testing/fake_service.h"
#include "testing/lz4_ring_encoder.h"

namespace {

using orvtest::FakeAccessPoint;
using svctest::addr;

class ApLogin : public svctest::LinkFixture {
protected:
    void SetUp() override {
        LinkFixture::SetUp();
        login = SvcApLogin::getInstance();
        login->setCore(core.get());
        SvcMyInfo* me = SvcMyInfo::getInstance();
        me->uid = 123;
        me->kxbName = "student";
        me->password = "pw-Secret-7f3a";
        me->cookie = "ck-Secret-91bd";
        me->clientVersion = "1.2.3";
        me->wanIp = svctest::ip("10.9.8.7");
        me->ispType = 2;
    }

    // Opens (if need be) and connects the access-point link; the connection
    // id, on which the login request has gone out.
    std::uint32_t connectAp() {
        // The link is opened only when it is absent, so a test can call this again after a refusal
        // has closed it. Two addresses are given, so a failure can move on to the second.
        if (!mgr->getLink(2)) mgr->openLink(2, 0);
        mgr->getLink(2)->fetchProxyAddr({addr("10.3.0.1", {5000}, 7), addr("10.3.0.2", {5000})},
                                        true);
        // connected() on the newest connection is what sends the login request out.
        const std::uint32_t id = created().back();
        connected(id);
        return id;
    }
    static std::vector<zel::protocol::PBAPLoginReq> requests(std::uint32_t id) {
        std::vector<zel::protocol::PBAPLoginReq> out;
        // Frames under other URIs sent on the connection are skipped. A frame that fails to decode
        // fails the EXPECT but is still added as it was read.
        for (const std::string& f : fake_nerrit::sentOn(id)) {
            if (ProtoHelper::getUri(f.data(), static_cast<int>(f.size())) != SvcApLogin::kReqUri)
                continue;
            zel::protocol::PBAPLoginReq r;
            EXPECT_TRUE(ProtobufFromPacket(f.data(), f.size(), r));
            out.push_back(r);
        }
        return out;
    }
    void answer(std::uint32_t id, FakeAccessPoint::LoginAnswer a) {
        ASSERT_TRUE(fake_nerrit::deliverData(id, FakeAccessPoint::loginResFrame(a)));
        vt.runPending();
    }
    void answer(std::uint32_t id, std::uint32_t resCode) {
        // Every other field of the answer keeps its default, so only the result code differs from
        // a success.
        FakeAccessPoint::LoginAnswer a;
        a.resCode = resCode;
        answer(id, a);
    }

    SvcApLogin* login = nullptr;
};

TEST_F(ApLogin, TheRequestCarriesTheUserAndNeverReachesTheLog) {
    const std::uint32_t id = connectAp();
    const auto reqs = requests(id);
    ASSERT_EQ(reqs.size(), 1u);
    const zel::protocol::PBAPLoginReq& r = reqs[0];
    EXPECT_EQ(r.m_straccount(), "student");
    EXPECT_EQ(r.m_strcontext(), "student");
    EXPECT_EQ(r.m_strpassword(), "pw-Secret-7f3a");
    EXPECT_EQ(r.m_strcookie(), "ck-Secret-91bd");
    EXPECT_EQ(r.m_strfrom(), "zq");
    EXPECT_EQ(r.m_strcliver(), "1.2.3");
    EXPECT_EQ(r.m_uappid(), 260u);
    EXPECT_EQ(r.m_uuid(), 123u);
    EXPECT_FALSE(r.m_brelogin());
    EXPECT_EQ(r.m_compressmode(), 1u);
    // The trace id is 36 characters, the GUID text form. The span id equals it, and the log names
    // it exactly once.
    EXPECT_EQ(r.trace_id().size(), 36u);
    EXPECT_EQ(r.trace_id(), r.span_id());
    EXPECT_EQ(log.count("send PBAPLoginReq trace_id:" + r.trace_id()), 1u);
    // A relogin is pending from the moment the request goes out until an answer or the answer-wait
    // timer ends it.
    EXPECT_TRUE(login->reLoginPending());
    for (const std::string& line : log.lines()) {
        EXPECT_EQ(line.find("pw-Secret-7f3a"), std::string::npos) << line;
        EXPECT_EQ(line.find("ck-Secret-91bd"), std::string::npos) << line;
    }
}

TEST_F(ApLogin, SuccessReadiesTheTransportAndStartsAFreshBroadcastStream) {
    ISvcLz4Decoder* lz4 = svcLz4Context();
    ASSERT_NE(lz4, nullptr);
    RingEncoder enc;
    const std::uint32_t id = connectAp();
    FakeAccessPoint::LoginAnswer ok;
    // 257 is 0x101, so keeping only the low 8 bits leaves 1, which becomes apByte.
    ok.compressMode = 257;  // cut to 8 bits
    answer(id, ok);
    EXPECT_TRUE(core->ready);
    EXPECT_TRUE(core->transport()->ready());
    EXPECT_FALSE(login->reLoginPending());
    EXPECT_EQ(login->failCount(), 0u);
    const SvcMyInfo* me = SvcMyInfo::getInstance();
    EXPECT_EQ(me->apByte, 1);
    // The high 32 bits hold 256 and the low 32 bits hold the uid 123.
    EXPECT_EQ(me->suid, (std::uint64_t{256} << 32) | 123u);
    ASSERT_TRUE(lz4->isReady());
    EXPECT_EQ(lz4->writePosition(), 0u);

    const std::string block = enc.block("a broadcast packet");
    const char* first = nullptr;
    // Decoding a block moves the decoder's write position past 0.
    ASSERT_GT(lz4->decode(block.data(), static_cast<std::uint32_t>(block.size()), &first), 0);
    EXPECT_GT(lz4->writePosition(), 0u);

    // A second success starts the stream over in the same buffer.
    answer(id, ok);
    EXPECT_EQ(lz4->writePosition(), 0u);
    enc.restart();
    const std::string again = enc.block("a broadcast packet");
    const char* second = nullptr;
    ASSERT_GT(lz4->decode(again.data(), static_cast<std::uint32_t>(again.size()), &second), 0);
    EXPECT_EQ(second, first);
}

TEST_F(ApLogin, TheSoxAnswerWorksAlike) {
    const std::uint32_t id = connectAp();
    FakeAccessPoint::LoginAnswer ok;
    ok.sox = true;
    // Compression mode 0 gives apByte 0. Everything else about the success matches the first
    // answer form.
    ok.compressMode = 0;
    answer(id, ok);
    EXPECT_TRUE(core->transport()->ready());
    EXPECT_EQ(SvcMyInfo::getInstance()->apByte, 0);
    EXPECT_EQ(log.count("SvcApLogin::onLoginAp, ResCode :  200"), 1u);
}

TEST_F(ApLogin, RefusalsBackOffByTheFailureCount) {
    // Each 401 closes the link; its tick counts a failure too and sends the
    // work back to discovery, so the delays are 5, 15 and 25 seconds.
    for (std::uint32_t delay : {5000u, 15000u, 25000u}) {
        // connectAp reopens link 2, which each 401 has closed. The failure count is read after the
        // answer, and the check is that the tick adds exactly one more, exactly at the delay.
        const std::uint32_t id = connectAp();
        answer(id, 401);
        EXPECT_EQ(mgr->getLink(2), nullptr) << delay;
        const std::uint32_t fails = login->failCount();
        vt.advance(delay - 1);
        EXPECT_EQ(login->failCount(), fails) << delay;
        vt.advance(1);
        EXPECT_EQ(login->failCount(), fails + 1) << delay;
        EXPECT_FALSE(login->reLoginPending());
    }
    // One log line per refusal: each tick sends the work back to discovery.
    EXPECT_EQ(log.count("reLoginAp SvcApLbs reconnect (stop m_reLoginTimer)"), 3u);
}

TEST_F(ApLogin, A405AfterOneFailureWaitsTwoMinutes) {
    std::uint32_t id = connectAp();
    // No answer within kAnswerWaitMs counts one failure and reopens the link. The request on the
    // new connection is marked as a relogin.
    vt.advance(SvcApLogin::kAnswerWaitMs);  // no answer: the link reopens, one failure
    EXPECT_EQ(login->failCount(), 1u);
    EXPECT_EQ(log.count("reLoginAp reOpen AP (stop m_reLoginTimer)"), 1u);
    id = created().back();
    connected(id);
    const auto reqs = requests(id);
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_TRUE(reqs[0].m_brelogin());

    answer(id, 405);
    // The 405 itself makes the count 2. The next failure comes exactly 120000 ms later.
    vt.advance(120000 - 1);
    EXPECT_EQ(login->failCount(), 2u);
    vt.advance(1);
    EXPECT_EQ(login->failCount(), 3u);
}

TEST_F(ApLogin, Code500ReopensAtOnceWithTheTimerStopped) {
    const std::uint32_t id = connectAp();
    const std::size_t before = created().size();
    // A 500 counts a failure and stops the waiting timer. The link stays open and goes on to its
    // second address, and the refused connection is closed.
    answer(id, 500);
    EXPECT_EQ(login->failCount(), 1u);
    EXPECT_FALSE(login->reLoginPending());
    ASSERT_NE(mgr->getLink(2), nullptr);
    EXPECT_GT(created().size(), before) << "the next address is tried";
    EXPECT_TRUE(fake_nerrit::closed(id));
}

TEST_F(ApLogin, AnAnswerPacketWithAnotherCodeIsOnlyLogged) {
    const std::uint32_t id = connectAp();
    FakeAccessPoint::LoginAnswer a;
    // Here the packet's own result is 500, not the login result. The login code only logs it, so
    // readiness does not change and the waiting timer still runs.
    a.packetRes = 500;
    answer(id, a);
    EXPECT_EQ(log.count("[linkora] Error, Func= SvcApLogin::onLoginAp2 resCode= 500"), 1u);
    EXPECT_FALSE(core->ready);
    EXPECT_TRUE(login->reLoginPending()) << "the waiting timer still fires";
    vt.advance(SvcApLogin::kAnswerWaitMs);
    EXPECT_EQ(login->failCount(), 1u);
}

TEST_F(ApLogin, TheStatisticsTextAndTheReloginFlag) {
    std::uint32_t id = connectAp();
    answer(id, 500);
    id = created().back();
    connected(id);
    const std::string text = login->getLoginStatInfo(1);
    const std::string expected =
        "LoginResult=1&TimeStamp=" + std::to_string(vt.now()) +
        "&Uid=123&TerminalType=0&UserIp=10.9.8.7&UserIsp=2&ApIp=10.3.0.2&ApGroupId=0"
        "&LoginUsedTime=" +
        std::to_string(core->report()->stat(50002, 17) + core->report()->stat(50002, 1)) +
        "&DnsUsedTime=0&AplbsUsedTime=" + std::to_string(core->report()->stat(50002, 17)) +
        "&ApUsedTime=" + std::to_string(core->report()->stat(50002, 1)) +
        "&TryApNum=2&ClienVer=1.2.3&isRelogin=1";
    EXPECT_EQ(text, expected);

    // A success clears the failure count, and isRelogin turns to 0.
    answer(id, 200);
    EXPECT_EQ(login->failCount(), 0u);
    EXPECT_NE(login->getLoginStatInfo(1).find("&isRelogin=0"), std::string::npos);
    mgr->closeLink(2);
    EXPECT_NE(login->getLoginStatInfo(2).find("&ApIp=0.0.0.0&ApGroupId=0&"), std::string::npos);
}

TEST(ApLoginRecord, AnAnswerOfResCodeAndContextReadsTheRestAsZero) {
    // The body holds only a result code and a context. The versioned prefix in front of it is its
    // byte length.
    const std::string body = orvtest::wire::Writer().u32(200).varstr("ctx").str();
    const std::string versioned =
        orvtest::wire::Writer().u32(static_cast<std::uint32_t>(body.size())).bytes(body).str();
    protocol::service::PCS_APLoginRes r;
    // The fields are set to 9 first, so reading them back as 0 shows that the reader zeroes fields
    // missing from a short body.
    r.clientIp = r.clientPort = r.compressMode = 9;
    ProtoHelper::unpack(orvtest::frame(r.kUri, versioned).data(),
                        static_cast<int>(versioned.size() + 10), r);
    EXPECT_EQ(r.resCode, 200u);
    EXPECT_EQ(r.context, "ctx");
    EXPECT_EQ(r.clientIp, 0u);
    EXPECT_EQ(r.clientPort, 0u);
    EXPECT_EQ(r.compressMode, 0u);
}

}  // namespace
