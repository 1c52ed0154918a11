// Downlink delivery: the records, every handler reached by its URI, resource
// codes, the batches and their zipped form, statistics and the debug marker,
// the user-log relay byte for byte, and the compressed broadcasts against
// liblz4's own streaming compressor on the decoder's ring.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "service/dispatch/downlink_records.h"
#include "service/dispatch/zip_marshal.h"
#include "service/lz4/svc_lz4_decoder.h"
#include "service/report/svc_report.h"
#include "service/tests/delivery_fixture.h"
#include "service/tests/wire_test_util.h"
#include "testing/frame_server.h"
#include "testing/lz4_ring_encoder.h"

namespace {

using namespace protocol::service;
using svctest::DeliveryFixture;
using wiretest::fromHex;

// Puts n above an 8-bit m, so uri(2023, 3) is 2023 * 256 + 3 = 517891; an m of 256 or more would
// spill into n's bits.
constexpr std::uint32_t uri(std::uint32_t n, std::uint32_t m) {
    return (n << 8) | m;
}

// Default-constructs R and unmarshals it from the whole body; nothing checks that every byte was
// consumed, so fields the body stops before keep R's defaults.
template <class R>
R readBack(const std::string& body) {
    R r;
    const sox::Unpack up(body.data(), body.size());
    r.unmarshal(up);
    return r;
}

TEST(DownlinkRecords, OptionalTrailingFields) {
    // serviceType 9, id 0x01020304, data "ab" (u32 length), nothing after.
    const auto uid2 = readBack<PDLServiceMsgByUid2>(fromHex("0900 04030201 02000000 6162"));
    EXPECT_EQ(uid2.data, "ab");
    EXPECT_EQ(uid2.id64, 0x01020304u) << "the id widened";
    // Group type 3 and id 42 as u64, service type 9, a u32 length of 1 and the byte 'x'; the cases
    // append zero, one or two u64 trailing fields after it.
    const std::string group = "0300000000000000 2a00000000000000 09000000 01000000 78";
    const auto both =
        readBack<PDlUserGroupMsg>(fromHex(group + "0100000000000000 0200000000000000"));
    EXPECT_EQ(both.group, (UserGroupIdType{3, 42}));
    EXPECT_EQ(both.extra1, 1u);
    EXPECT_EQ(both.extra2, 2u);
    // Only one trailing u64 is present, so extra1 is read and extra2 keeps its default zero.
    const auto first = readBack<PDlUserGroupMsg>(fromHex(group + "0700000000000000"));
    EXPECT_EQ(first.extra1, 7u);
    EXPECT_EQ(first.extra2, 0u);
    // The reliable form: seq first; the view read points into the bytes.
    const std::string rel = fromHex("0500000000000000" + group + "0100000000000000");
    const auto copied = readBack<PDlUserGroupReliableMsg>(rel);
    EXPECT_EQ(copied.seq, 5u);
    EXPECT_EQ(copied.data, "x");
    PDlUserGroupReliableMsg view;
    const sox::Unpack up(rel.data(), rel.size());
    view.unmarshalView(up);
    EXPECT_EQ(std::string(view.dataView, view.dataViewLen), "x");
    // 8 + 16 + 4 + 4 = 32 skips seq, the group pair, the service type and the length to land on
    // 'x' inside rel, so the view is only valid while rel lives.
    EXPECT_EQ(view.dataView, rel.data() + 8 + 16 + 4 + 4);
    // The view read fills only dataView and dataViewLen; the owned data string stays empty.
    EXPECT_TRUE(view.data.empty());
    EXPECT_EQ(view.extra1, 1u);
}

TEST(DownlinkRecords, RoundTripsWriteEveryField) {
    PSS_Zq2BroUserLogService log;
    log.type = 1;
    log.id = 2;
    log.topsid = 3;
    log.subsid = 4;
    log.seq = 5;
    log.sender = 6;
    log.receiver = 7;
    log.time = 8;
    sox::Buffer b;
    sox::Pack p(b);
    log.marshal(p);
    // 38 bytes: type as u16, id as u64, topsid and subsid as u32, seq as u64, then sender,
    // receiver and time as u32, all little-endian.
    EXPECT_EQ(wiretest::toHex(std::string(b.data(), b.size())),
              "01 00 02 00 00 00 00 00 00 00 03 00 00 00 04 00 00 00 05 00 00 00 00 00 00 00 06 "
              "00 00 00 07 00 00 00 08 00 00 00");
    PBatchDLMsgBySid batch;
    batch.serviceType = 9;
    // The empty middle item checks that a zero-length entry survives the round trip and keeps its
    // place.
    batch.items = {"a", "", "bc"};
    sox::Buffer bb;
    sox::Pack bp(bb);
    batch.marshal(bp);
    EXPECT_EQ(readBack<PBatchDLMsgBySid>(std::string(bb.data(), bb.size())).items, batch.items);
    PClientRetrieveReliableMsgReq req;
    req.uid = 1;
    req.fromSeq = 41;
    req.group = {3, 42};
    req.outageSeconds = 12;
    req.toSeq = 45;
    req.kind = 1;
    sox::Buffer rb;
    sox::Pack rp(rb);
    req.marshal(rp);
    // uid u64, fromSeq u64, the 16-byte group, outageSeconds u32, toSeq u64 and kind u32 give 48
    // bytes.
    EXPECT_EQ(rb.size(), 8u + 8 + 16 + 4 + 8 + 4);
    const auto back = readBack<PClientRetrieveReliableMsgReq>(std::string(rb.data(), rb.size()));
    EXPECT_EQ(back.toSeq, 45u);
    EXPECT_EQ(back.kind, 1u);
    // Cut to 32 bytes, after uid, fromSeq and the group: the later fields are optional and read as
    // zero.
    const auto shortReq =
        readBack<PClientRetrieveReliableMsgReq>(std::string(rb.data(), 8 + 8 + 16));
    EXPECT_EQ(shortReq.outageSeconds, 0u);
    EXPECT_EQ(shortReq.kind, 0u);
}

class Downlink : public DeliveryFixture {
protected:
    SvcProtoHandler* handler() { return core->protoHandler(); }

