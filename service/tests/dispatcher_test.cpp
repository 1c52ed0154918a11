// The packet dispatcher: its two tables, unknown URIs and throwing handlers,
// the router envelope, packet-carrying payloads, what each link may carry,
// the nesting limit, the zipped records and the control answers.
#include <gtest/gtest.h>

#include <functional>

#include "protocol/common/proto_helper.h"
#include "protocol/packet/packet_pool.h"
#include "protocol/sox/sox.h"
#include "service/discovery/ap_lbs_records.h"
#include "service/dispatch/control_records.h"
#include "service/dispatch/svc_proto_handler.h"
#include "service/dispatch/zip_marshal.h"
#include "service/link/svc_link.h"
#include "service/lz4/svc_lz4_decoder.h"
#include "service/report/svc_report.h"
#include "service/tests/link_fixture.h"
#include "service/transport/svc_transport.h"
#include "service/udp/udp_records.h"
#include "service/user/svc_my_info.h"
#include "testing/fake_service.h"
#include "testing/lz4_ring_encoder.h"
#include "testing/service_stack.h"

namespace {

using namespace protocol::service;
using orvtest::FakeAccessPoint;
using svctest::addr;
using H = SvcProtoHandler;

// Packs the first number into the bits above the low byte and the second into the low byte, so
// uri(999, 88) = 999 * 256 + 88 = 255832, the value the unknown-URI log line prints; a second
// number above 255 would spill into the first number's bits.
constexpr std::uint32_t uri(std::uint32_t n, std::uint32_t m) {
    return (n << 8) | m;
}

// A service type that carries application data (30 carries packets).
constexpr std::uint16_t kType = 40;

using ProxyListZip = ZipMarshal<PSS_GPServiceProxyAddrList3, uri(1702, 88)>;

// Marshals any record with a marshal(sox::Pack&) into a fresh buffer and returns only its bytes,
// without a frame header, which is the form dispatch(), report() and the expected-reply
// comparisons take.
template <class R>
std::string body(const R& rec) {
    sox::Buffer b;
    sox::Pack p(b);
    rec.marshal(p);
    return std::string(b.data(), b.size());
}

// The proxy list's own encoding, also of the zipped record that derives from it.
std::string listBody(const PSS_GPServiceProxyAddrList3& rec) {
    sox::Buffer b;
    sox::Pack p(b);
    // The qualified call runs the base class's marshal, not the derived one, so a ProxyListZip
    // still yields the uncompressed list encoding; the round-trip test compares this with
    // body(proxyList()).
    rec.PSS_GPServiceProxyAddrList3::marshal(p);
    return std::string(b.data(), b.size());
}

// A PAPSimpleUDP body: a service message as the channel (or an envelope) carries it.
std::string udpBody(std::uint32_t svcType, const std::string& payload) {
    // Every test strips the first 10 bytes of a frame with substr(10); here that leaves the body
    // the dispatcher and routerFrame expect.
    return FakeAccessPoint::simpleUdpFrame(svcType, payload).substr(10);
}

class Dispatch : public svctest::LinkFixture {
protected:
    // Registers the recording watcher, marks the core ready and logged in at the access point, and
    // opens service kType so that data delivered for type 40 lands in w.data; the log is cleared
    // last, so each test counts only its own lines.
    void SetUp() override {
        LinkFixture::SetUp();
        h = core->protoHandler();
        tr = core->transport();
        SvcMyInfo::getInstance()->uid = 123;
        tr->watch(&w);
        core->ready = true;
        tr->onLoginedAP();
        // openService returns 0 on success; a failing ASSERT here ends SetUp and skips the test
        // body.
        ASSERT_EQ(tr->openService(kType), 0);
        log.clear();
    }
    void TearDown() override {
        // Undoes the watch from SetUp before the base fixture tears the stack down.
        tr->revoke(&w);
        LinkFixture::TearDown();
    }

