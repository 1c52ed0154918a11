/*
 * Declares ProtoLink, which implements every IProtoLink call. It adds a proxy setter, a connect
 * with a chosen local port, a send with a target ip and port, and option setters, all virtual so
 * subclasses can replace them. ProtoTcpLink and ProtoUdpLink add nothing but the LinkType they
 * pass to the base constructor.
 */
#pragma once
// The links: a facade over one ProtoUnixLinkImp, which drives one network
// module connection at a time. Owner calls run on the owner's thread; events
// run on the network threads. Links are not copied: two copies would share
// one connection.
#include <netinet/in.h>

#include "protocol/link/iproto_link.h"

// The forward declaration keeps the implementation's header out of this exported one.
class ProtoUnixLinkImp;

class FRAMLEK_API ProtoLink : public IProtoLink {
public:
    ProtoLink(LinkType type, int encFlag, IProtoLinkHandler* handler);
    ~ProtoLink() override;
    ProtoLink(const ProtoLink&) = delete;
    ProtoLink& operator=(const ProtoLink&) = delete;

    bool connect(std::string host, const std::vector<std::uint16_t>& ports) override;
    bool connect(std::uint32_t ip, const std::vector<std::uint16_t>& ports) override;
    bool reconnect() override;
    void send(std::uint32_t uri, const sox::Marshallable& msg) override;
    void send(const char* data, std::uint32_t len) override;
    void send(IProtoPacket* packet) override;
    void close(std::string reason) override;
    void setStatus(LinkStatus status) override;
    LinkStatus getStatus() override;
    void startKeepAlive(std::uint32_t) override;
    std::uint32_t getLastError() override;
    std::uint32_t getPeerIp() override;
    std::uint32_t getLocalIp() override;
    std::uint16_t getPeerPort() override;
    std::uint16_t getLocalPort() override;
    std::uint32_t getConnId() override;
    void addRtt(int ms) override;
    std::uint32_t getAvgRtt() override;
    std::uint32_t getLastRtt() override;
    bool isConnected() override;
    bool isConnecting() override;
    bool isReady() override;
    bool isTcpLink() override;
    bool isSameLink(std::uint32_t id) override;
    std::uint32_t getLastRecvTime() override;
    std::uint64_t getRecvBytes() override;
    IProtoLinkHandler* getLinkHandler() override;

    virtual void setProxy(protocol::IProxy* proxy);
    // The IProtoLink two-argument connect forwards here with localPort 0.
    virtual bool connect(std::uint32_t ip, const std::vector<std::uint16_t>& ports,
                         std::uint16_t localPort);
    // Unlike the IProtoLink sends, this one names the destination ip and port on each call.
    virtual void send(std::uint32_t uri, const sox::Marshallable& msg, std::uint32_t ip,
                      std::uint32_t port);
    virtual void setCompress(bool on);
    virtual void setTcpNodelay(bool on);
    virtual void setLinkOpt(LinkOpt opt, bool on);
    virtual void setEncPayload(std::string& key);

private:
    // Owned: set by new in the constructor, deleted in the destructor, and dereferenced by every
    // method without a null check.
    ProtoUnixLinkImp* imp_;
};

class FRAMLEK_API ProtoTcpLink : public ProtoLink {
public:
    // Fixes LINK_TCP; encFlag and handler go to ProtoLink unchanged.
    ProtoTcpLink(int encFlag, IProtoLinkHandler* handler);
};

class FRAMLEK_API ProtoUdpLink : public ProtoLink {
public:
    // Fixes LINK_UDP; otherwise identical to ProtoTcpLink.
    ProtoUdpLink(int encFlag, IProtoLinkHandler* handler);
};
