#include "service/dispatch/svc_proto_handler.h"

#include <exception>

#include "base/log/zellog.h"
#include "protocol/packet/packet_pool.h"
#include "protocol/packet/proto_packet.h"
#include "protocol/task/proto_task.h"
#include "service/core/svc_core.h"
#include "service/core/svc_log.h"
#include "service/discovery/ap_lbs_records.h"
#include "service/discovery/svc_ap_lbs.h"
#include "service/dispatch/control_records.h"
#include "service/dispatch/user_group_id.h"
#include "service/dispatch/zip_marshal.h"
#include "service/link/link_records.h"
#include "service/link/svc_link_mgr.h"
#include "service/login/login_records.h"
#include "service/login/svc_ap_login.h"
#include "service/login/svc_login.h"
#include "service/lz4/svc_lz4_decoder.h"
#include "service/reliable/svc_rli_msg.h"
#include "service/report/svc_report.h"
#include "service/report/svc_stat_sink.h"
#include "service/router/ap_router.h"
#include "service/schema/base.pb.h"
#include "service/schema/protobuf_carriage.h"
#include "service/transport/svc_transport.h"
#include "service/udp/svc_send_udp_handler.h"
#include "service/udp/udp_records.h"
#include "service/user/svc_my_info.h"

using namespace protocol::service;

