#pragma once
// The private side of ProtoLink: creates, connects, feeds and closes one
// network module connection at a time, and turns its events into handler
// calls. Fields read by the owner while the network threads write them are
// atomic; the connect state (ports, attributes) is under a lock because the
// connect-failed event walks the ports on a network thread.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/nerrit/nerrit.h"
#include "protocol/link/iproto_link.h"

class ProtoUnixLinkImp : public Nerrit::IEventHandler {
public:
    ProtoUnixLinkImp(IProtoLink::LinkType type, int encFlag, IProtoLinkHandler* handler);
    ~ProtoUnixLinkImp() override;
    ProtoUnixLinkImp(const ProtoUnixLinkImp&) = delete;
    ProtoUnixLinkImp& operator=(const ProtoUnixLinkImp&) = delete;

    bool connect(std::uint32_t ip, const std::vector<std::uint16_t>& ports,
                 std::uint16_t localPort);
    bool reconnect();
    void sendBytes(const char* data, std::uint32_t len);
    void sendBytesTo(const char* data, std::uint32_t len, std::uint32_t ip, std::uint32_t port);
    void close(const std::string& reason);

    void setProxy(protocol::IProxy* p) { proxy = p; }
    void setLinkOpt(IProtoLink::LinkOpt opt, bool on);
    void setEncPayload(const std::string& key);

    int OnEvent(Nerrit::CNetEvent* event, Nerrit::Packet* packet) override;

    void setStatus(IProtoLink::LinkStatus s) { status = s; }
    IProtoLink::LinkStatus getStatus() const { return status; }
    std::uint32_t getPeerIp() const { return peerIp; }
    std::uint16_t getPeerPort() const { return peerPort; }
    std::uint32_t getConnId() const { return connId; }
    std::uint32_t getLocalIp() const;
    void addRtt(int ms);
    std::uint32_t getAvgRtt() const;
    std::uint32_t getLastRtt() const { return lastRtt; }
    bool isTcp() const { return linkType == IProtoLink::LINK_TCP; }
    std::uint32_t getLastRecvTime() const { return lastRecvTime; }
    std::uint64_t getRecvBytes() const { return recvBytes; }
    IProtoLinkHandler* getHandler() const { return handler; }
    std::uint32_t getEncMode() const { return encMode; }

private:
    void freeAttr();
    void fillAttr(std::uint16_t localPort);

    std::atomic<IProtoLinkHandler*> handler;
    Nerrit::ConnAttr* attr = nullptr;
    std::vector<std::uint16_t> ports;
    std::uint32_t encMode = 0x1104;
    int encFlag;
    std::atomic<std::uint32_t> peerIp{0};
    std::atomic<std::uint32_t> connId{0};
    std::atomic<std::uint32_t> lastRecvTime{0};
    std::atomic<std::uint64_t> recvBytes{0};
    std::atomic<std::uint32_t> connectStart{0};
    std::atomic<std::uint32_t> connectedAt{0};
    std::atomic<std::uint16_t> peerPort{0};
    std::atomic<IProtoLink::LinkStatus> status{IProtoLink::LINK_INIT};
    const IProtoLink::LinkType linkType;
    std::atomic<std::uint64_t> rttSum{0};
    std::atomic<std::uint32_t> lastRtt{0};
    std::atomic<std::uint32_t> rttCount{0};
    protocol::IProxy* proxy = nullptr;
    bool compress = false;
    bool noKind5 = true;
    std::string encPayload;

    std::recursive_mutex connectLock;  // ports, attr, openIds
    std::set<std::uint32_t> openIds;   // created and not yet closed
    bool dying = false;                // the destructor has begun
};