    // Builds a pooled packet with connection id 7 and the given result code (200 by default),
    // sends it to handle() as if it came in on the given link type (2 by default), and frees it
    // whatever handle returned; a null packet from the pool still reaches handle(), which returns
    // false for null.
    bool dispatch(std::uint32_t u, const std::string& b, std::uint16_t linkType = 2,
                  int res = 200) {
        IProtoPacket* p = core->packetPool()->newPacket(static_cast<int>(u), b.data(),
                                                        static_cast<int>(b.size()), 7, res);
        EXPECT_NE(p, nullptr);
        const bool ok = h->handle(p, linkType);
        core->packetPool()->freePacket(p);
        return ok;
    }
    // Same as dispatch() but without a result code, and into resReport(), the second table.
    bool report(std::uint32_t u, const std::string& b, std::uint16_t linkType = 2) {
        IProtoPacket* p = core->packetPool()->newPacket(static_cast<int>(u), b.data(),
                                                        static_cast<int>(b.size()), 7);
        const bool ok = h->resReport(p, linkType);
        core->packetPool()->freePacket(p);
        return ok;
    }
    // Reads the frames the fake network module recorded as sent on a connection and keeps those
    // whose header URI, read by ProtoHelper::getUri, equals u.
    static std::vector<std::string> sentUri(std::uint32_t id, std::uint32_t u) {
        std::vector<std::string> out;
        for (const std::string& f : fake_nerrit::sentOn(id))
            if (ProtoHelper::getUri(f.data(), static_cast<int>(f.size())) == u) out.push_back(f);
        return out;
    }

