#include "service/dispatch/svc_proto_handler.h"

#include <exception>

#include "protocol/packet/packet_pool.h"
#include "protocol/packet/proto_packet.h"
#include "service/core/svc_core.h"
#include "service/core/svc_log.h"
#include "service/discovery/ap_lbs_records.h"
#include "service/discovery/svc_ap_lbs.h"
#include "service/link/svc_link_mgr.h"
#include "service/udp/svc_send_udp_handler.h"
#include "service/udp/udp_records.h"

SvcProtoHandler::SvcProtoHandler(SvcCore* core) : m_core(core) {}
SvcProtoHandler::~SvcProtoHandler() = default;

bool SvcProtoHandler::handle(IProtoPacket* packet, std::uint16_t linkType) {
    if (!packet) return false;
    const std::uint32_t uri = packet->getUri();
    try {
        switch (uri) {
            case protocol::service::PCS_GetAPInfoRes::kUri:
                SvcApLbs::getInstance()->handle(packet);
                break;
            case protocol::service::PAPSimpleUDPAck::kUri:
            case protocol::service::PAPSimpleUDPLoginRes::kUri:
            case protocol::service::PAPSimpleUDPPingRes::kUri:
                if (m_core && m_core->linkMgr())
                    m_core->linkMgr()->udpHandler()->handle(packet, linkType);
                break;
            default:
                break;
        }
    } catch (const std::exception& e) {
        svcLog("SvcProtoHandler::handle, Error! Exception in proto handle, uri=", uri, e.what());
        return false;
    }
    return true;
}

bool SvcProtoHandler::handle(const char* data, int length, int connId, std::uint16_t linkType) {
    ProtoPacketPool* pool = m_core ? m_core->packetPool() : nullptr;
    IProtoPacket* packet = pool ? pool->newPacket(data, length, connId) : nullptr;
    if (!packet) {
        svcLog("SvcProtoHandler::handle, newPacket failed.");
        return false;
    }
    const bool ok = handle(packet, linkType);
    pool->freePacket(packet);
    return ok;
}

bool SvcProtoHandler::resReport(IProtoPacket* packet, std::uint16_t) {
    return packet != nullptr;
}
