#pragma once
// The link classes of the service stack (SvcTcpLink, SvcUdpLink) share this
// base: the protocol library's link reports connected, error and data on a
// network thread, and the base carries each of them to the core thread as a
// task. On the core thread, connected and error events reach the SvcLink the
// link manager holds for the link's service type; packets reach the
// dispatcher. Whether a link still counts is decided there, by the registry
// of live connection ids, never on the network thread.
//
// A link whose manager is null drops every event. The manager, its core and
// the core's pool, runner and dispatcher are set before the first link exists
// and never change while links live, so the network side reads them unlocked.
#include <cstdint>
#include <string>

#include "protocol/link/iproto_link.h"
#include "service/linkora_api.h"

class SvcLinkMgr;

class LINKORA_API SvcLinkBase {
public:
    enum NetEvent : std::uint32_t { kConnected = 0, kError = 1 };

    virtual ~SvcLinkBase();
    SvcLinkBase(const SvcLinkBase&) = delete;
    SvcLinkBase& operator=(const SvcLinkBase&) = delete;

    // Network thread.
    virtual void onConnected() = 0;
    virtual void onError(std::string reason) = 0;
    virtual void onNotice() {}
    virtual void onData(const char* data, int len) = 0;
    virtual void onStateNotice(void*) {}

    // Core thread.
    virtual void onNetEvent(std::uint32_t kind, std::uint32_t connId);
    virtual void handleConnected(std::uint32_t connId);
    virtual void handleError(std::uint32_t connId);

    // Network thread: the event with the link's current connection id.
    virtual void postNetEvent(std::uint32_t kind);

    SvcLinkMgr* mgr() const { return m_mgr; }
    std::uint16_t svcType() const { return m_svcType; }

protected:
    SvcLinkBase(SvcLinkMgr* mgr, std::uint16_t svcType);
    // The protocol-library side of the same object, once it is built.
    void bindProto(IProtoLink* proto) { m_proto = proto; }
    // One received packet to the core thread; `failText` is logged when the
    // pool refuses the bytes.
    void postData(const char* data, int len, const char* failText);

    SvcLinkMgr* m_mgr;
    std::uint16_t m_svcType;

private:
    IProtoLink* m_proto = nullptr;
};
