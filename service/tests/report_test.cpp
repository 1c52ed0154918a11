// The statistics reporter on the core thread: SYN bookkeeping and its
// settling, link breaks, timings, the 5-minute report, the login records for
// the login daemon and the metrics the report composes. All on virtual time.
#include "service/report/svc_report.h"

#include <gtest/gtest.h>

#include "protocol/common/proto_helper.h"
#include "protocol/packet/packet_pool.h"
#include "protocol/sox/sox.h"
#include "service/core/svc_core.h"
#include "service/report/svc_report_records.h"
#include "service/tests/wire_test_util.h"
#include "service/user/svc_my_info.h"
#include "testing/fake_login_daemon.h"
#include "testing/log_capture.h"
#include "testing/recording_zindle.h"
#include "testing/virtual_time.h"

namespace {

using wiretest::toHex;

// Each test builds its own core. Members are built in declaration order, so the clock, the
// recording SDK and the fake login daemon exist before the core and outlive it. rep points into
// core and is valid only while core lives.
struct ReportFixture : ::testing::Test {
    orvtest::VirtualTime vt;  // first: the reporter's timers run on it
    orvtest::RecordingZindle zindle;
    orvtest::FakeLoginDaemon daemon;
    std::unique_ptr<SvcCore> core = std::make_unique<SvcCore>(nullptr);
    SvcReport* rep = core->report();

