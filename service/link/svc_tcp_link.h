#pragma once
// A TCP link of the service stack: the protocol library's link, whose events
// it hands to the core thread (see SvcLinkBase). Owned by the SvcLink of its
// service type, which closes it before deleting it.
#include <cstdint>
#include <string>

#include "protocol/link/proto_link.h"
#include "service/link/svc_link_base.h"

class LINKORA_API SvcTcpLink : public SvcLinkBase, public IProtoLinkHandler, public ProtoTcpLink {
public:
    // linkParam goes to the protocol library's link as it stands.
    SvcTcpLink(int linkParam, SvcLinkMgr* mgr, std::uint16_t svcType);
    ~SvcTcpLink() override;

    void onConnected() override;
    void onError(std::string reason) override;
    void onData(const char* data, int len) override;
    void onNotify2() override { onNotice(); }
    void onConnState(ProtoLinkState* state) override { onStateNotice(state); }
};
