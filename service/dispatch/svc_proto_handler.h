#pragma once
// The packet dispatcher, owned by the core: the one entry through which every
// received packet reaches the code that understands it. A packet is looked up
// by its exact 32-bit URI in a fixed handler table (77 entries, 30 of them
// empty: found, nothing done); traced protobuf messages also have an entry in
// a fixed report table (18 entries, one empty) that runs their trace report.
// It also unwraps the access point's router envelope, hands the payload of a
// service message to the transport's watchers or dispatches it again when it
// is a whole packet, and decides what each link may carry:
//
//   link 3 (the access-point load balancer): only its answer;
//   link 44 (the simple UDP channel): only the channel's own URIs;
//   link 0 (the login daemon's relay): only the service-manager reply and the
//          proxy list inside it;
//   links 1 and 2: anything in the table.
//
// Anything else is logged and dropped. A packet dispatched from within eight
// others (envelope in envelope, packet-carrying payloads, relayed packets) is
// logged and dropped too.
//
// Threads: handle runs on the core thread (also for the login daemon's
// relays, which the bus delivers there); resReport on the network thread
// that received the packet (and on the core thread for what the reliable
// unicast delivers). The tables are read-only after construction, so neither
// locks. Exceptions of a handler (sox read errors) stay inside handle and
// resReport.
#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "service/linkora_api.h"

class SvcCore;
class IProtoPacket;

class LINKORA_API SvcProtoHandler {
public:
    using Handler = void (SvcProtoHandler::*)(IProtoPacket* packet, std::uint16_t linkType);
    using Table = std::map<std::uint32_t, Handler>;

    // Link types as packets carry them.
    static constexpr std::uint16_t kLinkRelay = 0;
    static constexpr std::uint16_t kLinkUdpChannel = 44;
    static constexpr int kMaxRedispatch = 8;

    explicit SvcProtoHandler(SvcCore* core);
    ~SvcProtoHandler();
    SvcProtoHandler(const SvcProtoHandler&) = delete;
    SvcProtoHandler& operator=(const SvcProtoHandler&) = delete;

    // False for a null packet, a packet nested too deep and when its handler
    // threw; true otherwise, unknown and refused URIs included.
    bool handle(IProtoPacket* packet, std::uint16_t linkType);
    // A complete framed packet from a buffer (the login daemon's relays),
    // made into a pooled packet and dispatched. False when the pool refuses
    // the bytes.
    bool handle(const char* data, int length, int connId, std::uint16_t linkType);
    // The trace report of a received packet; false for a null packet and
    // when the report threw.
    bool resReport(IProtoPacket* packet, std::uint16_t linkType);
    // The payload of a received service message: to the transport for its
    // watchers, or, for the packet-carrying service types, dispatched again.
    void deliverServiceData(std::uint16_t svcType, const std::string& data, int connId,
                            std::uint16_t linkType);

    const std::set<std::uint16_t>& packetTypes() const { return m_packetTypes; }
    const Table& handlers() const { return m_handlers; }
    const Table& reports() const { return m_reports; }

    // Handlers of the handler table. Each takes the received packet (not
    // owned) and the receiving link's type.
    void onPAPRouter(IProtoPacket* packet, std::uint16_t linkType);
    // Forwarders to the packet entries of other parts.
    void onApLoginRes(IProtoPacket* packet, std::uint16_t linkType);
    void onGetApInfoRes(IProtoPacket* packet, std::uint16_t linkType);
    void onSvcProxyLogin(IProtoPacket* packet, std::uint16_t linkType);
    void onProbeMessage(IProtoPacket* packet, std::uint16_t linkType);
    void onSimpleUdpAnswer(IProtoPacket* packet, std::uint16_t linkType);
    // Control answers.
    void onPong(IProtoPacket* packet, std::uint16_t linkType);
    void onPBPong(IProtoPacket* packet, std::uint16_t linkType);
    void onPingRes(IProtoPacket* packet, std::uint16_t linkType);
    void onPServiceProxyDetectPing(IProtoPacket* packet, std::uint16_t linkType);
    void onProxyAddrList(IProtoPacket* packet, std::uint16_t linkType);
    void onSManagerReply(IProtoPacket* packet, std::uint16_t linkType);
    void onPForceSelectSp(IProtoPacket* packet, std::uint16_t linkType);
    void onSimpleRecvUDP(IProtoPacket* packet, std::uint16_t linkType);
    void onPBJoinUserGroupRes(IProtoPacket* packet, std::uint16_t linkType);
    void onPBSubServiceTypesRes(IProtoPacket* packet, std::uint16_t linkType);
    void onPBLeaveUserGroupRes(IProtoPacket* packet, std::uint16_t linkType);
    void onPBUnsubServiceTypesRes(IProtoPacket* packet, std::uint16_t linkType);
    void onPBAPLoginRes(IProtoPacket* packet, std::uint16_t linkType);
    void onPBBroadcastProbeCtrl(IProtoPacket* packet, std::uint16_t linkType);
    void onPSS_Svc2ClientACK(IProtoPacket* packet, std::uint16_t linkType);
    void onPExternalBroadCast(IProtoPacket* packet, std::uint16_t linkType);
    void onBroLz4Msg(IProtoPacket* packet, std::uint16_t linkType);
    // Found, nothing done.
    void onEmpty(IProtoPacket* packet, std::uint16_t linkType);

