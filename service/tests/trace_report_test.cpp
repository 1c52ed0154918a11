// Trace reports of received messages: the answer events, the log lines and
// the trace records as the cloud log receives them, per report handler; the
// reliable messages' reports; the compressed broadcast reporting its inner
// packet, or itself when nothing was decoded.
#include <google/protobuf/struct.pb.h>
#include <google/protobuf/util/json_util.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "base/tests/web_test_server.h"
#include "protocol/packet/packet_pool.h"
#include "service/lz4/svc_lz4_decoder.h"
#include "service/report/svc_report.h"
#include "service/schema/tracedata.pb.h"
#include "service/tests/delivery_fixture.h"
#include "service/tests/report_test_util.h"
#include "testing/lz4_ring_encoder.h"
#include "testing/recording_zindle.h"

namespace {

using svctest::DeliveryFixture;
using zel::protocol::Tracedata;

// Puts n above the low 8 bits and m in them: pb(5008) is 5008 * 256 + 6 = 1282054, the original
// uri the join answer's record shows.
constexpr std::uint32_t pb(std::uint32_t n, std::uint32_t m = 6) {
    return (n << 8) | m;
}

class TraceReports : public DeliveryFixture {
protected:
    orvtest::RecordingZindle zindle;  // before the core: its report thread reports here
    // Every request, uploads included, gets an empty 200 answer and a closed connection.
    webtest::ScriptedServer server{
        {webtest::answerAll("HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")}};

    // Sends the report uploads to the local scripted server.
    std::string reportHost() override { return server.hostPort(); }