    SvcProtoHandler* h = nullptr;
    SvcTransport* tr = nullptr;
    orvtest::RecordingWatcher w;
};

TEST_F(Dispatch, TheTablesHoldExactlyTheirEntries) {
    // Counts the table entries whose handler is exactly f.
    auto count = [](const H::Table& t, H::Handler f) {
        return std::count_if(t.begin(), t.end(), [&](const auto& e) { return e.second == f; });
    };
    // 77 entries are the 47 working handlers checked in the next test plus the 30 that go to
    // onEmpty.
    EXPECT_EQ(h->handlers().size(), 77u);
    EXPECT_EQ(count(h->handlers(), &H::onEmpty), 30);
    // 18 report entries are the 17 listed in the next test plus uri(5019, 6), which goes to
    // onEmptyReport here even though the handler table sends it to onPBPong.
    EXPECT_EQ(h->reports().size(), 18u);
    EXPECT_EQ(count(h->reports(), &H::onEmptyReport), 1);
    EXPECT_EQ(h->reports().at(uri(5019, 6)), &H::onEmptyReport);
    // These service types carry whole packets that are dispatched again; 6 is in the set and 8 is
    // not, which PacketCarryingServiceTypesAreDispatchedAgain relies on.
    EXPECT_EQ(h->packetTypes(),
              (std::set<std::uint16_t>{6, 7, 17, 22, 24, 30, 31, 33, 55, 59, 69, 50024, 50044}));
    // at() throws std::out_of_range for a missing URI, so an absent entry fails the test through
    // an exception rather than a value mismatch.
    for (std::uint32_t u : {uri(5017, 6), uri(5021, 6), uri(113, 199), uri(12170, 2), uri(1003, 99),
                            uri(2516, 88), uri(3502, 88)})
        EXPECT_EQ(h->handlers().at(u), &H::onEmpty) << u;
}

TEST_F(Dispatch, EveryWorkingUriReachesItsHandler) {
    const std::vector<std::pair<std::uint32_t, H::Handler>> handlers = {
        {uri(2000, 11), &H::onPAPRouter},
        {uri(3031, 4), &H::onApLoginRes},
        {uri(116, 30), &H::onGetApInfoRes},
        {uri(3103, 4), &H::onPong},
        {uri(2082, 88), &H::onPDlUserGroupMsg},
        {uri(2098, 88), &H::onReliableBroMsg},
        {uri(2518, 88), &H::onSvcReliableMsg},
        {uri(53, 58), &H::onReliableUnicastMsg},
        {uri(2514, 88), &H::onPForceSelectSp},
        {uri(112, 88), &H::onPDLServiceMsgBySid},
        {uri(113, 88), &H::onPDLServiceMsgByUid},
        {uri(313, 88), &H::onPDLServiceMsgByUid2},
        {uri(503, 88), &H::onPDLServiceMsgByUidTL},
        {uri(530, 88), &H::onPServiceProxyDetectPing},
        {uri(482, 88), &H::onPBatchDLMsgBySid},
        {uri(490, 88), &H::onPBatchDLMsgBySidZip},
        {uri(2054, 88), &H::onZQ2BroUserLogReq},
        {uri(118, 88), &H::onPingRes},
        {uri(2907, 88), &H::onPSS_Svc2ClientACK},
        {uri(12130, 88), &H::onPExternalBroadCast},
        {uri(15, 8), &H::onSManagerReply},
        {uri(1702, 88), &H::onProxyAddrList},
        {uri(2502, 88), &H::onSvcProxyLogin},
        {uri(2509, 88), &H::onSvcProxyLogin},
        {uri(2515, 88), &H::onProbeMessage},
        {uri(2083, 88), &H::onProbeMessage},
        {uri(4104, 88), &H::onBroLz4Msg},
        {uri(5604, 88), &H::onSimpleUdpAnswer},
        {uri(5606, 88), &H::onSimpleUdpAnswer},
        {uri(5602, 88), &H::onSimpleUdpAnswer},
        {uri(5601, 88), &H::onSimpleRecvUDP},
        {uri(5002, 6), &H::onPBAPLoginRes},
        {uri(2023, 3), &H::onPBServiceBcMsgBySid},
        {uri(5020, 6), &H::onPBServiceDownMsg},
        {uri(5013, 6), &H::onPBSubServiceTypesRes},
        {uri(5015, 6), &H::onPBUnsubServiceTypesRes},
        {uri(5008, 6), &H::onPBJoinUserGroupRes},
        {uri(5011, 6), &H::onPBLeaveUserGroupRes},
        {uri(2022, 3), &H::onPBBroLz4Msg},
        {uri(5009, 6), &H::onPBBroadcastProbeCtrl},
        {uri(2024, 3), &H::onPBUserGroupBcMsg},
        {uri(5019, 6), &H::onPBPong},
        {uri(5025, 6), &H::onRecv_PBReliBroadcastMsg},
        {uri(5024, 6), &H::onRecv_PBReliUnicastMsg},
        {uri(7006, 8), &H::onRecv_PBReliRetriveBcMsgRes},
        {uri(7008, 8), &H::onRecv_PBReliRetriveUcMsgRes},
        {uri(7010, 8), &H::onRecv_PBReliGetSeqStateRes},
    };
    // Keeps the list honest: 47 plus the 30 onEmpty entries must give the table's 77.
    ASSERT_EQ(handlers.size(), 47u);
    for (const auto& [u, f] : handlers) {
        // Checking count() first reports which URI is missing instead of letting at() throw.
        ASSERT_TRUE(h->handlers().count(u)) << u;
        EXPECT_EQ(h->handlers().at(u), f) << u;
    }
    const std::vector<std::pair<std::uint32_t, H::Handler>> reports = {
        {uri(5002, 6), &H::onPBAPLoginResReport},
        {uri(2023, 3), &H::onPBServiceBcMsgBySidReport},
        {uri(5020, 6), &H::onPBServiceDownMsgReport},
        {uri(5013, 6), &H::onPBSubServiceTypesResReport},
        {uri(5015, 6), &H::onPBUnsubServiceTypesResReport},
        {uri(5008, 6), &H::onPBJoinUserGroupResReport},
        {uri(5011, 6), &H::onPBLeaveUserGroupResReport},
        {uri(5017, 6), &H::onPBChangeBroCompressModeResReport},
        {uri(2022, 3), &H::onPBBroLz4MsgReport},
        {uri(5009, 6), &H::onPBBroadcastProbeCtrlReport},
        {uri(5021, 6), &H::onPBServiceMsgAckReport},
        {uri(2024, 3), &H::onPBUserGroupBcMsgReport},
        {uri(5025, 6), &H::onPBReliBroadcastMsgReport},
        {uri(5024, 6), &H::onPBReliUnicastMsgReport},
        {uri(7006, 8), &H::onPBReliRetriveBcMsgResReport},
        {uri(7008, 8), &H::onPBReliRetriveUcMsgResReport},
        {uri(7010, 8), &H::onPReliGetSeqStateResReport},
    };
    // Here at() is called directly, so a missing report URI surfaces as an exception that gtest
    // records as a failure.
    for (const auto& [u, f] : reports) EXPECT_EQ(h->reports().at(u), f) << u;
}

TEST_F(Dispatch, UnknownAndEmptyUris) {
    // An unknown URI is logged but still counts as handled; 255832 is uri(999, 88).
    EXPECT_TRUE(dispatch(uri(999, 88), "x"));
    EXPECT_EQ(log.count("[linkora] SvcProtoHandler::handle, unknown protocol, uri= 255832"), 1u);
    log.clear();
    // resReport also returns true for an unknown URI.
    EXPECT_TRUE(report(uri(999, 88), "x"));
    // uri(5017, 6) is mapped to onEmpty in the handler table, so even an undecodable body is
    // accepted with nothing logged.
    EXPECT_TRUE(dispatch(uri(5017, 6), "\xff\xff"));  // found, nothing done
    EXPECT_TRUE(log.lines().empty());
    // Both entry points refuse a null packet with false.
    EXPECT_FALSE(h->handle(nullptr, 2));
    EXPECT_FALSE(h->resReport(nullptr, 2));
}

TEST_F(Dispatch, AThrowingHandlerLeavesTheNextPacketAlone) {
    // Three bytes are too few for a uint32, so the handler throws; handle() catches it, logs two
    // lines and returns false. 30296 is uri(118, 88), which the table maps to onPingRes.
    EXPECT_FALSE(dispatch(PServiceProxyPingRes::kUri, "abc"));
    EXPECT_EQ(log.count("handle URI 30296 excptoion: pop_uint32: not enough data"), 1u);
    EXPECT_EQ(log.count("[linkora] SvcProtoHandler::handle, Error! Exception in proto handle, "
                        "uri= 30296"),
              1u);
    PServiceProxyPingRes ping;
    // A well-formed ping and then a UDP message both succeed after the exception, and exactly one
    // payload reaches the watcher.
    EXPECT_TRUE(dispatch(PServiceProxyPingRes::kUri, body(ping)));
    EXPECT_TRUE(dispatch(PAPSimpleUDP::kUri, udpBody(kType, "after")));
    EXPECT_EQ(w.data.size(), 1u);
}

TEST_F(Dispatch, TheRouterEnvelope) {
    const std::string inner = udpBody(kType, "routed");
    // The envelope wraps the simple UDP body under PAPSimpleUDP's URI with result code 500; this
    // handle() overload takes raw bytes, connection id 7 and link type 2.
    const std::string refused = FakeAccessPoint::routerFrame(PAPSimpleUDP::kUri, inner, 500);
    EXPECT_TRUE(h->handle(refused.data(), static_cast<int>(refused.size()), 7, 2));
    // onPAPRouter logs a non-200 envelope and does not deliver what is inside it.
    EXPECT_EQ(log.count("[linkora] Error, Func= SvcProtoHandler::onPAPRouter resCode= 500"), 1u);
    EXPECT_TRUE(w.data.empty());

    // The same envelope with routerFrame's default code delivers its payload under kType.
    const std::string ok = FakeAccessPoint::routerFrame(PAPSimpleUDP::kUri, inner);
    EXPECT_TRUE(h->handle(ok.data(), static_cast<int>(ok.size()), 7, 2));
    EXPECT_EQ(w.data, (std::vector<std::pair<std::uint16_t, std::string>>{{kType, "routed"}}));

    // Dropping the last three bytes shortens the inner record; frame() then builds a new envelope
    // header around the shortened body, so decoding fails inside the envelope and handle() returns
    // false.
    const std::string cut = ok.substr(0, ok.size() - 3);
    const std::string recut = orvtest::frame(protocol::PAPRouter::kUri, cut.substr(10));
    EXPECT_FALSE(h->handle(recut.data(), static_cast<int>(recut.size()), 7, 2));
}

TEST_F(Dispatch, PacketCarryingServiceTypesAreDispatchedAgain) {
    const std::string packet = FakeAccessPoint::simpleUdpFrame(kType, "inner");
    // Type 6 is in packetTypes, so its data is parsed as a whole frame and dispatched again, and
    // the payload inside arrives under kType.
    h->deliverServiceData(6, packet, 7, 2);
    EXPECT_EQ(w.data, (std::vector<std::pair<std::uint16_t, std::string>>{{kType, "inner"}}));
    ASSERT_EQ(tr->openService(8), 0);
    // Type 8 is not a packet-carrying type, so once opened it receives the frame's bytes
    // unchanged.
    h->deliverServiceData(8, packet, 7, 2);
    ASSERT_EQ(w.data.size(), 2u);
    EXPECT_EQ(w.data[1], (std::pair<std::uint16_t, std::string>{8, packet})) << "as it came";
    // Bytes that are not a frame make the pool's newPacket fail; that is logged and nothing is
    // delivered.
    h->deliverServiceData(6, "not a packet", 7, 2);
    EXPECT_EQ(log.count("[linkora] SvcProtoHandler::handle, newPacket failed."), 1u);
}

TEST_F(Dispatch, EachLinkCarriesOnlyItsOwn) {
    struct Case {
        std::uint16_t link;
        std::uint32_t uri;
        bool carried;
    };
    // carries() depends only on link type and URI, and the same URI can be accepted on one link
    // and refused on another: PAPSimpleUDP is carried on links 44 and 1 but not on 3 or 0.
    const std::vector<Case> cases = {
        {3, PCS_GetAPInfoRes::kUri, true},
        {3, PAPSimpleUDP::kUri, false},
        {3, uri(5019, 6), false},
        {44, PAPSimpleUDP::kUri, true},
        {44, PAPSimpleUDPAck::kUri, true},
        {44, PAPSimpleUDPLoginRes::kUri, true},
        {44, PAPSimpleUDPPingRes::kUri, true},
        {44, uri(5002, 6), false},
        {0, PSManagerReply::kUri, true},
        {0, ProxyListZip::kUri, true},
        {0, PAPSimpleUDP::kUri, false},
        {0, uri(2000, 11), false},
        {1, PAPSimpleUDP::kUri, true},
        {2, uri(2000, 11), true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(H::carries(c.link, c.uri), c.carried) << c.link << " " << c.uri;
    // A URI the link does not carry is dropped with a log line, yet handle() still returns true;
    // 1433944 is uri(5601, 88), and 3 is the link type.
    EXPECT_TRUE(dispatch(PAPSimpleUDP::kUri, udpBody(kType, "x"), 3));
    EXPECT_TRUE(w.data.empty());
    EXPECT_EQ(log.count("not carried by this link, dropped, uri/linkType= 1433944, 3"), 1u);
}

TEST_F(Dispatch, PacketsNestedTooDeepAreDropped) {
    // Wraps a simple UDP frame in the given number of router envelopes; each new envelope takes
    // the previous frame's URI and its body with the 10-byte header stripped.
    auto nested = [](int envelopes) {
        std::string f = FakeAccessPoint::simpleUdpFrame(kType, "deep");
        for (int i = 0; i < envelopes; ++i)
            f = FakeAccessPoint::routerFrame(ProtoHelper::getUri(f.data(), int(f.size())),
                                             f.substr(10));
        return f;
    };
    // Seven envelopes plus the message inside make eight levels and are still delivered; eight
    // envelopes make nine levels, which are dropped with a log line, while handle() still returns
    // true.
    const std::string seven = nested(7);
    EXPECT_TRUE(h->handle(seven.data(), static_cast<int>(seven.size()), 7, 2));
    EXPECT_EQ(w.data.size(), 1u) << "eight deep: delivered";
    const std::string eight = nested(8);
    EXPECT_TRUE(h->handle(eight.data(), static_cast<int>(eight.size()), 7, 2));
    EXPECT_EQ(w.data.size(), 1u);
    EXPECT_EQ(log.count("SvcProtoHandler::handle, packet nested too deep, dropped"), 1u);
}

// Two ISPs, 1 and 2, each with two groups whose keys are inserted in descending order, so a test
// can check that the link manager reads them in ascending order; defaultIsp is 1.
PSS_GPServiceProxyAddrList3 proxyList() {
    PSS_GPServiceProxyAddrList3 l;
    l.defaultIsp = 1;
    l.flag = 3;
    l.types = {4, 5};
    auto proxy = [](const char* ip) {
        PServiceProxys p;
        PServiceProxyAddr a;
        a.ip = svctest::ip(ip);
        a.cost = 10;
        a.ports = {9000};
        p.proxies.push_back(a);
        return p;
    };
    l.proxiesByIsp[1].groups[2] = proxy("10.1.0.2");
    l.proxiesByIsp[1].groups[1] = proxy("10.1.0.1");
    l.proxiesByIsp[2].groups[8] = proxy("10.2.0.8");
    l.proxiesByIsp[2].groups[3] = proxy("10.2.0.3");
    l.pairsByKey[6] = {7, 8};
    l.extra1 = 11;
    l.list1 = {{1, 2}};
    l.tail2 = 12;
    return l;
}

TEST(ZipMarshalRecord, RoundTripAndItsErrors) {
    ProxyListZip out;
    // Assigns the plain list into the zipped record's base part, so it marshals the same fields
    // through ZipMarshal.
    static_cast<PSS_GPServiceProxyAddrList3&>(out) = proxyList();
    const std::string wire = body(out);
    ProxyListZip in;
    const sox::Unpack up(wire.data(), wire.size());
    in.unmarshal(up);
    // unzippedLength equals the size of the plain encoding, and marshalling the base part again
    // gives the plain bytes, so nothing is lost through compression, down to the trailing fields
    // tail2 and list1.
    EXPECT_EQ(in.unzippedLength, body(proxyList()).size());
    EXPECT_EQ(listBody(in), body(proxyList()));
    EXPECT_EQ(in.tail2, 12u);
    EXPECT_EQ(in.list1, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{1, 2}}));

    // Returns the UnpackError message, or "no error" if unmarshal succeeds.
    auto error = [](const std::string& bytes) {
        ProxyListZip r;
        try {
            const sox::Unpack u(bytes.data(), bytes.size());
            r.unmarshal(u);
        } catch (const sox::UnpackError& e) {
            return std::string(e.what());
        }
        return std::string("no error");
    };
    using orvtest::wire::Writer;
    // These cases show the wire layout: a u32 unzipped length, then a u32 zipped size, then the
    // zipped bytes. A zipped size of 0 is refused, and three bytes that are not zip data fail to
    // unzip.
    EXPECT_EQ(error(Writer().u32(100).u32(0).str()), "zip data is zero");
    EXPECT_EQ(error(Writer().u32(100).u32(3).bytes("abc").str()), "unzip error");
    // wire.substr(4) keeps the real compressed data; with a stated length of 4 it unzips to more
    // than that and fails.
    EXPECT_EQ(error(Writer().u32(4).bytes(wire.substr(4)).str()), "unzip error")
        << "more than stated";
    // One above svczip::kMaxUnzipped is refused with its own message.
    EXPECT_EQ(error(Writer().u32(svczip::kMaxUnzipped + 1).bytes(wire.substr(4)).str()),
              "unzip length too big");
    // A stated zipped size of 1000 with only two bytes present fails in the reader, not in unzip.
    EXPECT_EQ(error(Writer().u32(100).u32(1000).bytes("ab").str()),
              "pop_fetch_ptr: not enough data");
}

TEST_F(Dispatch, TheProxyListReachesTheLinkManagerByIsp) {
    // With a local ISP of 5, neither key 1 nor key 2 matches, so the log shows the default ISP 1
    // being chosen; the lists are still stored per ISP.
    SvcMyInfo::getInstance()->ispType = 5;  // neither: the default ISP is chosen
    ProxyListZip zipped;
    static_cast<PSS_GPServiceProxyAddrList3&>(zipped) = proxyList();
    EXPECT_TRUE(dispatch(ProxyListZip::kUri, body(zipped)));
    EXPECT_EQ(
        log.count("SvcLinkMgr, got proxy addr list successfully, local_isp/default_isp= 5, 1"), 1u);
    ASSERT_EQ(mgr->proxyLists().count(2), 1u);
    const auto& isp2 = mgr->proxyLists().at(2);
    // ISP 2's groups were inserted as 8 and then 3 but come out ordered 3, 8.
    ASSERT_EQ(isp2.size(), 2u);
    EXPECT_EQ(isp2[0].ip, svctest::ip("10.2.0.3")) << "group keys in ascending order";
    EXPECT_EQ(isp2[1].ip, svctest::ip("10.2.0.8"));

    // An empty zipped record still dispatches successfully; the link manager logs that no ISP
    // fits.
    ProxyListZip empty;
    EXPECT_TRUE(dispatch(ProxyListZip::kUri, body(empty)));
    EXPECT_EQ(log.count("no suitable isp proxy addr"), 1u) << "called with an empty map";
    // With result code 500 the handler logs an error instead of passing the list on.
    EXPECT_TRUE(dispatch(ProxyListZip::kUri, body(zipped), 2, 500));
    EXPECT_EQ(log.count("[linkora] Error, Func= SvcProtoHandler::onProxyAddrList resCode= 500"),
              1u);
}

TEST_F(Dispatch, TheServiceManagerReplyRoutesThroughTheAccessPointAndCarriesTheList) {
    // Starts off the access-point route; a reply with connection id 0 and link type 0 that carries
    // a zipped proxy list switches the route back and hands the list to the link manager.
    core->viaAccessPoint = false;
    ProxyListZip zipped;
    static_cast<PSS_GPServiceProxyAddrList3&>(zipped) = proxyList();
    PSManagerReply reply;
    reply.packet = orvtest::frame(ProxyListZip::kUri, body(zipped));
    const std::string relayed = orvtest::frame(PSManagerReply::kUri, body(reply));
    EXPECT_TRUE(h->handle(relayed.data(), static_cast<int>(relayed.size()), 0, 0));
    EXPECT_TRUE(core->viaAccessPoint);
    EXPECT_EQ(mgr->proxyLists().count(2), 1u);

    // Anything else the relay carries is dropped.
    reply.packet = FakeAccessPoint::simpleUdpFrame(kType, "relayed");
    // A relayed frame of any other kind is not dispatched further, and handle() still returns
    // true.
    const std::string other = orvtest::frame(PSManagerReply::kUri, body(reply));
    EXPECT_TRUE(h->handle(other.data(), static_cast<int>(other.size()), 0, 0));
    EXPECT_TRUE(w.data.empty());
}

TEST_F(Dispatch, TheDetectPingIsAnsweredWhateverItsCode) {
    core->viaAccessPoint = false;
    // Opens link 1 and returns its connection id, whose sent frames sentUri() inspects.
    const std::uint32_t sp = connectedLink(1);
    PServiceProxyDetectPing ping;
    ping.first = 1;
    ping.second = 2;
    ping.third = 3;
    ping.fourth = 4;
    ping.properties[7] = "a";
    // Result code 500 does not stop the answer; the reply body equals the ping body byte for byte,
    // properties included.
    EXPECT_TRUE(dispatch(PServiceProxyDetectPing::kUri, body(ping), 1, 500));
    const auto replies = sentUri(sp, PServiceProxyDetectPingRes::kUri);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].substr(10), body(ping));
    // The logged connection id 7 comes from the packet that dispatch() builds.
    EXPECT_EQ(log.count("SvcProtoHandler::onPServiceProxyDetectPing, connId= 7"), 1u);
}