namespace {

constexpr std::uint32_t uri(std::uint32_t n, std::uint32_t m) {
    return (n << 8) | m;
}

using ProxyAddrListZip = ZipMarshal<PSS_GPServiceProxyAddrList3, (1702u << 8) | 88>;

constexpr std::uint32_t kStatLz4Key = 0;
constexpr std::uint32_t kStatLz4In = 24;
constexpr std::uint32_t kStatLz4Out = 25;
constexpr std::uint32_t kStatLz4Failed = 26;

// Nesting of handle: re-dispatched packets run inside the dispatch of the
// packet that carried them.
struct DepthGuard {
    explicit DepthGuard(int& depth) : depth_(depth) { ++depth_; }
    ~DepthGuard() { --depth_; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;
    int& depth_;
};

}  // namespace

SvcProtoHandler::SvcProtoHandler(SvcCore* core) : m_core(core) {
    for (std::uint16_t t : {6, 22, 24, 7, 17, 33, 31, 30, 50024, 50044, 55, 59, 69})
        m_packetTypes.insert(t);

    Table& h = m_handlers;
    h[uri(2000, 11)] = &SvcProtoHandler::onPAPRouter;
    h[uri(3031, 4)] = &SvcProtoHandler::onApLoginRes;
    h[uri(116, 30)] = &SvcProtoHandler::onGetApInfoRes;
    h[uri(3103, 4)] = &SvcProtoHandler::onPong;
    h[uri(2082, 88)] = &SvcProtoHandler::onPDlUserGroupMsg;
    h[uri(2098, 88)] = &SvcProtoHandler::onReliableBroMsg;
    h[uri(2518, 88)] = &SvcProtoHandler::onSvcReliableMsg;
    h[uri(53, 58)] = &SvcProtoHandler::onReliableUnicastMsg;
    h[uri(2514, 88)] = &SvcProtoHandler::onPForceSelectSp;
    h[uri(112, 88)] = &SvcProtoHandler::onPDLServiceMsgBySid;
    h[uri(113, 88)] = &SvcProtoHandler::onPDLServiceMsgByUid;
    h[uri(313, 88)] = &SvcProtoHandler::onPDLServiceMsgByUid2;
    h[uri(503, 88)] = &SvcProtoHandler::onPDLServiceMsgByUidTL;
    h[uri(530, 88)] = &SvcProtoHandler::onPServiceProxyDetectPing;
    h[uri(482, 88)] = &SvcProtoHandler::onPBatchDLMsgBySid;
    h[uri(490, 88)] = &SvcProtoHandler::onPBatchDLMsgBySidZip;
    h[uri(2054, 88)] = &SvcProtoHandler::onZQ2BroUserLogReq;
    h[uri(118, 88)] = &SvcProtoHandler::onPingRes;
    h[uri(2907, 88)] = &SvcProtoHandler::onPSS_Svc2ClientACK;
    h[uri(12130, 88)] = &SvcProtoHandler::onPExternalBroadCast;
    h[uri(15, 8)] = &SvcProtoHandler::onSManagerReply;
    h[uri(1702, 88)] = &SvcProtoHandler::onProxyAddrList;
    h[uri(2502, 88)] = &SvcProtoHandler::onSvcProxyLogin;
    h[uri(2509, 88)] = &SvcProtoHandler::onSvcProxyLogin;
    h[uri(2515, 88)] = &SvcProtoHandler::onProbeMessage;
    h[uri(2083, 88)] = &SvcProtoHandler::onProbeMessage;
    h[uri(4104, 88)] = &SvcProtoHandler::onBroLz4Msg;
    h[uri(5604, 88)] = &SvcProtoHandler::onSimpleUdpAnswer;
    h[uri(5606, 88)] = &SvcProtoHandler::onSimpleUdpAnswer;
    h[uri(5602, 88)] = &SvcProtoHandler::onSimpleUdpAnswer;
    h[uri(5601, 88)] = &SvcProtoHandler::onSimpleRecvUDP;
    h[uri(5002, 6)] = &SvcProtoHandler::onPBAPLoginRes;
    h[uri(2023, 3)] = &SvcProtoHandler::onPBServiceBcMsgBySid;
    h[uri(5020, 6)] = &SvcProtoHandler::onPBServiceDownMsg;
    h[uri(5013, 6)] = &SvcProtoHandler::onPBSubServiceTypesRes;
    h[uri(5015, 6)] = &SvcProtoHandler::onPBUnsubServiceTypesRes;
    h[uri(5008, 6)] = &SvcProtoHandler::onPBJoinUserGroupRes;
    h[uri(5011, 6)] = &SvcProtoHandler::onPBLeaveUserGroupRes;
    h[uri(2022, 3)] = &SvcProtoHandler::onPBBroLz4Msg;
    h[uri(5009, 6)] = &SvcProtoHandler::onPBBroadcastProbeCtrl;
    h[uri(2024, 3)] = &SvcProtoHandler::onPBUserGroupBcMsg;
    h[uri(5019, 6)] = &SvcProtoHandler::onPBPong;
    h[uri(5025, 6)] = &SvcProtoHandler::onRecv_PBReliBroadcastMsg;
    h[uri(5024, 6)] = &SvcProtoHandler::onRecv_PBReliUnicastMsg;
    h[uri(7006, 8)] = &SvcProtoHandler::onRecv_PBReliRetriveBcMsgRes;
    h[uri(7008, 8)] = &SvcProtoHandler::onRecv_PBReliRetriveUcMsgRes;
    h[uri(7010, 8)] = &SvcProtoHandler::onRecv_PBReliGetSeqStateRes;
    // Found and left alone: records the client receives and has no use for.
    for (std::uint32_t u :
         {uri(2516, 88),  uri(1106, 88),  uri(1102, 88), uri(1110, 88), uri(1104, 88),
          uri(1107, 88),  uri(1108, 88),  uri(1507, 88), uri(1521, 88), uri(1503, 88),
          uri(1504, 88),  uri(1509, 88),  uri(1505, 88), uri(336, 88),  uri(340, 88),
          uri(341, 88),   uri(3350, 88),  uri(1518, 88), uri(1516, 88), uri(12127, 88),
          uri(12129, 88), uri(12170, 88), uri(113, 199), uri(12170, 2), uri(3502, 88),
          uri(1003, 99),  uri(1004, 99),  uri(1005, 99), uri(5017, 6),  uri(5021, 6)})
        h[u] = &SvcProtoHandler::onEmpty;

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
    r[uri(5019, 6)] = &SvcProtoHandler::onEmptyReport;
    r[uri(5025, 6)] = &SvcProtoHandler::onPBReliBroadcastMsgReport;
    r[uri(5024, 6)] = &SvcProtoHandler::onPBReliUnicastMsgReport;
    r[uri(7006, 8)] = &SvcProtoHandler::onPBReliRetriveBcMsgResReport;
    r[uri(7008, 8)] = &SvcProtoHandler::onPBReliRetriveUcMsgResReport;
    r[uri(7010, 8)] = &SvcProtoHandler::onPReliGetSeqStateResReport;
}

SvcProtoHandler::~SvcProtoHandler() = default;

bool SvcProtoHandler::carries(std::uint16_t linkType, std::uint32_t u) {
    switch (linkType) {
        case kLinkApLoadBalancer:
            return u == PCS_GetAPInfoRes::kUri;
        case kLinkUdpChannel:
            return u == PAPSimpleUDP::kUri || u == PAPSimpleUDPAck::kUri ||
                   u == PAPSimpleUDPLoginRes::kUri || u == PAPSimpleUDPPingRes::kUri;
        case kLinkRelay:
            return u == PSManagerReply::kUri || u == ProxyAddrListZip::kUri;
        default:
            return true;
    }
}

bool SvcProtoHandler::handle(IProtoPacket* packet, std::uint16_t linkType) {
    if (!packet) return false;
    const std::uint32_t u = packet->getUri();
    if (m_depth >= kMaxRedispatch) {
        svcLog("SvcProtoHandler::handle, packet nested too deep, dropped, uri=", u, m_depth);
        return false;
    }
    if (!carries(linkType, u)) {
        svcLog("SvcProtoHandler::handle, not carried by this link, dropped, uri/linkType=", u,
               linkType);
        return true;
    }
    auto it = m_handlers.find(u);
    if (it == m_handlers.end()) {
        svcLog("SvcProtoHandler::handle, unknown protocol, uri=", u);
        return true;
    }
    DepthGuard depth(m_depth);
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
    ProtoPacketPool* pool = m_core ? m_core->packetPool() : nullptr;
    IProtoPacket* packet = pool && data ? pool->newPacket(data, length, connId) : nullptr;
    if (!packet) {
        svcLog("SvcProtoHandler::handle, newPacket failed.");
        return false;
    }
    const bool ok = handle(packet, linkType);
    pool->freePacket(packet);
    return ok;
}

bool SvcProtoHandler::resReport(IProtoPacket* packet, std::uint16_t linkType) {
    if (!packet) return false;
    const std::uint32_t u = packet->getUri();
    if (!carries(linkType, u)) return true;  // handle says so
    auto it = m_reports.find(u);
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
    if (m_packetTypes.count(svcType) == 0) {
        if (m_core && m_core->transport()) m_core->transport()->onData(svcType, data, connId);
        return;
    }
    dispatchBytes(data.data(), static_cast<int>(data.size()), connId, linkType);
}

bool SvcProtoHandler::codeOk(IProtoPacket* packet, const char* func) {
    const int code = packet->getRes();
    if (code == PROTO_RES_OK) return true;
    ZELLOG("ProtocolService", 1) << "[linkora] Error, Func= " << func << " resCode= " << code;
    return false;
}

void SvcProtoHandler::onPAPRouter(IProtoPacket* packet, std::uint16_t linkType) {
    protocol::PAPRouter env;
    packet->unpack(env);
    if (!codeOk(packet, "SvcProtoHandler::onPAPRouter")) return;
    ProtoPacketPool* pool = m_core ? m_core->packetPool() : nullptr;
    const std::string_view body = env.bodyBytes();
    IProtoPacket* inner = pool ? pool->newPacket(static_cast<int>(env.uri), body.data(),
                                                 static_cast<int>(body.size()), packet->getConnId())
                               : nullptr;
    if (!inner) {
        svcLog("SvcProtoHandler::handle, newPacket failed.");
        return;
    }
    handle(inner, linkType);
    pool->freePacket(inner);
}

void SvcProtoHandler::onApLoginRes(IProtoPacket* packet, std::uint16_t) {
    SvcApLogin::getInstance()->handle(packet);
}

void SvcProtoHandler::onGetApInfoRes(IProtoPacket* packet, std::uint16_t) {
    SvcApLbs::getInstance()->handle(packet);
}

void SvcProtoHandler::onSvcProxyLogin(IProtoPacket* packet, std::uint16_t) {
    if (m_core && m_core->svcLogin()) m_core->svcLogin()->handle(packet);
}

void SvcProtoHandler::onProbeMessage(IProtoPacket* packet, std::uint16_t) {
    if (m_core && m_core->report()) m_core->report()->onProbeMessage(packet);
}

void SvcProtoHandler::onSimpleUdpAnswer(IProtoPacket* packet, std::uint16_t linkType) {
    if (m_core && m_core->linkMgr()) m_core->linkMgr()->udpHandler()->handle(packet, linkType);
}

void SvcProtoHandler::onPong(IProtoPacket* packet, std::uint16_t linkType) {
    PCS_APPong pong;
    packet->unpack(pong);
    if (!codeOk(packet, "SvcProtoHandler::onPong")) return;
    if (m_core) m_core->linkMgr()->onPong(pong, linkType);
}

void SvcProtoHandler::onPBPong(IProtoPacket* packet, std::uint16_t linkType) {
    if (!packet) return;
    zel::protocol::PBCS_APPong pong;
    ProtobufFromPacket(*packet, pong);
    if (!codeOk(packet, "SvcProtoHandler::onPBPong")) return;
    if (m_core) m_core->linkMgr()->onPBPong(pong, linkType);
}

void SvcProtoHandler::onPingRes(IProtoPacket* packet, std::uint16_t linkType) {
    PServiceProxyPingRes res;
    packet->unpack(res);
    if (!codeOk(packet, "SvcProtoHandler::onPingRes")) return;
    if (m_core) m_core->linkMgr()->onPingRes(res, linkType);
}

void SvcProtoHandler::onPServiceProxyDetectPing(IProtoPacket* packet, std::uint16_t) {
    svcLog("SvcProtoHandler::onPServiceProxyDetectPing, connId=", packet->getConnId());
    PServiceProxyDetectPing ping;
    packet->unpack(ping);
    PServiceProxyDetectPingRes res;
    static_cast<PServiceProxyDetectPing&>(res) = ping;
    if (m_core) m_core->sendRouted(PServiceProxyDetectPingRes::kUri, res);
}

void SvcProtoHandler::onProxyAddrList(IProtoPacket* packet, std::uint16_t) {
    svcLog("SvcProtoHandler::onProxyAddrList");
    ProxyAddrListZip list;
    packet->unpack(list);
    if (!codeOk(packet, "SvcProtoHandler::onProxyAddrList")) return;
    SvcLinkMgr::ProxyLists byIsp;
    for (const auto& [isp, groups] : list.proxiesByIsp) {
        SvcLinkMgr::ProxyList& out = byIsp[isp];
        for (const auto& [key, proxys] : groups.groups)
            out.insert(out.end(), proxys.proxies.begin(), proxys.proxies.end());
    }
    if (m_core)
        m_core->linkMgr()->onProxyAddrList(byIsp, SvcMyInfo::getInstance()->ispType,
                                           list.defaultIsp);
}

void SvcProtoHandler::onSManagerReply(IProtoPacket* packet, std::uint16_t) {
    svcLog("SvcProtoHandler::onSManagerReply");
    PSManagerReply reply;
    packet->unpack(reply);
    if (!codeOk(packet, "SvcProtoHandler::onSManagerReply")) return;
    if (!m_core) return;
    m_core->viaAccessPoint = true;
    dispatchBytes(reply.packet.data(), static_cast<int>(reply.packet.size()), 0, kLinkRelay);
}

void SvcProtoHandler::onPForceSelectSp(IProtoPacket* packet, std::uint16_t) {
    PForceSelectSp force;
    packet->unpack(force);
    if (!m_core) return;
    m_core->viaAccessPoint = false;
    m_core->linkMgr()->openSPLink();
    m_core->linkMgr()->closeLink(kLinkAccessPoint);
}

void SvcProtoHandler::onSimpleRecvUDP(IProtoPacket* packet, std::uint16_t linkType) {
    PAPSimpleUDP msg;
    packet->unpack(msg);
    if (!codeOk(packet, "SvcProtoHandler::onSimpleRecvUDP")) return;
    deliverServiceData(static_cast<std::uint16_t>(msg.svcType), msg.payload, packet->getConnId(),
                       linkType);
}

void SvcProtoHandler::onPBJoinUserGroupRes(IProtoPacket* packet, std::uint16_t linkType) {
    svcLog("SvcProtoHandler::onPBJoinUserGroupRes:");
    if (!packet) return;
    zel::protocol::PBJoinUserGroupRes res;
    ProtobufFromPacket(*packet, res);
    std::set<UserGroupIdType> groups;
    for (const auto& g : res.pbusergroupset())
        groups.insert(UserGroupIdType{g.usergrouptype(), g.usergroupid()});
    if (m_core && m_core->rliMsg())
        m_core->rliMsg()->initReliSeqState({}, std::move(groups), linkType);
    else
        svcLog("ERR:CANNOT SEND INIT RELI MSG REQ ,NO INSTANCE ");
}

void SvcProtoHandler::onPBSubServiceTypesRes(IProtoPacket* packet, std::uint16_t linkType) {
    svcLog("SvcProtoHandler::onPBSubServiceTypesRes:");
    if (!packet) return;
    zel::protocol::PBSubServiceTypesRes res;
    ProtobufFromPacket(*packet, res);
    std::set<std::uint32_t> types(res.servicetypeset().begin(), res.servicetypeset().end());
    if (m_core && m_core->rliMsg())
        m_core->rliMsg()->initReliSeqState(std::move(types), {}, linkType);
    else
        svcLog(" CANNOT SEND INIT RELI MSG REQ ,NO INSTANCE ");
}

void SvcProtoHandler::onPBLeaveUserGroupRes(IProtoPacket*, std::uint16_t) {
    svcLog("SvcProtoHandler::onPBLeaveUserGroupRes:");
}

void SvcProtoHandler::onPBUnsubServiceTypesRes(IProtoPacket*, std::uint16_t) {
    svcLog("SvcProtoHandler::onPBUnsubServiceTypesRes:");
}

void SvcProtoHandler::onPBAPLoginRes(IProtoPacket* packet, std::uint16_t) {
    zel::protocol::PBAPLoginRes res;
    ProtobufFromPacket(*packet, res);
    SvcApLogin::getInstance()->onLoginAp2(res, packet->getRes());
}

void SvcProtoHandler::onPBBroadcastProbeCtrl(IProtoPacket* packet, std::uint16_t) {
    zel::protocol::PBBroadcastProbeCtrl ctrl;
    ProtobufFromPacket(*packet, ctrl);
    if (m_core)
        m_core->report()->startProbe(ctrl.istoreportbroprobe() ? 1 : 0, ctrl.broprobeinterval());
}

void SvcProtoHandler::onPSS_Svc2ClientACK(IProtoPacket* packet, std::uint16_t) {
    PSS_Svc2ClientACK ack;
    packet->unpack(ack);
    if (m_core) m_core->report()->recvACK(ack.value);
}

void SvcProtoHandler::onPExternalBroadCast(IProtoPacket* packet, std::uint16_t) {
    PExternalBroadCast msg;
    packet->unpack(msg);
}

void SvcProtoHandler::onBroLz4Msg(IProtoPacket* packet, std::uint16_t linkType) {
    PBroLz4Msg msg;
    packet->unpack(msg);
    if (!m_core) return;
    SvcReport* report = m_core->report();
    ISvcLz4Decoder* lz4 = svcLz4Context();
    if (lz4 && lz4->isReady()) {
        const char* out = nullptr;
        const int n = lz4->decode(msg.data, msg.size, &out);
        if (n > 0) {
            report->addStat(kStatLz4Key, kStatLz4In, msg.size);
            report->addStat(kStatLz4Key, kStatLz4Out, static_cast<std::uint32_t>(n));
            if (dispatchBytes(out, n, packet->getConnId(), linkType)) return;
        }
    }
    report->addStat(kStatLz4Key, kStatLz4Failed, 1);
    if (report->stat(kStatLz4Key, kStatLz4Failed) != 1) return;
    const std::uint32_t uid = SvcMyInfo::getInstance()->uid;
    SvcStatSink::getInstance().report("StatisticType=1&Uid=" + std::to_string(uid) + "&TimeStamp=" +
                                      std::to_string(ProtoTime::currentSystemTime()));
    svcLog("onBroLz4Msg, decompress error");
    PChangeBroCompressMode change;
    change.uid = uid;
    m_core->sendToLink(PChangeBroCompressMode::kUri, change, kLinkAccessPoint);
}

void SvcProtoHandler::onEmpty(IProtoPacket*, std::uint16_t) {}

void SvcProtoHandler::onEmptyReport(IProtoPacket*, std::uint16_t) {}