    // Downlink delivery and the reliable paths
    // (svc_proto_handler_downlink.cpp).
    void onPDLServiceMsgBySid(IProtoPacket* packet, std::uint16_t linkType);
    void onPDLServiceMsgByUid(IProtoPacket* packet, std::uint16_t linkType);
    void onPDLServiceMsgByUid2(IProtoPacket* packet, std::uint16_t linkType);
    void onPDLServiceMsgByUidTL(IProtoPacket* packet, std::uint16_t linkType);
    void onPDlUserGroupMsg(IProtoPacket* packet, std::uint16_t linkType);
    void onPBatchDLMsgBySid(IProtoPacket* packet, std::uint16_t linkType);
    void onPBatchDLMsgBySidZip(IProtoPacket* packet, std::uint16_t linkType);
    void onZQ2BroUserLogReq(IProtoPacket* packet, std::uint16_t linkType);
    void onPBServiceBcMsgBySid(IProtoPacket* packet, std::uint16_t linkType);
    void onPBServiceDownMsg(IProtoPacket* packet, std::uint16_t linkType);
    void onPBUserGroupBcMsg(IProtoPacket* packet, std::uint16_t linkType);
    void onPBBroLz4Msg(IProtoPacket* packet, std::uint16_t linkType);
    void onSvcReliableMsg(IProtoPacket* packet, std::uint16_t linkType);
    void onReliableBroMsg(IProtoPacket* packet, std::uint16_t linkType);
    void onReliableUnicastMsg(IProtoPacket* packet, std::uint16_t linkType);
    void onRecv_PBReliBroadcastMsg(IProtoPacket* packet, std::uint16_t linkType);
    void onRecv_PBReliUnicastMsg(IProtoPacket* packet, std::uint16_t linkType);
    void onRecv_PBReliRetriveBcMsgRes(IProtoPacket* packet, std::uint16_t linkType);
    void onRecv_PBReliRetriveUcMsgRes(IProtoPacket* packet, std::uint16_t linkType);
    void onRecv_PBReliGetSeqStateRes(IProtoPacket* packet, std::uint16_t linkType);

    // Trace reports of the report table (svc_proto_handler_downlink.cpp).
    void onPBAPLoginResReport(IProtoPacket* packet, std::uint16_t linkType);
    void onPBServiceBcMsgBySidReport(IProtoPacket* packet, std::uint16_t linkType);
    void onPBServiceDownMsgReport(IProtoPacket* packet, std::uint16_t linkType);
    void onPBSubServiceTypesResReport(IProtoPacket* packet, std::uint16_t linkType);
    void onPBUnsubServiceTypesResReport(IProtoPacket* packet, std::uint16_t linkType);
    void onPBJoinUserGroupResReport(IProtoPacket* packet, std::uint16_t linkType);
    void onPBLeaveUserGroupResReport(IProtoPacket* packet, std::uint16_t linkType);
    void onPBChangeBroCompressModeResReport(IProtoPacket* packet, std::uint16_t linkType);
    void onPBBroLz4MsgReport(IProtoPacket* packet, std::uint16_t linkType);
    void onPBBroadcastProbeCtrlReport(IProtoPacket* packet, std::uint16_t linkType);
    void onPBServiceMsgAckReport(IProtoPacket* packet, std::uint16_t linkType);
    void onPBUserGroupBcMsgReport(IProtoPacket* packet, std::uint16_t linkType);
    void onPBReliBroadcastMsgReport(IProtoPacket* packet, std::uint16_t linkType);
    void onPBReliUnicastMsgReport(IProtoPacket* packet, std::uint16_t linkType);
    void onPBReliRetriveBcMsgResReport(IProtoPacket* packet, std::uint16_t linkType);
    void onPBReliRetriveUcMsgResReport(IProtoPacket* packet, std::uint16_t linkType);
    void onPReliGetSeqStateResReport(IProtoPacket* packet, std::uint16_t linkType);
    void onEmptyReport(IProtoPacket* packet, std::uint16_t linkType);

    // Whether a packet of this URI may arrive on a link of this type.
    static bool carries(std::uint16_t linkType, std::uint32_t uri);

private:
    // The pooled packet of these bytes, dispatched with the link type and
    // given back; false when the pool refuses them (logged).
    bool dispatchBytes(const char* data, int length, int connId, std::uint16_t linkType);
    bool codeOk(IProtoPacket* packet, const char* func);

    std::set<std::uint16_t> m_packetTypes;
    Table m_handlers;
    SvcCore* m_core;
    Table m_reports;
    // Handle calls under way (core thread), on a line apart from the tables,
    // which the network threads read for every packet.
    alignas(64) int m_depth = 0;
};
