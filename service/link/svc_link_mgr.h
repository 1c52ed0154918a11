#pragma once
// The link manager: one link per link type, and the send paths onto them.
// No link is opened yet, so whatever is sent to a link type is dropped, as
// for a link that is missing.
#include <cstdint>

#include <google/protobuf/message.h>

#include "protocol/link/iproto_link.h"
#include "protocol/sox/marshallable.h"
#include "service/core/svc_trace_info.h"
#include "service/linkora_api.h"

class SvcCore;

class LINKORA_API SvcLinkMgr {
public:
    explicit SvcLinkMgr(SvcCore* core);
    ~SvcLinkMgr();
    SvcLinkMgr(const SvcLinkMgr&) = delete;
    SvcLinkMgr& operator=(const SvcLinkMgr&) = delete;

    void openAPLink();
    void shutdown();
    void send(std::uint16_t serviceType, std::uint32_t uri, const sox::Marshallable& msg);
    void sendRouted(std::uint32_t uri, const sox::Marshallable& msg);
    void sendToLink(std::uint32_t uri, const sox::Marshallable& msg, std::uint16_t linkType);
    void send2(std::uint32_t uri, const google::protobuf::Message& msg, const SvcTraceInfo& trace,
               std::uint16_t linkType, int flag);

    // Links opened from now on use it.
    void setProxy(protocol::IProxy* proxy) { m_proxy = proxy; }
    protocol::IProxy* proxy() const { return m_proxy; }

private:
    SvcCore* m_core;
    protocol::IProxy* m_proxy = nullptr;
};
