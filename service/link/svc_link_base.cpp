/*
 * Carries a link's network-thread events to the core thread and hands them there to the SvcLink
 * that the manager holds for the link's service type. postNetEvent and postData wrap either the
 * current connection id or a pooled packet into a task for the core. onNetEvent later turns the
 * connected and error kinds into calls on that SvcLink and ignores any other kind.
 */
#include "service/link/svc_link_base.h"

#include "protocol/packet/packet_pool.h"
#include "service/core/svc_core.h"
#include "service/core/svc_log.h"
#include "service/link/svc_link.h"
#include "service/link/svc_link_mgr.h"
#include "service/link/svc_link_task.h"

SvcLinkBase::SvcLinkBase(SvcLinkMgr* mgr, std::uint16_t svcType) : m_mgr(mgr), m_svcType(svcType) {}

SvcLinkBase::~SvcLinkBase() = default;

void SvcLinkBase::onNetEvent(std::uint32_t kind, std::uint32_t connId) {
    switch (kind) {
        case kConnected:
            handleConnected(connId);
            break;
        case kError:
            handleError(connId);
            break;
        default:
            break;
    }
}

void SvcLinkBase::handleConnected(std::uint32_t connId) {
    if (!m_mgr) return;
    // The SvcLink is looked up when the task runs, not when it was posted, so an event for a type
    // closed in between finds no link and is dropped.
    if (SvcLink* link = m_mgr->getLink(m_svcType)) link->onConnected(connId);
}

void SvcLinkBase::handleError(std::uint32_t connId) {
    if (!m_mgr) return;
    if (SvcLink* link = m_mgr->getLink(m_svcType)) link->onError(connId);
}

void SvcLinkBase::postNetEvent(std::uint32_t kind) {
    if (!m_mgr) return;
    SvcCore* core = m_mgr->core();
    // The connection id is read at post time, so the task names the connection the event happened
    // on; the SvcLink decides on the core thread whether that id still counts.
    core->postTask(new SvcNetEventTask(core, this, kind, m_proto->getConnId()));
}

void SvcLinkBase::postData(const char* data, int len, const char* failText) {
    if (!m_mgr) return;
    SvcCore* core = m_mgr->core();
    IProtoPacket* packet =
        core->packetPool()->newPacket(data, len, static_cast<int>(m_proto->getConnId()));
    if (!packet) {
        svcLog(failText);
        return;
    }
    core->postTask(new SvcProtoTask(core, packet, m_svcType));
}
