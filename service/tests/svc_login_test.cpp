// The service-proxy login: acceptance, refusal, an acceptance with another
// resource code, and the answer's time-out, over a connected proxy link on
// the recording network module.
#include <gtest/gtest.h>

#include "protocol/sox/sox.h"
#include "service/login/login_records.h"
#include "service/login/svc_login.h"
#include "service/report/svc_report.h"
#include "service/tests/link_fixture.h"
#include "service/transport/svc_transport.h"
#include "service/user/svc_my_info.h"
#include "testing/fake_service.h"

namespace {

using protocol::service::PLoginSvcProxyRes;
using protocol::service::PRefuseLoginProxy;
using svctest::addr;

class ProxyLogin : public svctest::LinkFixture {
protected:
    // Runs the base setup first, then turns off the access-point path before opening link 1 with
    // two proxies of equal weight, both candidates. The last created connection becomes sp, and
    // its connected event leaves the login waiting for an answer, as the first test checks.
    void SetUp() override {
        LinkFixture::SetUp();
        core->viaAccessPoint = false;
        mgr->openLink(1, 0);
        mgr->getLink(1)->fetchProxyAddr({addr("10.2.0.1", {1}), addr("10.2.0.3", {1})}, {1, 1},
                                        {0, 1}, true);
        sp = created().back();
        connected(sp);
    }
    // Frames the body under uri u with resource code res, 200 unless given, delivers it as data on
    // sp, then runs pending virtual-time work so the handler's effects can be checked at once.
    void answer(std::uint32_t u, const std::string& body, std::uint16_t res = 200) {
        ASSERT_TRUE(fake_nerrit::deliverData(sp, orvtest::frame(u, body, res)));
        vt.runPending();
    }
    // The acceptance body ends in the session uid. Dropping that trailing u64, as the first test
    // does, stores kNoSuid instead.
    static std::string accepted(std::uint64_t suid) {
        return orvtest::wire::Writer().u8(200).u32(1).u64(suid).str();
    }

    // The proxy connection being answered on; a test that reopens the link points it at the new
    // connection.
    std::uint32_t sp = 0;
};

TEST_F(ProxyLogin, AnAcceptanceStoresTheSessionUidAndReadiesTheTransport) {
    EXPECT_TRUE(core->svcLogin()->waiting());
    // The log line prints suid >> 40 as its middle field: with this value that is 171.
    const std::uint64_t suid = (std::uint64_t{171} << 40) | 77;
    answer(PLoginSvcProxyRes::kUri, accepted(suid));
    EXPECT_EQ(SvcMyInfo::getInstance()->suid, suid);
    EXPECT_TRUE(core->ready);
    EXPECT_TRUE(core->transport()->ready());
    EXPECT_FALSE(core->svcLogin()->waiting());
    EXPECT_EQ(log.count("login successfully,Suid = ,terminalType = ,local Suid =  " +
                        std::to_string(suid) + ", 171, " + std::to_string(suid)),
              1u);

    // Without its trailing suid the answer stores all ones.
    answer(PLoginSvcProxyRes::kUri, orvtest::wire::Writer().u8(200).u32(1).str());
    EXPECT_EQ(SvcMyInfo::getInstance()->suid, PLoginSvcProxyRes::kNoSuid);
}

TEST_F(ProxyLogin, ARefusalMovesToAnotherProxy) {
    const std::size_t before = created().size();
    // The refusal body carries only the reason, 7. It is logged and counted under (50002, 15), the
    // core stays not ready, sp is closed and the link opens a new connection.
    answer(PRefuseLoginProxy::kUri, orvtest::wire::Writer().u32(7).str());
    EXPECT_EQ(log.count("SvcLogin::onRefuseLogin, refuse by peer, reason= 7"), 1u);
    EXPECT_EQ(core->report()->stat(50002, 15), 1u);
    EXPECT_FALSE(core->ready);
    EXPECT_TRUE(fake_nerrit::closed(sp));
    EXPECT_GT(created().size(), before) << "reopened";

    // An acceptance with another resource code is no acceptance.
    sp = created().back();
    // The new connection's connected event starts a fresh wait before the next answer.
    connected(sp);
    // An otherwise valid acceptance with code 500 is logged as an error and counted in the same
    // stat as the refusal, now 2. The core stays not ready.
    answer(PLoginSvcProxyRes::kUri, accepted(5), 500);
    EXPECT_EQ(log.count("[linkora] Error, Func= SvcLogin::handle resCode= 500"), 1u);
    EXPECT_FALSE(core->ready);
    EXPECT_EQ(core->report()->stat(50002, 15), 2u);
}

TEST_F(ProxyLogin, OtherUrisChangeNothing) {
    // A packet taken from the pool must go back to it after handle.
    IProtoPacket* p = core->packetPool()->newPacket(1234, "abc", 3, 0);
    core->svcLogin()->handle(p);
    core->packetPool()->freePacket(p);
    EXPECT_FALSE(core->ready);
    EXPECT_TRUE(core->svcLogin()->waiting());
}

// Each kAnswerWaitMs without an answer raises tries, logs the time-out line and counts (50002,
// 16). The fourth wait gives up on this proxy: tries drops to 0 and sp is closed.
TEST_F(ProxyLogin, ThreeTimeOutsThenTheNextProxy) {
    for (int i = 1; i <= 3; ++i) {
        vt.advance(SvcLogin::kAnswerWaitMs);
        EXPECT_EQ(core->svcLogin()->tries(), static_cast<std::uint32_t>(i));
    }
    EXPECT_EQ(log.count("SvcLogin::reLoginProxy, 5 seconds timeout"), 3u);
    EXPECT_EQ(core->report()->stat(50002, 16), 3u);
    vt.advance(SvcLogin::kAnswerWaitMs);
    EXPECT_EQ(log.count("try 3 times but without res, try another proxy"), 1u);
    EXPECT_EQ(core->svcLogin()->tries(), 0u);
    EXPECT_TRUE(fake_nerrit::closed(sp));
}

}  // namespace