    // Hands the raw frame to the handler as if it had arrived on apConn over the access-point
    // link; the result is the handler's own.
    bool dispatch(const std::string& frame) {
        return handler()->handle(frame.data(), static_cast<int>(frame.size()), apConn,
                                 kLinkAccessPoint);
    }
    // Serializes m, keeps only the body past the first 10 bytes, and frames that body again with
    // the given resource code, so only the code differs from a normal send.
    bool dispatchWithRes(std::uint32_t u, const sox::Marshallable& m, std::uint16_t res) {
        const std::string frame = ProtoHelper::ProtoToString(u, m);
        return dispatch(orvtest::frame(u, std::string_view(frame).substr(10), res));
    }
    static std::string sox(std::uint32_t u, const sox::Marshallable& m) {
        return ProtoHelper::ProtoToString(u, m);
    }
    // The report's counter for a service type (or 0) and a statistic code.
    std::uint32_t stat(std::uint32_t key, std::uint32_t code) {
        return core->report()->stat(key, code);
    }
};

TEST_F(Downlink, EveryHandlerDeliversItsPayloadAndCounts) {
    struct Case {
        std::string frame;
        std::uint32_t statCode;  // 0: not counted
    };
    PDLServiceMsgBySid bySid;
    bySid.serviceType = kType;
    bySid.data = "sid";
    PDLServiceMsgByUid byUid;
    byUid.serviceType = kType;
    byUid.data = "uid";
    PDLServiceMsgByUid2 byUid2;
    byUid2.serviceType = kType;
    byUid2.data = "uid2";
    PDLServiceMsgByUidTL byUidTL;
    byUidTL.serviceType = kType;
    byUidTL.data = "tl";
    PDlUserGroupMsg group;
    group.serviceType = kType;
    group.data = "group";
    zel::protocol::PBServiceBcMsgBySid pbBc;
    pbBc.set_appid(kType);
    pbBc.set_msg("pbbc");
    zel::protocol::PBServiceDownMsg pbDown;
    pbDown.set_appid(kType);
    pbDown.set_msg("pbdown");
    zel::protocol::PBUserGroupBcMsg pbGroup;
    pbGroup.set_servicetype(kType);
    pbGroup.set_msgdata("pbgroup");
    // By-sid and group forms count under code 7, by-uid forms under code 6, and the TL form is not
    // counted.
    const Case cases[] = {
        {sox(bySid.kUri, bySid), 7},
        {sox(byUid.kUri, byUid), 6},
        {sox(byUid2.kUri, byUid2), 6},
        {sox(byUidTL.kUri, byUidTL), 0},
        {sox(group.kUri, group), 7},
        {ProtobufToString(uri(2023, 3), pbBc), 7},
        {ProtobufToString(uri(5020, 6), pbDown), 6},
        {ProtobufToString(uri(2024, 3), pbGroup), 7},
    };
    // Each bool adds 0 or 1, so the expected totals here are seven = 4 and six = 3.
    std::uint32_t seven = 0, six = 0;
    for (const Case& c : cases) {
        ASSERT_TRUE(dispatch(c.frame));
        seven += c.statCode == 7;
        six += c.statCode == 6;
    }
    // The payloads arrive in dispatch order, so every handler delivered before dispatch returned.
    EXPECT_EQ(watcher.payloads(), (std::vector<std::string>{"sid", "uid", "uid2", "tl", "group",
                                                            "pbbc", "pbdown", "pbgroup"}));
    EXPECT_EQ(stat(kType, 7), seven);
    EXPECT_EQ(stat(kType, 6), six);
    // pbGroup sets no group type or id, so both log as 0; dataLen 7 is the length of "pbgroup".
    EXPECT_TRUE(
        log.has("[sess] SvcProtoHandler::onPBUserGroupBcMsg: Receive svc msg, "
                "groupType/groupId/svcType/dataLen 0, 0, 9, 7"));
}

TEST_F(Downlink, ARefusedResourceCodeDeliversAndCountsNothing) {
    PDLServiceMsgBySid m;
    m.serviceType = kType;
    m.data = "x";
    // A refused code still counts as handled: dispatch returns true, but nothing is delivered or
    // counted and one error line is written.
    EXPECT_TRUE(dispatchWithRes(m.kUri, m, 404));
    EXPECT_TRUE(watcher.got.empty());
    EXPECT_EQ(stat(kType, 7), 0u);
    EXPECT_EQ(
        log.count("[linkora] Error, Func= SvcProtoHandler::onPDLServiceMsgBySid resCode= 404"), 1u);

    // The group message logs its line before the code is looked at.
    zel::protocol::PBUserGroupBcMsg g;
    g.set_usergrouptype(3);
    g.set_usergroupid(42);
    g.set_servicetype(kType);
    dispatch(orvtest::frame(uri(2024, 3), g.SerializeAsString(), 500));
    // No msgdata was set, so the logged length is 0.
    EXPECT_TRUE(log.has("groupType/groupId/svcType/dataLen 3, 42, 9, 0"));
    EXPECT_TRUE(log.has("Func= SvcProtoHandler::onPBUserGroupBcMsg resCode= 500"));
    EXPECT_TRUE(watcher.got.empty());
}

// 70000 is 0x11170; its low 16 bits, 0x1170, are 4464. The message goes to the service opened as
// 4464, but the statistic keeps the full 70000.
TEST_F(Downlink, AWideServiceTypeIsDeliveredAsItsLowBitsAndCountedWhole) {
    ASSERT_EQ(core->transport()->openService(4464), 0);
    zel::protocol::PBServiceDownMsg m;
    m.set_appid(70000);
    m.set_msg("w");
    ASSERT_TRUE(dispatch(ProtobufToString(uri(5020, 6), m)));
    ASSERT_EQ(watcher.got.size(), 1u);
    EXPECT_EQ(watcher.got[0].first, 4464);
    EXPECT_EQ(stat(70000, 6), 1u);
}

// Bodies the dispatcher leaves to the protobuf library: the report and the
// handler see what its parse leaves, whether it parsed or not, and whether
// or not the report ran first.
TEST_F(Downlink, ServiceDownMessagesOutsideThePlainFormReadAsTheirParse) {
    struct Case {
        const char* name;
        const char* body;
        const char* payload;  // null: the parse fails, nothing reaches the watcher
        const char* traceLine;
    };
    // Each body carries appid 9, a payload and a trace id; only the named variation differs
    // between cases.
    const Case cases[] = {
        {"plain", "08 09 1a 03 706179 4a 02 7431", "pay", "trace_id:t1 span_id:"},
        {"non-ascii trace id", "08 09 1a 03 706179 4a 02 c3a9", "pay",
         "trace_id:\xc3\xa9 span_id:"},
        {"map entry", "08 09 1a 03 706179 3a 05 0801 120161 4a 01 6d", "pay",
         "trace_id:m span_id:"},
        {"unknown field", "08 09 a001 05 1a 03 706179 4a 01 75", "pay", "trace_id:u span_id:"},
        {"invalid trace id", "08 09 1a 03 706179 4a 01 ff", nullptr, "trace_id: span_id:"},
        {"cut payload", "08 09 4a 01 63 1a 05 7061", nullptr, "trace_id: span_id:"},
    };
    // Each case runs once after resReport and once without it. Each of the two calls parses the
    // body, so a failed parse logs twice or once.
    for (bool reported : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (reported ? ", reported" : ", not reported"));
            watcher.got.clear();
            log.clear();
            const std::string frame = orvtest::frame(uri(5020, 6), fromHex(c.body));
            // The pool builds the packet from the frame and must get it back through freePacket
            // once handle is done with it.
            IProtoPacket* p =
                core->packetPool()->newPacket(frame.data(), static_cast<int>(frame.size()), apConn);
            ASSERT_NE(p, nullptr);
            if (reported) {
                EXPECT_TRUE(handler()->resReport(p, kLinkAccessPoint));
                // The trace line shows the parsed trace id, or an empty one when the parse failed.
                EXPECT_TRUE(log.has(c.traceLine));
            }
            EXPECT_TRUE(handler()->handle(p, kLinkAccessPoint));
            core->packetPool()->freePacket(p);
            if (c.payload) {
                EXPECT_EQ(watcher.payloads(), (std::vector<std::string>{c.payload}));
            } else {
                EXPECT_TRUE(watcher.got.empty());
                EXPECT_EQ(log.count("ProtobufFromPacket, parse failed"), reported ? 2u : 1u);
            }
        }
    }
}

