#pragma once
// The packet dispatcher, owned by the core. Received packets reach it on the
// core thread (handle) and, for their trace reports, on the network thread
// that received them (resReport). It routes the URIs of the parts built so
// far; any other packet is dropped.
#include <cstdint>

#include "service/linkora_api.h"

class SvcCore;
class IProtoPacket;

class LINKORA_API SvcProtoHandler {
public:
    explicit SvcProtoHandler(SvcCore* core);
    ~SvcProtoHandler();
    SvcProtoHandler(const SvcProtoHandler&) = delete;
    SvcProtoHandler& operator=(const SvcProtoHandler&) = delete;

    // False for a null packet and when its handler threw; true otherwise,
    // unknown URIs included. Never throws.
    bool handle(IProtoPacket* packet, std::uint16_t linkType);
    // A complete framed packet from a buffer (the login daemon's relays),
    // made into a pooled packet and dispatched. False when the pool refuses
    // the bytes.
    bool handle(const char* data, int length, int connId, std::uint16_t linkType);
    // The trace report of a received packet; none is registered yet.
    bool resReport(IProtoPacket* packet, std::uint16_t linkType);

private:
    SvcCore* m_core;
};
