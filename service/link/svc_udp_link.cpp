/*
 * Bridges the protocol library's UDP link to the service stack: connected and error callbacks post
 * a net event to the core thread, received bytes are posted as a packet, and destruction closes
 * the link.
 */
#include "service/link/svc_udp_link.h"

#include "base/log/zellog.h"
#include "protocol/common/proto_helper.h"
#include "service/core/svc_log.h"

SvcUdpLink::SvcUdpLink(SvcLinkMgr* mgr, std::uint16_t svcType)
    : SvcLinkBase(mgr, svcType), ProtoUdpLink(0, this) {
    bindProto(this);
}

SvcUdpLink::~SvcUdpLink() {
    svcLog("SvcUdpLink::~SvcUdpLink, connId = ", getConnId());
    close("SvcUdpLink DeStruct");
}

void SvcUdpLink::onConnected() {
    svcLog("SvcUdpLink::onConnected, connId/ip = ", getConnId(),
           ProtoHelper::IPToString(getPeerIp()));
    postNetEvent(kConnected);
}

// Logs the connection id and peer address before posting, which the TCP link's error path does
// not.
void SvcUdpLink::onError(std::string reason) {
    ZELLOG("ProtocolService", 1) << "[linkora]" << reason << "==>postNetEvent onError CONNID "
                                 << getConnId() << " ip " << ProtoHelper::IPToString(getPeerIp());
    postNetEvent(kError);
}

void SvcUdpLink::onData(const char* data, int len) {
    // The same words as the TCP link's, as the logs have always read.
    postData(data, len, "SvcTcpLink::onData, newPacket failed.");
}