TEST_F(Downlink, BatchesDeliverEachItemInOrderWithoutCounting) {
    PBatchDLMsgBySid b;
    b.serviceType = kType;
    b.items = {"one", "two", "three"};
    ASSERT_TRUE(dispatch(sox(b.kUri, b)));
    // ZipMarshal sends the same batch record zipped under URI (490, 88); its items arrive after
    // the plain batch's, in their own order.
    ZipMarshal<PBatchDLMsgBySid, uri(490, 88)> z;
    z.serviceType = kType;
    z.items = {"four", "five"};
    ASSERT_TRUE(dispatch(sox(z.kUri, z)));
    EXPECT_EQ(watcher.payloads(),
              (std::vector<std::string>{"one", "two", "three", "four", "five"}));
    EXPECT_EQ(stat(kType, 7), 0u);
    EXPECT_EQ(stat(kType, 6), 0u);
    // An empty batch is still handled, but it adds nothing to the delivered list.
    b.items.clear();
    ASSERT_TRUE(dispatch(sox(b.kUri, b)));
    EXPECT_EQ(watcher.got.size(), 5u);
}

TEST_F(Downlink, BrokenRecordsAreCaughtAndTheNextPacketGoesThrough) {
    PDLServiceMsgBySid m;
    m.serviceType = kType;
    m.data = "abcdef";
    std::string cut = sox(m.kUri, m);
    cut.resize(cut.size() - 3);
    cut[0] = static_cast<char>(cut.size());
    EXPECT_FALSE(dispatch(cut));
    EXPECT_TRUE(log.has("SvcProtoHandler::handle, Error! Exception in proto handle, uri= " +
                        std::to_string(m.kUri)));
    // A zipped batch with an empty or broken zlib field.
    for (const char* body : {"05000000 00000000", "05000000 03000000 010203"})
        EXPECT_FALSE(dispatch(orvtest::frame(uri(490, 88), fromHex(body))));
    EXPECT_TRUE(log.has("zip data is zero"));
    EXPECT_TRUE(log.has("unzip error"));
    EXPECT_TRUE(watcher.got.empty());
    // After the failures above, an intact packet still gets through.
    ASSERT_TRUE(dispatch(sox(m.kUri, m)));
    EXPECT_EQ(watcher.payloads(), (std::vector<std::string>{"abcdef"}));
}

