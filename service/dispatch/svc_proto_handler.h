#pragma once
// The packet dispatcher, owned by the core.
#include <cstdint>

#include "service/linkora_api.h"

class SvcCore;

class LINKORA_API SvcProtoHandler {
public:
    explicit SvcProtoHandler(SvcCore* core);
    ~SvcProtoHandler();
    SvcProtoHandler(const SvcProtoHandler&) = delete;
    SvcProtoHandler& operator=(const SvcProtoHandler&) = delete;

    // A complete framed packet from a buffer (the login daemon's relays),
    // made into a pooled packet and dispatched. The handler table is not
    // built yet: the packet is made and given back. False when the pool
    // refuses the bytes.
    bool handle(const char* data, int length, int connId, std::uint16_t linkType);

private:
    SvcCore* m_core;
};