TEST_F(Dispatch, AForcedProxyTakesTheRouteOffTheAccessPoint) {
    // With link 2 open and traffic routed through the access point, an empty PForceSelectSp body
    // clears the route flag, removes link 2 and leaves link 1.
    connectedLink(2);
    core->viaAccessPoint = true;
    EXPECT_TRUE(dispatch(PForceSelectSp::kUri, ""));
    EXPECT_FALSE(core->viaAccessPoint);
    EXPECT_EQ(mgr->getLink(2), nullptr);
    EXPECT_NE(mgr->getLink(1), nullptr);
}

TEST_F(Dispatch, CodeChecksOfTheControlAnswers) {
    PCS_APPong pong;
    // The pong and the simple UDP message with code 500 are each logged under their handler's
    // name, and no data is delivered.
    EXPECT_TRUE(dispatch(PCS_APPong::kUri, body(pong), 2, 500));
    EXPECT_EQ(log.count("[linkora] Error, Func= SvcProtoHandler::onPong resCode= 500"), 1u);
    EXPECT_TRUE(dispatch(PAPSimpleUDP::kUri, udpBody(kType, "x"), 2, 500));
    EXPECT_EQ(log.count("[linkora] Error, Func= SvcProtoHandler::onSimpleRecvUDP resCode= 500"),
              1u);
    EXPECT_TRUE(w.data.empty());
    // Only logged, whatever the body.
    EXPECT_TRUE(dispatch(uri(5011, 6), "\xff\xff\xff"));
    EXPECT_EQ(log.count("SvcProtoHandler::onPBLeaveUserGroupRes:"), 1u);
    EXPECT_TRUE(dispatch(uri(12130, 88), body(PExternalBroadCast{})));
    // PExternalBroadCast is decoded before being dropped: an empty record passes, while two bytes
    // are too few and handle() returns false.
    EXPECT_FALSE(dispatch(uri(12130, 88), "ab")) << "read and dropped, but read";
}