TEST_F(Downlink, TheDebugMarkerAddsALine) {
    const auto here = std::filesystem::current_path();
    const auto dir = std::filesystem::path(std::getenv("TMPDIR")) / "debug-cwd";
    std::filesystem::create_directories(dir);
    // The marker is looked for in the working directory. The directory is restored before any
    // expectation, so a failure cannot leave the process elsewhere.
    std::filesystem::current_path(dir);
    PDLServiceMsgBySid m;
    m.serviceType = kType;
    m.data = "12345";
    dispatch(sox(m.kUri, m));
    EXPECT_FALSE(log.has("[debug.proto]")) << "no marker yet";
    std::ofstream(dir / "debug.proto").close();
    dispatch(sox(m.kUri, m));
    PBatchDLMsgBySid b;
    b.serviceType = kType;
    b.items = {"x"};
    dispatch(sox(b.kUri, b));
    std::filesystem::current_path(here);
    // 9 and 5 are the service type and the length of "12345"; only the second by-sid message logs.
    EXPECT_EQ(log.count("[linkora] [debug.proto] recv broadcast msg, service_type/len: 9, 5"), 1u);
    EXPECT_EQ(log.count("[debug.proto]"), 1u) << "batches write none";
}

// Received through the link, each burst is handled in a sweep of the core's
// tasks, and the marker is looked for afresh in each.
TEST_F(Downlink, TheDebugMarkerIsLookedForInEachSweep) {
    const auto here = std::filesystem::current_path();
    const auto dir = std::filesystem::path(std::getenv("TMPDIR")) / "debug-sweeps";
    std::filesystem::create_directories(dir);
    // Removes a marker left by an earlier run so that the first sweep sees none.
    std::filesystem::remove(dir / "debug.proto");
    std::filesystem::current_path(dir);
    PDLServiceMsgBySid m;
    m.serviceType = kType;
    m.data = "12345";
    // Delivers the packets through the fake network on apConn, then runs every posted task in one
    // sweep.
    auto receive = [&](int packets) {
        for (int i = 0; i < packets; ++i) ASSERT_TRUE(fake_nerrit::deliverData(apConn, sox(m.kUri, m)));
        vt.runPending();
    };
    receive(2);
    const std::string line = "[linkora] [debug.proto] recv broadcast msg, service_type/len: 9, 5";
    EXPECT_EQ(log.count(line), 0u);
    std::ofstream(dir / "debug.proto").close();
    receive(3);
    // One check per sweep, with the marker present, gives a line for each of the 3 messages
    // handled in it.
    EXPECT_EQ(log.count(line), 3u) << "a line for each message of the sweep";
    std::filesystem::remove(dir / "debug.proto");
    receive(2);
    std::filesystem::current_path(here);
    EXPECT_EQ(log.count(line), 3u) << "gone again";
    // 2 + 3 + 2 messages: the marker changes logging only, never delivery.
    EXPECT_EQ(watcher.got.size(), 7u);
}

