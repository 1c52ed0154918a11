/*
 * Carries one received packet or one link event from the thread that posts it to the core thread;
 * each run first checks the live-connection registry, so work for a connection closed in the
 * meantime is dropped.
 */
#include "service/link/svc_link_task.h"

#include <new>

#include "base/mempool/mempool.h"

#include "protocol/link/proto_link_mgr.h"
#include "protocol/packet/packet_pool.h"
#include "service/core/svc_core.h"
#include "service/core/svc_log.h"
#include "service/dispatch/svc_proto_handler.h"
#include "service/link/svc_link_base.h"

SvcProtoTask::SvcProtoTask(SvcCore* core, IProtoPacket* packet, std::uint16_t svcType)
    : SvcTaskBase(core), m_packet(packet), m_svcType(svcType) {
    if (m_packet) m_core->protoHandler()->resReport(m_packet, m_svcType);
}

void* SvcProtoTask::operator new(std::size_t size) {
    // A null from the pool becomes std::bad_alloc, so a failed new never hands back null.
    if (void* p = mp_alloc(size)) return p;
    throw std::bad_alloc();
}

void SvcProtoTask::operator delete(void* p) noexcept {
    mp_free(p);
}

SvcProtoTask::~SvcProtoTask() {
    if (m_packet) m_core->packetPool()->freePacket(m_packet);
}

void SvcProtoTask::run() {
    if (!m_packet) {
        svcLog("SvcProtoTask::run, proto == NULL");
        return;
    }
    // A packet whose connection is gone is not dispatched; the destructor still returns it to the
    // pool.
    if (ProtoLinkMgr::getInstance()->hasLink(static_cast<std::uint32_t>(m_packet->getConnId())))
        m_core->protoHandler()->handle(m_packet, m_svcType);
}

void SvcNetEventTask::run() {
    if (!m_link || !ProtoLinkMgr::getInstance()->hasLink(m_connId)) return;
    m_link->onNetEvent(m_kind, m_connId);
}
