#include "service/dispatch/svc_proto_handler.h"

#include "protocol/packet/packet_pool.h"
#include "service/core/svc_core.h"
#include "service/core/svc_log.h"

SvcProtoHandler::SvcProtoHandler(SvcCore* core) : m_core(core) {}
SvcProtoHandler::~SvcProtoHandler() = default;

bool SvcProtoHandler::handle(const char* data, int length, int connId, std::uint16_t) {
    ProtoPacketPool* pool = m_core ? m_core->packetPool() : nullptr;
    IProtoPacket* packet = pool ? pool->newPacket(data, length, connId) : nullptr;
    if (!packet) {
        svcLog("SvcProtoHandler::handle, newPacket failed.");
        return false;
    }
    pool->freePacket(packet);
    return true;
}