TEST_F(Downlink, TheUserLogRequestIsRelayedWhole) {
    PSS_Zq2BroUserLogService req;
    req.type = 2;
    req.id = 3;
    req.topsid = 4;
    req.subsid = 5;
    req.seq = 6;
    req.sender = 7;
    req.receiver = 8;
    req.time = 9;
    const std::string frame = sox(req.kUri, req);
    ASSERT_TRUE(dispatch(frame));
    EXPECT_TRUE(
        log.has("[linkora] SvcProtoHandler::onZQ2BroUserLogReq,  time:9 type:2 id:3 "
                "topsid:4 subsid:5seq:6 sender:7 receiver:8"));
    const auto ups = uplinks();
    ASSERT_EQ(ups.size(), 1u);
    // The request goes up under service type 50011 as the complete frame it arrived in, with the
    // uid and terminal type filled in and nothing delivered downward.
    EXPECT_EQ(ups[0].serviceType, 50011);
    EXPECT_EQ(ups[0].msg, frame) << "byte for byte, header included";
    EXPECT_EQ(ups[0].statType, 0);
    EXPECT_EQ(ups[0].uid, kUid);
    EXPECT_EQ(ups[0].terminalType, 1);
    EXPECT_TRUE(ups[0].key2Exstr.empty());
    EXPECT_TRUE(watcher.got.empty());
}

