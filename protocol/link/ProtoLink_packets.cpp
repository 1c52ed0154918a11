// The sends that build on packets and the sox encoding.
#include "base/log/zellog.h"
#include "protocol/link/ProtoLink.h"

// Interim until the packets land in this library: a packet-building send only
// logs. The byte send is complete.
void ProtoLink::send(std::uint32_t uri, const sox::Marshallable&) {
    ZELLOG("ProtocolSession", 1) << "[assert] - ProtoLink::send, packets not in this build, uri="
                                 << uri;
}

void ProtoLink::send(IProtoPacket*) {
    ZELLOG("ProtocolSession", 1) << "[assert] - ProtoLink::send, packets not in this build";
}

void ProtoLink::send(std::uint32_t uri, const sox::Marshallable&, std::uint32_t, std::uint32_t) {
    ZELLOG("ProtocolSession", 1) << "[assert] - ProtoLink::send, packets not in this build, uri="
                                 << uri;
}
