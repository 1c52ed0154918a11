// The dispatcher's core: the tables, handle, resReport and the delivery of
// service payloads. The tables hold the parts built so far: discovery, the
// simple UDP channel, the downlink messages, the reliable paths and the
// trace reports.
#include "service/dispatch/svc_proto_handler.h"

#include <exception>

#include "base/log/zellog.h"
#include "protocol/packet/packet_pool.h"
#include "protocol/packet/proto_packet.h"
#include "service/core/svc_core.h"
#include "service/core/svc_log.h"
#include "service/discovery/svc_ap_lbs.h"
#include "service/link/svc_link_mgr.h"
#include "service/transport/svc_transport.h"
#include "service/udp/svc_send_udp_handler.h"

namespace {

// Puts n in the bits above the low byte and m in the low byte: uri(2082, 88) is 2082 * 256 + 88 =
// 533080, the value PDlUserGroupMsg::kUri gives.
constexpr std::uint32_t uri(std::uint32_t n, std::uint32_t m) {
    return (n << 8) | m;
}

}  // namespace

SvcProtoHandler::SvcProtoHandler(SvcCore* core) : m_core(core) {
    // Service types whose payloads are whole framed packets; deliverServiceData dispatches these
    // again instead of passing them to the transport.
    for (std::uint16_t t : {6, 22, 24, 7, 17, 33, 31, 30, 50024, 50044, 55, 59, 69})
        m_packetTypes.insert(t);

    Table& h = m_handlers;
    // The tables are filled only here. Several URIs (2023/3, 5020/6, 2022/3 and others) sit in
    // both tables, so handle runs one member and resReport the other for the same packet.
    h[uri(116, 30)] = &SvcProtoHandler::onGetApInfoRes;
    // Three URIs share one member, which hands the packet to the link manager's UDP handler.
    h[uri(5602, 88)] = &SvcProtoHandler::onSimpleUdpAnswer;
    h[uri(5604, 88)] = &SvcProtoHandler::onSimpleUdpAnswer;
    h[uri(5606, 88)] = &SvcProtoHandler::onSimpleUdpAnswer;
    h[uri(2082, 88)] = &SvcProtoHandler::onPDlUserGroupMsg;
    h[uri(2098, 88)] = &SvcProtoHandler::onReliableBroMsg;
    h[uri(2518, 88)] = &SvcProtoHandler::onSvcReliableMsg;
    h[uri(53, 58)] = &SvcProtoHandler::onReliableUnicastMsg;
    h[uri(112, 88)] = &SvcProtoHandler::onPDLServiceMsgBySid;
    h[uri(113, 88)] = &SvcProtoHandler::onPDLServiceMsgByUid;
    h[uri(313, 88)] = &SvcProtoHandler::onPDLServiceMsgByUid2;
    h[uri(503, 88)] = &SvcProtoHandler::onPDLServiceMsgByUidTL;
    h[uri(482, 88)] = &SvcProtoHandler::onPBatchDLMsgBySid;
    h[uri(490, 88)] = &SvcProtoHandler::onPBatchDLMsgBySidZip;
    h[uri(2054, 88)] = &SvcProtoHandler::onZQ2BroUserLogReq;
    h[uri(2023, 3)] = &SvcProtoHandler::onPBServiceBcMsgBySid;
    h[uri(5020, 6)] = &SvcProtoHandler::onPBServiceDownMsg;
    h[uri(2022, 3)] = &SvcProtoHandler::onPBBroLz4Msg;
    h[uri(2024, 3)] = &SvcProtoHandler::onPBUserGroupBcMsg;
    h[uri(5025, 6)] = &SvcProtoHandler::onRecv_PBReliBroadcastMsg;
    h[uri(5024, 6)] = &SvcProtoHandler::onRecv_PBReliUnicastMsg;
    h[uri(7006, 8)] = &SvcProtoHandler::onRecv_PBReliRetriveBcMsgRes;
    h[uri(7008, 8)] = &SvcProtoHandler::onRecv_PBReliRetriveUcMsgRes;
    h[uri(7010, 8)] = &SvcProtoHandler::onRecv_PBReliGetSeqStateRes;

    Table& r = m_reports;
    r[uri(5002, 6)] = &SvcProtoHandler::onPBAPLoginResReport;
    r[uri(2023, 3)] = &SvcProtoHandler::onPBServiceBcMsgBySidReport;
    r[uri(5020, 6)] = &SvcProtoHandler::onPBServiceDownMsgReport;
    r[uri(5013, 6)] = &SvcProtoHandler::onPBSubServiceTypesResReport;
    r[uri(5015, 6)] = &SvcProtoHandler::onPBUnsubServiceTypesResReport;
    r[uri(5008, 6)] = &SvcProtoHandler::onPBJoinUserGroupResReport;
    r[uri(5011, 6)] = &SvcProtoHandler::onPBLeaveUserGroupResReport;
    r[uri(5017, 6)] = &SvcProtoHandler::onPBChangeBroCompressModeResReport;
    r[uri(2022, 3)] = &SvcProtoHandler::onPBBroLz4MsgReport;
    r[uri(5009, 6)] = &SvcProtoHandler::onPBBroadcastProbeCtrlReport;
    r[uri(5021, 6)] = &SvcProtoHandler::onPBServiceMsgAckReport;
    r[uri(2024, 3)] = &SvcProtoHandler::onPBUserGroupBcMsgReport;
    r[uri(5025, 6)] = &SvcProtoHandler::onPBReliBroadcastMsgReport;
    r[uri(5024, 6)] = &SvcProtoHandler::onPBReliUnicastMsgReport;
    r[uri(7006, 8)] = &SvcProtoHandler::onPBReliRetriveBcMsgResReport;
    r[uri(7008, 8)] = &SvcProtoHandler::onPBReliRetriveUcMsgResReport;
    r[uri(7010, 8)] = &SvcProtoHandler::onPReliGetSeqStateResReport;
}