// ---- compressed broadcasts

class Lz4 : public Downlink {
protected:
    // A framed PBServiceBcMsgBySid of type kType of exactly `size` bytes.
    static std::string packetOfSize(std::size_t size, char fill) {
        // Starts with 16 bytes of overhead as a guess and corrects n by the size error until the
        // frame is exact. If a 100-byte target comes out as 102, n drops by 2; the unsigned wrap
        // of size - p.size() still subtracts. size must exceed 16.
        zel::protocol::PBServiceBcMsgBySid m;
        m.set_appid(kType);
        std::size_t n = size - 16;
        for (;;) {
            m.set_msg(std::string(n, fill));
            const std::string p = ProtobufToString(uri(2023, 3), m);
            if (p.size() == size) return p;
            n += size - p.size();  // a varint length may have grown or shrunk
        }
    }
    // Wraps the compressed block in a PBBroLz4Msg naming the broadcast URI it decodes to, and
    // sends it under URI (2022, 3).
    bool sendBlock(const std::string& block) {
        zel::protocol::PBBroLz4Msg m;
        m.set_cmpmsg(block);
        m.set_innermsguri(uri(2023, 3));
        return dispatch(ProtobufToString(uri(2022, 3), m));
    }
    // A new stream on both sides, as an access-point login starts one.
    void restart() {
        ASSERT_TRUE(svcLz4Context()->reset());
        encoder.restart();
    }
    std::vector<zel::protocol::PBChangeBroCompressMode> compressModeRequests() const {
        return sentProtobuf<zel::protocol::PBChangeBroCompressMode>(uri(5016, 6));
    }

    // Kept for the whole test, so each block may refer to the bytes of the blocks before it.
    RingEncoder encoder;
};

TEST_F(Lz4, BeforeTheStreamStartsABroadcastFailsAndAsksOnceToStopCompressing) {
    // The decoder context lives across the tests of the process, so this runs only while it has
    // never been started.
    if (svcLz4Context()->isReady()) GTEST_SKIP() << "an earlier test of this process started it";
    ASSERT_TRUE(sendBlock(encoder.block(packetOfSize(100, 'a'))));
    ASSERT_TRUE(sendBlock(encoder.block(packetOfSize(100, 'b'))));
    EXPECT_TRUE(watcher.got.empty());
    // Both blocks count as failures under code 26, but the error line and the request to stop
    // compressing come only once.
    EXPECT_EQ(stat(0, 26), 2u);
    EXPECT_EQ(log.count("[linkora] onBroLz4Msg, decompress error"), 1u);
    const auto reqs = compressModeRequests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].uid(), kUid);
    EXPECT_EQ(reqs[0].compressmode(), 0u);
    // The request's trace id is 36 characters long, and the same value is used as its span id.
    EXPECT_EQ(reqs[0].trace_id().size(), 36u);
    EXPECT_EQ(reqs[0].span_id(), reqs[0].trace_id());
}

