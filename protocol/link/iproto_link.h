/*
 * Declares the abstract link with its type, status and option codes, the handler a link reports
 * to, and the proxy interface a link reads its settings from. A handler must implement
 * onConnected, onError, onData and onConnState; the three onNotify hooks do nothing unless
 * overridden. A link connects by host name or by numeric IP with a list of ports. It exposes its
 * status, addresses, round-trip times and received-byte counts for the owner to poll.
 */
#pragma once
// A client connection to a service host over the network module, and the
// owner's event sink. Events come on the network module's threads.
#include <cstdint>
#include <string>
#include <vector>

#include "protocol/common/proto_helper.h"
#include "protocol/framlek_api.h"

// Only pointers to packets appear here, so the forward declaration is enough.
class IProtoPacket;

// Link-state notice handed to onConnState.
struct ProtoLinkState {
    std::uint32_t reserved = 0;
    std::uint32_t connId = 0;
    std::uint32_t state = 0;
    std::uint32_t timestamp = 0;
};

class FRAMLEK_API IProtoLinkHandler {
public:
    virtual ~IProtoLinkHandler();
    virtual void onConnected() = 0;
    virtual void onError(std::string reason) = 0;
    virtual void onNotify2() {}
    virtual void onNotify3() {}
    virtual void onNotify4(std::uint32_t) {}
    // One received packet; the bytes are valid only during the call.
    virtual void onData(const char* data, int len) = 0;
    virtual void onConnState(ProtoLinkState* state) = 0;
};

class FRAMLEK_API IProtoLink {
public:
    enum LinkType { LINK_TCP = 0, LINK_UDP = 1 };
    // The values are not consecutive (2, 4 and 5 have no name), so compare against the named
    // constants rather than ranges.
    enum LinkStatus {
        LINK_INIT = 0,
        LINK_CONNECTING = 1,
        LINK_CONNECTED = 3,
        LINK_CLOSED = 6,
        LINK_ERROR = 7,
        LINK_READY = 8,
    };
    enum LinkOpt {
        LINK_OPT_COMPRESS = 0,
        LINK_OPT_TCP_NODELAY = 1,
        LINK_OPT_NO_KIND5 = 2,
        LINK_OPT_ENC_MODE = 3,
    };

    virtual ~IProtoLink();
    virtual bool connect(std::string host, const std::vector<std::uint16_t>& ports) = 0;
    virtual bool connect(std::uint32_t ip, const std::vector<std::uint16_t>& ports) = 0;
    virtual bool reconnect() = 0;
    virtual void send(std::uint32_t uri, const sox::Marshallable& msg) = 0;
    virtual void send(const char* data, std::uint32_t len) = 0;
    virtual void send(IProtoPacket* packet) = 0;
    virtual void close(std::string reason) = 0;
    virtual void setStatus(LinkStatus status) = 0;
    virtual LinkStatus getStatus() = 0;
    virtual void startKeepAlive(std::uint32_t) = 0;
    virtual std::uint32_t getLastError() = 0;
    virtual std::uint32_t getPeerIp() = 0;
    virtual std::uint32_t getLocalIp() = 0;
    virtual std::uint16_t getPeerPort() = 0;
    virtual std::uint16_t getLocalPort() = 0;
    virtual std::uint32_t getConnId() = 0;
    virtual void addRtt(int ms) = 0;
    virtual std::uint32_t getAvgRtt() = 0;
    virtual std::uint32_t getLastRtt() = 0;
    virtual bool isConnected() = 0;
    virtual bool isConnecting() = 0;
    virtual bool isReady() = 0;
    virtual bool isTcpLink() = 0;
    virtual bool isSameLink(std::uint32_t id) = 0;
    virtual std::uint32_t getLastRecvTime() = 0;
    virtual std::uint64_t getRecvBytes() = 0;
    virtual IProtoLinkHandler* getLinkHandler() = 0;
};

namespace protocol {

struct ProxyInfo {
    int type = NO_PROXY;
    // Host, user and password are UTF-16 strings; port defaults to 0.
    std::u16string host;
    std::uint16_t port = 0;
    std::u16string user;
    std::u16string password;
};

// Proxy description owned by the caller; the link only reads its information.
class FRAMLEK_API IProxy {
public:
    virtual ~IProxy();
    // Fills the ProxyInfo that the caller passes in rather than returning one.
    virtual void getProxyInfo(ProxyInfo& info) = 0;
};

}  // namespace protocol