TEST_F(Dispatch, CompressedBroadcastsAndTheFirstFailure) {
    // Link 2's connection id, where the request to stop compressing is sent.
    const std::uint32_t ap = connectedLink(2);
    ISvcLz4Decoder* lz4 = svcLz4Context();
    // Resets the decoder so its ring stream starts fresh, like the new RingEncoder.
    ASSERT_TRUE(lz4->reset());
    RingEncoder enc;
    // The block compresses a whole simple UDP frame, which is dispatched again after decompression
    // and arrives under kType.
    const std::string block = enc.block(FakeAccessPoint::simpleUdpFrame(kType, "squeezed"));
    PBroLz4Msg msg;
    msg.data = block.data();
    msg.size = static_cast<std::uint32_t>(block.size());
    EXPECT_TRUE(dispatch(PBroLz4Msg::kUri, body(msg)));
    EXPECT_EQ(w.data, (std::vector<std::pair<std::uint16_t, std::string>>{{kType, "squeezed"}}));
    // After one good block, stat(0, 24) equals the block's size and stat(0, 25) is above zero.
    EXPECT_EQ(core->report()->stat(0, 24), block.size());
    EXPECT_GT(core->report()->stat(0, 25), 0u);

    // Bytes that are not the stream's next block: one request to stop
    // compressing, for the first failure only.
    msg.data = "\xff\xff\xff\xff";
    // Both bad blocks are counted in stat(0, 26), but only the first failure sends
    // PChangeBroCompressMode and logs.
    msg.size = 4;
    EXPECT_TRUE(dispatch(PBroLz4Msg::kUri, body(msg)));
    EXPECT_TRUE(dispatch(PBroLz4Msg::kUri, body(msg)));
    EXPECT_EQ(core->report()->stat(0, 26), 2u);
    const auto changes = sentUri(ap, PChangeBroCompressMode::kUri);
    ASSERT_EQ(changes.size(), 1u);
    // The request body is uid 123 as a u64 followed by two zero bytes.
    EXPECT_EQ(changes[0].substr(10), orvtest::wire::Writer().u64(123).u8(0).u8(0).str());
    EXPECT_EQ(log.count("[linkora] onBroLz4Msg, decompress error"), 1u);
}

}  // namespace