    // The report of a received packet, as its task runs it when built.
    void report(std::uint32_t uri, const google::protobuf::Message& m) {
        // Builds a packet on the access-point connection from the framed message; resReport must
        // accept every uri used here, and the packet goes back to the pool after.
        const std::string frame = ProtobufToString(uri, m);
        IProtoPacket* p =
            core->packetPool()->newPacket(frame.data(), static_cast<int>(frame.size()), apConn);
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(core->protoHandler()->resReport(p, kLinkAccessPoint));
        core->packetPool()->freePacket(p);
    }
    // The records of every upload so far, but the transport's own (its
    // traced subscribe of the fixture's service type).
    std::vector<Tracedata> uploaded() {
        std::vector<Tracedata> out;
        for (const std::string& r : server.requests()) {
            // rfind with position 0 is a starts-with check; only log uploads are read.
            if (r.rfind("POST /api/log/put", 0) != 0) continue;
            google::protobuf::Struct body;
            EXPECT_TRUE(
                google::protobuf::util::JsonStringToMessage(reporttest::bodyOf(r), &body).ok());
            for (const auto& v : body.fields().at("content").list_value().values()) {
                std::string json;
                (void)google::protobuf::util::MessageToJsonString(v.struct_value(), &json);
                Tracedata t;
                EXPECT_TRUE(google::protobuf::util::JsonStringToMessage(json, &t).ok());
                if (t.action().rfind("SvcTransport_", 0) != 0) out.push_back(t);
            }
        }
        return out;
    }
    // Every trace record uploaded up to the next flush (5 s on).
    std::vector<Tracedata> records() {
        // After the flush and an idle report thread, the upload reaches the server on real time,
        // so this polls every 2 ms for up to 20 s. It returns the first non-empty set, or an empty
        // one at the deadline.
        advance(SvcReport::kFlushMs);
        EXPECT_TRUE(core->report()->reportThread()->waitIdle());
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (;;) {
            std::vector<Tracedata> out = uploaded();
            if (!out.empty() || std::chrono::steady_clock::now() > deadline) return out;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    // None uploaded by the next flush (the flush posts nothing for an empty
    // batch, so there is nothing to wait for).
    void expectNoRecords() {
        advance(SvcReport::kFlushMs);
        ASSERT_TRUE(core->report()->reportThread()->waitIdle());
        // Any record uploaded fails the case, naming its action.
        for (const Tracedata& t : uploaded()) ADD_FAILURE() << t.action();
    }
    // The answer to a request the client sent with trace id "T".
    std::string answerTo(std::uint32_t requestUri, const std::function<void()>& receive) {
        // Posts a traced request "T" for requestUri and waits 250 ms before the answer arrives;
        // the first case's answer line carries that 250. The last call seen by the recorder is
        // returned, or an empty string if there was none.
        core->report()->postTraceRequest("T", requestUri);
        advance(250);
        receive();
        EXPECT_TRUE(core->report()->reportThread()->waitIdle());
        return zindle.calls().empty() ? "" : zindle.calls().back();
    }
};

TEST_F(TraceReports, ADownlinkNotTracedIsAnsweredAndLoggedButNotRecorded) {
    zel::protocol::PBServiceDownMsg m;
    m.set_trace_id("T");
    m.set_span_id("S");
    m.set_istrace(false);
    // The request uri is pb(5023) and the downlink answering it is pb(5020).
    const std::string last = answerTo(pb(5023), [&] { report(pb(5020), m); });
    EXPECT_EQ(last, "ReportMetricsReturnCode 50239 PBServiceDownMsgURI 250 0");
    // The span id is new, so only the log line's two ends are checked; the message's span S shows
    // as the parent.
    EXPECT_TRUE(log.has("recv PBServiceDownMsg trace_id:T span_id:"));
    EXPECT_TRUE(log.has(" parent_id:S istrace:false"));
    expectNoRecords();
}

TEST_F(TraceReports, RecordsCarryTheirResultOriginalUriActionAndText) {
    zel::protocol::PBJoinUserGroupRes join;
    join.set_trace_id("tj");
    join.set_span_id("sj");
    join.set_uid(5);
    join.set_rescode(404);
    report(pb(5008), join);
    zel::protocol::PBAPLoginRes login;
    login.set_m_urescode(7);
    login.set_m_uclientip(16909060);
    login.set_m_uclientport(80);
    report(pb(5002), login);
    zel::protocol::PBServiceDownMsg down;
    down.set_istrace(true);
    down.set_errcode(3);
    down.set_appid(9);
    down.set_topsid(1);
    down.set_suid(2);
    down.set_seqid(4);
    report(pb(5020), down);
    zel::protocol::PBBroadcastProbeCtrl probe;
    probe.set_istoreportbroprobe(true);
    probe.set_broprobeinterval(60);
    report(pb(5009), probe);
    zel::protocol::PBServiceMsgAck msgAck;
    msgAck.set_istrace(true);
    msgAck.set_appid(9);
    report(pb(5021), msgAck);
    zel::protocol::PBServiceMsgAck untraced;
    // The ack without istrace makes no record, so six reports give five records in report order.
    report(pb(5021), untraced);

    const auto recs = records();
    ASSERT_EQ(recs.size(), 5u);
    // The join record's result is 200 though its rescode is 404; the login record's result is its
    // m_urescode, 7.
    EXPECT_EQ(recs[0].result(), 200u) << "whatever the answer's code";
    EXPECT_EQ(recs[0].original_uri(), "1282054");
    EXPECT_EQ(recs[0].action(), "SvcProtoHandler_onPBJoinUserGroupRes");
    EXPECT_EQ(recs[0].message(), "uid:5rescode:404");
    EXPECT_EQ(recs[0].trace_id(), "tj");
    EXPECT_EQ(recs[0].parent_id(), "sj");
    EXPECT_EQ(recs[0].span_id().size(), 36u) << "a new span of the client";
    EXPECT_EQ(recs[0].uid(), kUid);
    EXPECT_EQ(recs[1].result(), 7u);
    EXPECT_EQ(recs[1].message(), "clientIp:16909060clientPort:80");
    EXPECT_EQ(recs[2].result(), 3u);
    EXPECT_EQ(recs[2].original_uri(), "") << "the message's own, even empty";
    EXPECT_EQ(recs[2].message(), "appId:9topSid:1suid:2seqId:4");
    EXPECT_EQ(recs[3].message(), "isToReportBroProbe:1broProbeInterval:60");
    EXPECT_EQ(recs[3].action(), "SvcProtoHandler_onPBBroadcastProbeCtrl");
    EXPECT_EQ(recs[4].action(), "SvcProtoHandler_onPBServiceMsgAck");
    // Fields left unset on the ack show as 0 in the text.
    EXPECT_EQ(recs[4].message(), "appid:9uid:0suid:0seqId:0");
    EXPECT_FALSE(log.has("PBServiceMsgAck trace_id")) << "the acknowledgement logs no line";
    EXPECT_TRUE(log.has("REPORT:recv PBAPLoginRes :trace_id:"));
}

TEST_F(TraceReports, ReliableMessagesReportThroughTheSequenceState) {
    zel::protocol::PReliUnicastMsg uc;
    uc.set_appid(9);
    uc.set_trace_id("tu");
    uc.set_span_id("su");
    report(pb(5024), uc);
    zel::protocol::PReliRetriveBcMsgRes bcRes;
    bcRes.set_appid(11);
    // Reliable-message uris use low byte 8, not the default 6.
    report(pb(7006, 8), bcRes);
    report(pb(7010, 8), zel::protocol::PReliGetSeqStateRes());
    const auto recs = records();
    // Of three reliable reports, the sequence-state answer gives no record.
    ASSERT_EQ(recs.size(), 2u) << "the state answer reports nothing";
    EXPECT_EQ(recs[0].action(), "onPBReliUnicastMsgReport");
    EXPECT_EQ(recs[0].original_uri(), std::to_string(pb(5024)));
    EXPECT_EQ(recs[0].message(), "appid:9");
    EXPECT_EQ(recs[0].result(), 200u);
    EXPECT_EQ(recs[0].parent_id(), "su");
    EXPECT_EQ(recs[1].action(), "onPBReliRetriveBcMsgResReport");
    EXPECT_EQ(recs[1].message(), "appid:11");
}

TEST_F(TraceReports, ACompressedBroadcastReportsItsInnerPacket) {
    // The decoder's context is reset so the encoder's first block decodes from a clean state.
    ASSERT_TRUE(svcLz4Context()->reset());
    RingEncoder encoder;
    zel::protocol::PBServiceBcMsgBySid inner;
    inner.set_appid(9);
    inner.set_topsid(2);
    inner.set_istrace(true);
    inner.set_trace_id("ti");
    inner.set_msg("payload");
    zel::protocol::PBBroLz4Msg outer;
    outer.set_istrace(true);
    outer.set_trace_id("to");
    outer.set_original_uri("outer-uri");
    outer.set_cmpmsg(encoder.block(ProtobufToString(pb(2023, 3), inner)));
    report(pb(2022, 3), outer);  // its task: the block is not touched here
    // A write position still at 0 shows that the report did not decode the block; only handle
    // does.
    EXPECT_EQ(svcLz4Context()->writePosition(), 0u);
    const std::string frame = ProtobufToString(pb(2022, 3), outer);
    ASSERT_TRUE(core->protoHandler()->handle(frame.data(), static_cast<int>(frame.size()), apConn,
                                             kLinkAccessPoint));
    // handle decodes the inner broadcast and delivers its payload. The only record is the inner's,
    // with trace id ti, and the outer logs no line.
    EXPECT_EQ(watcher.payloads(), (std::vector<std::string>{"payload"}));
    const auto recs = records();
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].action(), "SvcProtoHandler_onPBServiceBcMsgBySid");
    EXPECT_EQ(recs[0].trace_id(), "ti");
    EXPECT_EQ(recs[0].message(), "appId:9topSid:2");
    EXPECT_FALSE(log.has("recv PBBroLz4Msg trace_id:"));
}

TEST_F(TraceReports, ACompressedBroadcastThatDoesNotDecodeReportsItself) {
    ASSERT_TRUE(svcLz4Context()->reset());
    zel::protocol::PBBroLz4Msg outer;
    outer.set_istrace(true);
    outer.set_trace_id("to");
    outer.set_span_id("so");
    outer.set_original_uri("outer-uri");
    outer.set_innermsguri(pb(2023, 3));
    // The compressed body cannot decode, so the outer message is the one reported.
    outer.set_cmpmsg("\xff\xff not lz4");
    const std::string frame = ProtobufToString(pb(2022, 3), outer);
    // handle's result is left unchecked here, since decoding fails.
    core->protoHandler()->handle(frame.data(), static_cast<int>(frame.size()), apConn,
                                 kLinkAccessPoint);
    EXPECT_TRUE(log.has("recv PBBroLz4Msg trace_id:to span_id:"));
    EXPECT_TRUE(log.has(" parent_id:so istrace:true"));
    // Its own record, and the one of the request to stop compressing.
    const auto recs = records();
    ASSERT_EQ(recs.size(), 2u);
    for (const Tracedata& r : recs) EXPECT_EQ(r.action(), "SvcProtoHandler_onPBBroLz4Msg");
    EXPECT_EQ(recs[0].original_uri(), "outer-uri");
    EXPECT_EQ(recs[0].message(), "innerMsgUri:" + std::to_string(pb(2023, 3)));
    // The second record's original uri is pb(5016), that is 5016 * 256 + 6 = 1284102; the first
    // record names the inner uri pb(2023, 3) = 517891.
    EXPECT_EQ(recs[1].original_uri(), std::to_string(pb(5016)));
}

}  // namespace
