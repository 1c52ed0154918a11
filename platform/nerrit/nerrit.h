#pragma once
// The network module: client connections (TCP and UDP) with their own network
// threads, handing whole framed packets to an event handler.
//
// Thread rules: every Conn* call may come from any thread, including from
// inside an event handler. Events of one connection are delivered one at a
// time, in order, on a network thread. ConnClose returns only when no event of
// that id is running (other than the caller's own) or can still be delivered.
// Connection ids are never reused within a process.
//
// Records are this library's own: the link fills them, nerrit copies what it
// needs in ConnCreate, so the caller may free them right after.
#include <netinet/in.h>

#include <cstdint>
#include <string>

#include "platform/nerrit/nerrit_api.h"

namespace Nerrit {

// Connection types of ConnAttr::type.
enum ConnType : std::int32_t { CONN_TCP = 1, CONN_UDP = 2 };

// Attribute kinds; every attribute record starts with its kind.
enum AttrKind : std::int32_t {
    ATTR_COMPRESS = 0,
    ATTR_PROXY = 1,
    ATTR_ENCRYPT = 2,
    ATTR_KIND5 = 5,
};

struct ConnAttrExt {
    std::int32_t kind;
};

// Kind 5: keep-alive probes on the TCP socket (SO_KEEPALIVE); ignored on UDP.
struct ConnAttrKind5 {
    std::int32_t kind = ATTR_KIND5;
};

// Kind 2: TLS over the TCP stream when `flag` is non-zero. `mode` 0x3204
// asks for TLS 1.3 at least, any other value for TLS 1.2 at least. `payload`,
// when not empty, is the server name sent and verified; else the peer address
// is verified.
struct ConnAttrEncrypt {
    std::int32_t kind = ATTR_ENCRYPT;
    std::int32_t reserved = 0;
    std::int32_t mode = 0;
    std::int32_t flag = 0;
    std::string payload;
};

// Kind 0: compression requested; the frames are carried unchanged.
struct ConnAttrCompress {
    std::int32_t kind = ATTR_COMPRESS;
    std::int32_t reserved1 = 0;
    std::int32_t reserved2 = 0;
};

// Kind 1: the TCP connection goes through a proxy.
struct ConnAttrProxy {
    enum Form : std::int32_t { PROXY_SOCKS5 = 0, PROXY_HTTP_CONNECT = 1 };
    std::int32_t kind = ATTR_PROXY;
    std::int32_t form = PROXY_SOCKS5;
    std::uint32_t addr = 0;  // IPv4, network byte order
    std::uint16_t port = 0;  // host byte order
    char user[256] = {};     // UTF-8, zero-terminated; empty: no authentication
    char password[258] = {};
};

struct ConnAttr {
    static constexpr int MAX_EXTENSIONS = 16;
    std::int32_t type = 0;
    std::int32_t localAddr = 0;    // IPv4, network byte order; 0: any
    std::uint32_t localPort = 0;   // host byte order; 0: any
    std::uint32_t remoteAddr = 0;  // IPv4, network byte order (as inet_addr gives)
    std::uint32_t remotePort = 0;  // host byte order
    class IEventHandler* handler = nullptr;
    ConnAttrExt* ext[MAX_EXTENSIONS] = {};
};

struct CNetEvent {
    enum Type : std::int32_t {
        EV_CONNECTED = 0,
        EV_DATA = 1,            // one whole framed packet of a TCP connection
        EV_ERROR = 2,           // the connection is over; result = errno value, 0 = peer closed
        EV_CONNECT_FAILED = 6,  // the connect did not succeed; result = errno value
        EV_CONN_STATE = 7,      // a CNetEventConnState
        EV_DATAGRAM = 8,        // one datagram of a UDP connection
    };
    std::int32_t connId = 0;
    std::int32_t evtType = 0;
    std::uint64_t retVal = 0;
};

// States of EV_CONN_STATE, reported while a connection passes a hop.
enum ConnState : std::int32_t {
    STATE_TRANSPORT_UP = 1,  // TCP up to the first hop; a proxy or TLS step follows
    STATE_PROXY_UP = 2,      // the proxy tunnel to the server is open
    STATE_TLS_UP = 3,        // the TLS handshake succeeded
};

struct CNetEventConnState : CNetEvent {
    std::int32_t state = 0;
    std::uint32_t timestamp = 0;  // millisecond tick (win::tickCount)
};

struct NERRIT_API Packet {
    Packet();
    std::uint32_t time = 0;  // receive tick (win::tickCount)
    std::uint32_t capacity = 0;
    std::uint32_t length = 0;
    char* data = nullptr;
    std::int32_t kind = 3;
};

class NERRIT_API IEventHandler {
public:
    virtual ~IEventHandler();
    // The packet (data events only) stays valid until PacketRelease.
    virtual int OnEvent(CNetEvent* event, Packet* packet) = 0;
};

// Largest TCP frame handed up; a longer length field is an error event.
constexpr std::uint32_t kMaxFrameLength = 4u * 1024 * 1024;
// Smallest frame: the packet header.
constexpr std::uint32_t kMinFrameLength = 10;
// Invalid connection id.
constexpr std::uint32_t kInvalidConnId = 0xFFFFFFFFu;

// A new connection from the attributes; 0xFFFFFFFF for unusable attributes.
NERRIT_API std::uint32_t ConnCreate(const ConnAttr* attr);
// Starts connecting; address 0 and port 0 mean the attributes' remote end.
// 0 when started; -1 for an unknown id or a local address that cannot be bound.
NERRIT_API int ConnConnect(std::uint32_t connId, std::uint32_t addr, std::uint16_t port);
// Sends the packet's bytes, or queues a copy behind earlier ones; -1 for an
// unknown or closed id.
NERRIT_API int ConnSend(std::uint32_t connId, const Packet* packet);
// UDP only: sends the datagram to `to` instead of the connected peer.
NERRIT_API int ConnSend(std::uint32_t connId, const Packet* packet, const sockaddr_in& to);
// Closes; see the thread rules above. -1 for an unknown id.
NERRIT_API int ConnClose(std::uint32_t connId);
NERRIT_API int ConnSetNodelay(std::uint32_t connId, bool on);
// The connection's own address (getsockname); -1 when it has no socket yet.
NERRIT_API int ConnGetLocalAddr(std::uint32_t connId, std::uint32_t* ip, std::uint16_t* port);

NERRIT_API Packet* PacketAlloc(const char* data, std::uint32_t length);
NERRIT_API void PacketRelease(Packet* packet);

}  // namespace Nerrit

extern "C" {
// Starts the network threads (also started on first use). Returns 0.
NERRIT_API int NerritStart();
// Closes every connection without further events and joins the threads.
NERRIT_API int NerritStop();
}