    // Widens each char to char16_t one for one and adds the "[linkora] " tag that captured log
    // lines carry. This is exact only for plain ASCII text.
    std::u16string line(const char* text) {
        return u"[linkora] " + std::u16string(text, text + std::char_traits<char>::length(text));
    }
};

// The first isSYN for a type opens a record and returns true. Further calls for that type return
// false while the record exists, and type 7 gets its own record. The ACK at 250 ms marks the
// record and puts 250 in cell (6, 23). Only checkAckInfo settles it: it raises (6, 12) and (6, 13)
// and drops the record, so the next isSYN is true again.
TEST_F(ReportFixture, SynPerTypeUntilSettledAndAnAckSettlesIt) {
    EXPECT_TRUE(rep->isSYN(6));
    EXPECT_FALSE(rep->isSYN(6));
    EXPECT_TRUE(rep->isSYN(7)) << "one record per type";
    vt.advance(250);
    // 0x10006 & 0xFFFF = 6, so this ACK matches the type-6 record.
    rep->recvACK(0x10006);  // the low 16 bits name the type
    EXPECT_TRUE(rep->synRecords().at(6).acked);
    EXPECT_EQ(rep->stat(6, 23), 250u);
    EXPECT_FALSE(rep->isSYN(6)) << "acknowledged, but not settled before the report";
    rep->checkAckInfo();
    EXPECT_EQ(rep->stat(6, 12), 1u);
    EXPECT_EQ(rep->stat(6, 13), 1u);
    EXPECT_TRUE(rep->isSYN(6)) << "settled: the next message is a SYN again";
}

// The settling age is 5000 ms. At 4999 ms the record is left as it is. At 5000 ms it is removed
// and counted in (7, 12) but not in (7, 13). Each checkAckInfo call logs one "[7,0]" line, so two
// calls give a count of 2.
TEST_F(ReportFixture, AnUnansweredSynSettlesAsLostAtFiveSeconds) {
    orvtest::LogCapture log;
    rep->isSYN(7);
    vt.advance(4999);
    rep->checkAckInfo();
    ASSERT_EQ(rep->synRecords().count(7), 1u) << "younger than 5 s: kept as it was";
    // The sendTick is still the send time, so a record that is too young is not restamped.
    EXPECT_EQ(rep->synRecords().at(7).sendTick, vt.now() - 4999);
    EXPECT_EQ(rep->stat(7, 12), 0u);
    vt.advance(1);
    rep->checkAckInfo();
    EXPECT_EQ(rep->synRecords().count(7), 0u);
    EXPECT_EQ(rep->stat(7, 12), 1u);
    EXPECT_EQ(rep->stat(7, 13), 0u);
    EXPECT_EQ(log.count(u"[linkora] SvcReport---ACK info: [7,0] "), 2u);
}

// Both SYNs are sent at tick 0. Type 9, answered at 59999 ms, has its time stored. Type 8,
// answered at 60000 ms, gets no table row, yet it still counts as acknowledged: after
// checkAckInfo, (8, 13) is 1.
TEST_F(ReportFixture, AnAckSixtySecondsLateMarksTheRecordButRecordsNoTime) {
    rep->isSYN(8);
    rep->isSYN(9);
    vt.advance(59999);
    rep->recvACK(9);
    EXPECT_EQ(rep->stat(9, 23), 59999u);
    vt.advance(1);
    rep->recvACK(8);
    EXPECT_EQ(rep->statTable().count(8), 0u) << "an echo of 60 s is not recorded";
    rep->checkAckInfo();
    EXPECT_EQ(rep->stat(8, 13), 1u);
    // Types are listed in ascending order. Type 8 shows _d 0 because no time was stored for it.
    // Type 9 shows 59999. The second argument, "v", comes out as cb.
    EXPECT_EQ(SvcReport::statMetricsBody(rep->statTable(), "v"),
              "{\"_dm\":[{\"_t\":\"\",\"_u\":\"8\",\"_c\":\"\",\"_d\":0,\"_s\":\"y\"},"
              "{\"_t\":\"\",\"_u\":\"9\",\"_c\":\"\",\"_d\":59999,\"_s\":\"y\"}],"
              "\"ca\":\"ziru\",\"cb\":\"v\"}");
}

// An ACK for a type with no open record changes no cell and logs one line naming the type.
TEST_F(ReportFixture, AnAckWithoutSynIsOnlyLogged) {
    orvtest::LogCapture log;
    rep->recvACK(5);
    EXPECT_TRUE(rep->statTable().empty());
    EXPECT_EQ(log.count(u"[linkora] SvcReport::recvACK, something wrong, did't send but recv ACK "
                        u"from service, type= 5"),
              1u);
}

// One break settles all open records at once. Every type gets (type, 20) = 1, but only
// acknowledged ones get (type, 21) = 1: 6 has 0, 7 has 1. The address is stored as a number in
// (50002, 22) and logged in dotted form. The records are emptied, so isSYN(6) opens a fresh one.
TEST_F(ReportFixture, ALinkBreakSettlesEveryOutstandingSyn) {
    orvtest::LogCapture log;
    rep->isSYN(6);
    rep->isSYN(7);
    rep->recvACK(7);
    rep->tagLinkBroken(ProtoHelper::IPToUint32("10.1.2.3"));
    EXPECT_EQ(log.count(u"[linkora] SvcReport::tagLinkBroken, last_ip= 10.1.2.3"), 1u);
    EXPECT_EQ(rep->stat(50002, 22), ProtoHelper::IPToUint32("10.1.2.3"));
    EXPECT_EQ(rep->stat(6, 20), 1u);
    EXPECT_EQ(rep->stat(6, 21), 0u);
    EXPECT_EQ(rep->stat(7, 20), 1u);
    EXPECT_EQ(rep->stat(7, 21), 1u);
    EXPECT_TRUE(rep->synRecords().empty());
    EXPECT_TRUE(rep->isSYN(6));

    // The break also stamps the time. popLinkBrokenTime returns the 2500 ms since then and clears
    // the stamp, so a second call returns 0.
    vt.advance(2500);
    EXPECT_EQ(rep->popLinkBrokenTime(), 2500u);
    EXPECT_EQ(rep->popLinkBrokenTime(), 0u) << "taken";
}

// With no earlier tagLinkBroken there is no stamp, so the result is 0 however much time has
// passed.
TEST_F(ReportFixture, NoBreakGivesNoOutage) {
    vt.advance(100);
    EXPECT_EQ(rep->popLinkBrokenTime(), 0u);
}

// The first value goes into an unset cell as it is. Each later value is averaged with the stored
// one: (120 + 300) >> 1 = 210. The sum is 32-bit, so 210 + 0xFFFFFFFF gives 209, and 209 >> 1 =
// 104. addStat adds its third argument, or 1 when it is left out: 2 + 1 = 3.
TEST_F(ReportFixture, RunningAverageAndCounters) {
    rep->setAvgStat(50002, 4, 120);
    EXPECT_EQ(rep->stat(50002, 4), 120u);
    rep->setAvgStat(50002, 4, 300);
    EXPECT_EQ(rep->stat(50002, 4), 210u);
    rep->setAvgStat(50002, 4, 0xFFFFFFFFu);  // the sum wraps in 32 bits, as designed
    EXPECT_EQ(rep->stat(50002, 4), (210u + 0xFFFFFFFFu) >> 1);
    rep->addStat(3, 5, 2);
    rep->addStat(3, 5);
    EXPECT_EQ(rep->stat(3, 5), 3u);
}

// A Finish without a Start records and logs nothing. A Start sets its stamp only when none is set,
// so the restart at 100 is ignored. The proxy list, started at 0 and finished at 300, stores 300
// in proxyListTime and (50002, 17). The login, started at 0 and finished at 1000, stores 1000 in
// loginTime and (50002, 1).
TEST_F(ReportFixture, TimingsKeepTheFirstStampAndFinishOnlyWhenStarted) {
    orvtest::LogCapture log;
    rep->tagGetProxyListFinish();
    rep->tagLoginFinish();
    EXPECT_TRUE(rep->statTable().empty());
    EXPECT_TRUE(log.lines().empty());

    rep->tagGetProxyListStart();
    rep->tagLoginStart();
    vt.advance(100);
    rep->tagGetProxyListStart();  // keeps the first stamp
    vt.advance(200);
    rep->tagGetProxyListFinish();
    EXPECT_EQ(rep->proxyListTime(), 300u);
    EXPECT_EQ(rep->stat(50002, 17), 300u);
    vt.advance(700);
    rep->tagLoginFinish();
    EXPECT_EQ(rep->loginTime(), 1000u);
    EXPECT_EQ(rep->stat(50002, 1), 1000u);
    EXPECT_EQ(log.count(u"[linkora] SvcReport::tagGetProxyListFinish, used time= 300"), 1u);
    EXPECT_EQ(log.count(u"[linkora] SvcReport::tagLoginFinish, used time= 1000"), 1u);

    // Cell (50002, 16) is filled here so the reset below can be seen to zero it along with codes 1
    // and 17.
    rep->addStat(50002, 16, 4);
    rep->resetLoginTags();
    EXPECT_EQ(rep->proxyListTime(), 0u);
    EXPECT_EQ(rep->loginTime(), 0u);
    for (std::uint32_t code : {1u, 16u, 17u}) EXPECT_EQ(rep->stat(50002, code), 0u);
}

// From the table the report logs a block of figures: bulletin 3, 1 from type 17 codes 5 and 6;
// svcvip_recv 2 from (50024, 6); default_isp 2 from (50002, 9). It then runs checkAckInfo, which
// settles the 300 s old type-6 SYN as lost and logs "[6,0]". Because a settled type exists,
// sendStatMetrics finds data. Finally the table and the records are emptied.
TEST_F(ReportFixture, TheFiveMinuteReportLogsSettlesAndClears) {
    rep->tagGetProxyListStart();
    vt.advance(40);
    rep->tagGetProxyListFinish();
    rep->setAvgStat(50002, 4, 80);
    rep->addStat(17, 5, 3);
    rep->addStat(17, 6, 1);
    rep->addStat(50024, 6, 2);
    rep->addStat(50002, 9, 2);
    rep->isSYN(6);
    orvtest::LogCapture log;
    // The timer runs it 300 s after the reporter was built.
    vt.advance(SvcReport::kReportMs - 40 - 1);
    EXPECT_EQ(log.countPrefix(u"[linkora] [SvcReport::report]"), 0u);
    vt.advance(1);
    const std::vector<std::u16string> want = {
        u"[linkora] [SvcReport::report],---------------------------------",
        u"[linkora] [SvcReport::report], get proxy list used time= 40",
        u"[linkora] [SvcReport::report], login used time= 0",
        u"[linkora] [SvcReport::report], avgRtt= 80",
        u"[linkora] [SvcReport::report], uinfo_send/uinfo_recv/default_isp= 0, 0, 2",
        u"[linkora] [SvcReport::report], uinfoex_send/uinfoex_recv= 0, 0",
        u"[linkora] [SvcReport::report], role_send/role_recv= 0, 0",
        u"[linkora] [SvcReport::report], uinfo_failed/uinfoex_failed/role_failed= 0, 0, 0",
        u"[linkora] [SvcReport::report], bulletin_send/bulletin_recv= 3, 1",
        u"[linkora] [SvcReport::report], svcvip_req/svcvip_recv/uids_recv= 0, 2, 0",
        u"[linkora] [SvcReport::report], uinfo_requery/uinfoEx_requery= 0, 0",
        u"[linkora] [SvcReport::report],---------------------------------",
        u"[linkora] SvcReport---ACK info: [6,0] ",
        u"[linkora] SvcReport::sendStatMetrics",
    };
    std::vector<std::u16string> got = log.texts("ProtocolService");
    ASSERT_GE(got.size(), want.size());
    // Only the leading lines are compared, so lines logged after sendStatMetrics do not affect the
    // result.
    got.resize(want.size());
    EXPECT_EQ(got, want);
    EXPECT_EQ(log.count(u"[linkora] SvcReport::sendStatMetrics: no stat data!"), 0u)
        << "type 6 settled as lost";
    EXPECT_TRUE(rep->statTable().empty());
    EXPECT_TRUE(rep->synRecords().empty());

    // A direct second report shows the split between stores. The proxy-list time is kept apart
    // from the emptied table, so it still reads 40. avgRtt now reads 0. With no settled type,
    // sendStatMetrics logs "no stat data".
    log.clear();
    rep->report();
    const std::vector<std::u16string> next = log.texts("ProtocolService");
    ASSERT_GE(next.size(), 5u);
    EXPECT_EQ(next[1], u"[linkora] [SvcReport::report], get proxy list used time= 40")
        << "the timings outlive the table";
    EXPECT_EQ(next[3], u"[linkora] [SvcReport::report], avgRtt= 0");
    EXPECT_EQ(log.count(u"[linkora] SvcReport::sendStatMetrics: no stat data!"), 1u);
}

// After shutdown no report comes even after a full period. login(1) arms the timer again, and one
// period later the report's 12 prefixed lines appear: two separators and ten figure lines.
TEST_F(ReportFixture, ALoginAfterLogoutArmsTheStatisticsTimersAgain) {
    core->shutdown();  // stops every timer of the service stack
    orvtest::LogCapture log;
    vt.advance(SvcReport::kReportMs);
    EXPECT_EQ(log.countPrefix(u"[linkora] [SvcReport::report]"), 0u);
    core->login(1);
    vt.advance(SvcReport::kReportMs);
    EXPECT_EQ(log.countPrefix(u"[linkora] [SvcReport::report]"), 12u);
}

// Both records use the uid and ISP set here on the shared instance. The success record is 0x12 =
// 18 bytes: 4 length, 4 URI, the 200 as c8 00, uid 0x01020304 little-endian, then ISP 5 as 4
// bytes. The fail record is 0x14 = 20 bytes, adding a 2-byte reason 2 before the uid. 0x01020304
// is logged as 16909060.
TEST_F(ReportFixture, LoginRecordsGoToTheLoginDaemon) {
    SvcMyInfo* me = SvcMyInfo::getInstance();
    me->uid = 0x01020304;
    me->ispType = 5;
    orvtest::LogCapture log;
    rep->reportLoginSuccessByLinkd();
    rep->reportLoginFailByLinkd(2);
    const std::vector<std::string> sent = daemon.sent();
    ASSERT_EQ(sent.size(), 2u);
    // Header (length, URI (902 << 8) | 13 or (901 << 8) | 13, 200), then the fields.
    EXPECT_EQ(toHex(sent[0]), "12 00 00 00 0d 86 03 00 c8 00 04 03 02 01 05 00 00 00");
    EXPECT_EQ(toHex(sent[1]), "14 00 00 00 0d 85 03 00 c8 00 02 00 04 03 02 01 05 00 00 00");
    EXPECT_EQ(log.count(u"[linkora] SvcReport::reportLoginSuccessByLinkd, login success! "
                        u"uid/isp= 16909060, 5"),
              1u);
    EXPECT_EQ(log.count(u"[linkora] SvcReport::reportLoginFailByLinkd, login fail! "
                        u"isp/reason= 5, 2"),
              1u);
}

// Both a probe control (enable 1, interval 60) and a bare probe are handled without throwing. A
// control record cut to 10 bytes plus two zero bytes, with its leading length byte set to the new
// size 12, throws sox::UnpackError once its fields run out. A null packet returns without
// throwing. The test frees every packet it allocated itself.
TEST_F(ReportFixture, ProbeRecordsAreDecodedAndShortOnesThrow) {
    ProtoPacketPool* pool = core->packetPool();
    protocol::service::PBroadcastProbeCtrl ctrl;
    ctrl.enable = 1;
    ctrl.interval = 60;
    const std::string good = ProtoHelper::ProtoToString(ctrl.kUri, ctrl);
    IProtoPacket* p = pool->newPacket(good.data(), static_cast<int>(good.size()), 0);
    ASSERT_NE(p, nullptr);
    EXPECT_NO_THROW(rep->onProbeMessage(p));  // no top channel: stays unarmed
    pool->freePacket(p);
    const std::string probe = ProtoHelper::ProtoToString(protocol::service::PBroadcastProbe::kUri,
                                                         protocol::service::PBroadcastProbe());
    p = pool->newPacket(probe.data(), static_cast<int>(probe.size()), 0);
    EXPECT_NO_THROW(rep->onProbeMessage(p));
    pool->freePacket(p);
    const std::string shortCtrl = good.substr(0, 10) + std::string(2, '\0');
    std::string fixed = shortCtrl;
    fixed[0] = static_cast<char>(fixed.size());
    p = pool->newPacket(fixed.data(), static_cast<int>(fixed.size()), 0);
    ASSERT_NE(p, nullptr);
    EXPECT_THROW(rep->onProbeMessage(p), sox::UnpackError);
    pool->freePacket(p);
    rep->onProbeMessage(nullptr);
}

// _ts is the tick as unsigned. _seq is the absolute value of the tick read as signed 32-bit: 5
// gives 5, 0xFFFFFFFF (-1) gives 1, and 0x80000000 gives 2147483648. That last value only fits
// because it is taken in 64 bits.
TEST(StatMetrics, QueryAndBodyAsTheMetricsServiceReadsThem) {
    EXPECT_EQ(SvcReport::statMetricsQuery(5), "_id=3515&_pv=1.1.0&_ts=5&_seq=5&_et=0&_ev=0");
    EXPECT_EQ(SvcReport::statMetricsQuery(0xFFFFFFFFu),
              "_id=3515&_pv=1.1.0&_ts=4294967295&_seq=1&_et=0&_ev=0");
    EXPECT_EQ(SvcReport::statMetricsQuery(0x80000000u),
              "_id=3515&_pv=1.1.0&_ts=2147483648&_seq=2147483648&_et=0&_ev=0")
        << "the absolute value of INT32_MIN, in 64 bits";

    // Type 8 holds only code 5 and is left out. Type 6 shows _d 250 from code 23 and _s "y". Type
    // 7 has no code 23, so _d is 0, and its code 13 is 0, so _s is "n". The placeholder version
    // comes out as "develop". Quotes in a version are JSON-escaped. A table with no listed type
    // gives an empty string, not JSON.
    SvcReport::StatTable t;
    t[8][5] = 3;  // no settled SYN: not listed
    t[7][12] = 1;
    t[7][13] = 0;
    t[6][12] = 1;
    t[6][13] = 1;
    t[6][23] = 250;
    EXPECT_EQ(SvcReport::statMetricsBody(t, "${real_product_version_stat}"),
              "{\"_dm\":[{\"_t\":\"\",\"_u\":\"6\",\"_c\":\"\",\"_d\":250,\"_s\":\"y\"},"
              "{\"_t\":\"\",\"_u\":\"7\",\"_c\":\"\",\"_d\":0,\"_s\":\"n\"}],"
              "\"ca\":\"ziru\",\"cb\":\"develop\"}");
    EXPECT_EQ(SvcReport::statMetricsBody(t, "5.1 \"b\""),
              "{\"_dm\":[{\"_t\":\"\",\"_u\":\"6\",\"_c\":\"\",\"_d\":250,\"_s\":\"y\"},"
              "{\"_t\":\"\",\"_u\":\"7\",\"_c\":\"\",\"_d\":0,\"_s\":\"n\"}],"
              "\"ca\":\"ziru\",\"cb\":\"5.1 \\\"b\\\"\"}");
    EXPECT_EQ(SvcReport::statMetricsBody({{8, {{5, 3}}}}, "v"), "");
}

}  // namespace
