#include "service/link/svc_tcp_link.h"

#include "base/log/zellog.h"
#include "protocol/common/proto_helper.h"
#include "service/core/svc_log.h"

SvcTcpLink::SvcTcpLink(int linkParam, SvcLinkMgr* mgr, std::uint16_t svcType)
    : SvcLinkBase(mgr, svcType), ProtoTcpLink(linkParam, this) {
    bindProto(this);
}

SvcTcpLink::~SvcTcpLink() {
    svcLog("SvcTcpLink::~SvcTcpLink,Close connId = ", getConnId());
    // Closing waits for an event of the connection under way, so none runs
    // into the parts of this object that are about to go.
    close("SvcTcpLink DeStruct");
}

void SvcTcpLink::onConnected() {
    svcLog("SvcTcpLink::onConnected, connId/ip = ", getConnId(),
           ProtoHelper::IPToString(getPeerIp()));
    postNetEvent(kConnected);
}

void SvcTcpLink::onError(std::string reason) {
    ZELLOG("ProtocolService", 1) << "[linkora]" << reason << "TCP onError postNetEvent";
    postNetEvent(kError);
}

void SvcTcpLink::onData(const char* data, int len) {
    postData(data, len, "SvcTcpLink::onData, newPacket failed.");
}
