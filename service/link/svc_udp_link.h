#pragma once
// A UDP link of the service stack, the same shape as SvcTcpLink: the load
// balancer's side link and the simple UDP channel use it.
#include <cstdint>
#include <string>

#include "protocol/link/proto_link.h"
#include "service/link/svc_link_base.h"

class LINKORA_API SvcUdpLink : public SvcLinkBase, public IProtoLinkHandler, public ProtoUdpLink {
public:
    SvcUdpLink(SvcLinkMgr* mgr, std::uint16_t svcType);
    ~SvcUdpLink() override;

    void onConnected() override;
    void onError(std::string reason) override;
    void onData(const char* data, int len) override;
    void onNotify2() override { onNotice(); }
    void onConnState(ProtoLinkState* state) override { onStateNotice(state); }
};