SvcProtoHandler::~SvcProtoHandler() = default;

bool SvcProtoHandler::handle(IProtoPacket* packet, std::uint16_t linkType) {
    if (!packet) return false;
    // Lookup is by the exact URI; an unlisted one is logged and still counts as handled, so
    // callers see true.
    const std::uint32_t u = packet->getUri();
    const auto it = m_handlers.find(u);
    if (it == m_handlers.end()) {
        svcLog("SvcProtoHandler::handle, unknown protocol, uri=", u);
        return true;
    }
    // Only exceptions derived from std::exception are caught; the failure is logged twice and
    // reported as false.
    try {
        (this->*(it->second))(packet, linkType);
    } catch (const std::exception& e) {
        CZelLogStream("ProtocolService", 1, __FILE__, static_cast<unsigned short>(__LINE__),
                      "SvcProtoHandler::handle")
            << "handle URI " << u << " excptoion: " << e.what();
        svcLog("SvcProtoHandler::handle, Error! Exception in proto handle, uri=", u);
        return false;
    }
    return true;
}

bool SvcProtoHandler::handle(const char* data, int length, int connId, std::uint16_t linkType) {
    return dispatchBytes(data, length, connId, linkType);
}

bool SvcProtoHandler::dispatchBytes(const char* data, int length, int connId,
                                    std::uint16_t linkType) {
    // Without a core or pool, or with null data, no packet is made and false is returned.
    ProtoPacketPool* pool = m_core ? m_core->packetPool() : nullptr;
    IProtoPacket* packet = pool && data ? pool->newPacket(data, length, connId) : nullptr;
    if (!packet) {
        svcLog("SvcProtoHandler::handle, newPacket failed.");
        return false;
    }
    // The packet goes back to the pool right after handle returns, whatever the result, so a
    // handler must not keep it.
    const bool ok = handle(packet, linkType);
    pool->freePacket(packet);
    return ok;
}

bool SvcProtoHandler::resReport(IProtoPacket* packet, std::uint16_t linkType) {
    if (!packet) return false;
    const std::uint32_t u = packet->getUri();
    const auto it = m_reports.find(u);
    // A URI without a trace report is not an error: true, with nothing run.
    if (it == m_reports.end()) return true;
    try {
        (this->*(it->second))(packet, linkType);
    } catch (const std::exception& e) {
        CZelLogStream("ProtocolService", 1, __FILE__, static_cast<unsigned short>(__LINE__),
                      "SvcProtoHandler::resReport")
            << "[linkora]"
            << "uri= " << u << ": resReport EXCEPTION " << e.what();
        svcLog("SvcProtoHandler::resReport, Error! Exception %s in proto handle, uri=",
               std::string("exception:") + e.what(), u);
        return false;
    }
    return true;
}

void SvcProtoHandler::deliverServiceData(std::uint16_t svcType, const std::string& data, int connId,
                                         std::uint16_t linkType) {
    // A type outside m_packetTypes goes to the transport's onData with its connection id, and is
    // dropped when the core or transport is absent. A type such as 22 is read as a framed packet
    // and dispatched on the same connection and link, with its result ignored.
    if (m_packetTypes.count(svcType) == 0) {
        if (m_core && m_core->transport()) m_core->transport()->onData(svcType, data, connId);
        return;
    }
    dispatchBytes(data.data(), static_cast<int>(data.size()), connId, linkType);
}

bool SvcProtoHandler::codeOk(IProtoPacket* packet, const char* func) {
    // Any result code other than PROTO_RES_OK is logged with the caller's name and gives false.
    const int code = packet->getRes();
    if (code == PROTO_RES_OK) return true;
    ZELLOG("ProtocolService", 1) << "[linkora] Error, Func= " << func << " resCode= " << code;
    return false;
}

void SvcProtoHandler::onGetApInfoRes(IProtoPacket* packet, std::uint16_t) {
    // Passed to the load balancer's singleton whatever the link type.
    SvcApLbs::getInstance()->handle(packet);
}

void SvcProtoHandler::onSimpleUdpAnswer(IProtoPacket* packet, std::uint16_t linkType) {
    // Dropped when there is no core or no link manager.
    if (m_core && m_core->linkMgr()) m_core->linkMgr()->udpHandler()->handle(packet, linkType);
}