TEST_F(Lz4, AStreamAcrossTheRingsWrapDecodesEveryBlockInPlace) {
    restart();
    std::vector<std::string> sent;
    for (int i = 0; i < 4; ++i) sent.push_back(packetOfSize(60000, static_cast<char>('a' + i)));
    // Four 60000-byte packets and a fifth sized so that the total ends 144 bytes before
    // kLz4RingWrap.
    sent.push_back(packetOfSize(kLz4RingWrap - 4 * 60000 - 144, 'e'));
    for (const std::string& p : sent) ASSERT_TRUE(sendBlock(encoder.block(p)));
    ASSERT_EQ(svcLz4Context()->writePosition(), kLz4RingWrap - 144);
    // 200 bytes from 144 below the mark: 56 past it, then back to the start.
    sent.push_back(packetOfSize(200, 'f'));
    ASSERT_TRUE(sendBlock(encoder.block(sent.back())));
    EXPECT_EQ(svcLz4Context()->writePosition(), 0u);
    // Later blocks refer back across the wrap.
    for (int i = 0; i < 3; ++i) {
        sent.push_back(packetOfSize(3000, 'f'));
        ASSERT_TRUE(sendBlock(encoder.block(sent.back())));
    }
    ASSERT_EQ(watcher.got.size(), sent.size());
    for (std::size_t i = 0; i < sent.size(); ++i) {
        zel::protocol::PBServiceBcMsgBySid m;
        ASSERT_TRUE(ProtobufFromPacket(sent[i].data(), sent[i].size(), m));
        EXPECT_EQ(watcher.got[i].second, m.msg()) << i;
    }
    EXPECT_EQ(stat(0, 26), 0u);
    std::size_t decodedBytes = 0;
    for (const std::string& p : sent) decodedBytes += p.size();
    // Code 25 sums the decoded packet sizes; code 24 must be nonzero and smaller than that sum.
    EXPECT_EQ(stat(0, 25), decodedBytes);
    EXPECT_GT(stat(0, 24), 0u);
    EXPECT_LT(stat(0, 24), decodedBytes);
}

TEST_F(Lz4, AResetStartsANewStreamAndAnOldStreamsBlockFailsAfterIt) {
    restart();
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(sendBlock(encoder.block(packetOfSize(500, 'x'))));
    ASSERT_EQ(watcher.got.size(), 3u);
    // The client logs in again; the server's encoder goes on with its old
    // stream, whose blocks refer to history the client no longer has.
    ASSERT_TRUE(svcLz4Context()->reset());
    const std::size_t failedBefore = stat(0, 26);
    // The result is ignored because the block is expected to fail: it refers to history the reset
    // dropped.
    sendBlock(encoder.block(packetOfSize(500, 'x')));
    EXPECT_EQ(watcher.got.size(), 3u);
    EXPECT_EQ(stat(0, 26), failedBefore + 1);
    EXPECT_EQ(svcLz4Context()->writePosition(), 0u) << "a failed block moves nothing";
    // Both sides new: in step again.
    encoder.restart();
    ASSERT_TRUE(sendBlock(encoder.block(packetOfSize(500, 'y'))));
    EXPECT_EQ(watcher.got.size(), 4u);
}

TEST_F(Lz4, TheFirstFailureOfEachStatisticsPeriodAsksAgain) {
    restart();
    // These bytes are not a valid block, so each send fails.
    sendBlock("\xff\xff garbage");
    sendBlock("\xff\xff garbage");
    EXPECT_EQ(stat(0, 26), 2u);
    EXPECT_EQ(compressModeRequests().size(), 1u);
    // Once the table is cleared, the next failure is the first of a new period and asks again; the
    // error line is also written once per period.
    core->report()->report();  // the periodic report clears the table
    sendBlock("\xff\xff garbage");
    EXPECT_EQ(compressModeRequests().size(), 2u);
    EXPECT_EQ(log.count("[linkora] onBroLz4Msg, decompress error"), 2u);
}

TEST_F(Lz4, AnInnerPacketThatIsNoPacketOrThrowsIsAFailure) {
    restart();
    // The block decodes, but its bytes are not a frame, so the packet cannot be built and the
    // block counts as a failure.
    sendBlock(encoder.block("not a framed packet at all"));
    EXPECT_TRUE(log.has("SvcProtoHandler::handle, newPacket failed."));
    EXPECT_EQ(stat(0, 26), 1u);
    // A sox record cut short inside: the inner handler throws.
    PDLServiceMsgBySid m;
    m.serviceType = kType;
    m.data = "abcdef";
    std::string cut = sox(m.kUri, m);
    cut.resize(cut.size() - 3);
    // The same cut as in the uncompressed case: the frame is consistent, but the inner record is
    // short and its handler throws.
    cut[0] = static_cast<char>(cut.size());
    sendBlock(encoder.block(cut));
    EXPECT_EQ(stat(0, 26), 2u);
    EXPECT_TRUE(watcher.got.empty());
}

}  // namespace
