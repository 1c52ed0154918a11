/*
 * Drives one network module connection at a time for a link. connect builds the attributes from
 * options set beforehand, creates and starts the connection, and lists its id in openIds and in
 * ProtoLinkMgr. OnEvent runs on network threads and turns module events into handler calls; when
 * the current connection fails to connect, it moves on to the next untried port through reconnect.
 * connectLock guards ports, attr, openIds and dying, while fields the owner reads concurrently are
 * atomics. The destructor blocks new connects and closes every listed id before freeing the
 * attributes.
 */
#include "protocol/link/proto_unix_link.h"

#include <arpa/inet.h>
#include <netdb.h>

#include <cstring>

#include "base/log/zellog.h"
#include "platform/win/clock.h"
#include "platform/win/strings.h"
#include "protocol/common/proto_helper.h"
#include "protocol/common/proto_log.h"
#include "protocol/link/proto_link_mgr.h"

namespace {

std::uint32_t now() {
    return win::tickCount();
}

// Dotted text to the wire u32, resolving a host name when it is not one.
std::uint32_t addressOf(const std::string& host) {
    // IPToUint32 answers 0xFFFFFFFF for text that is not a dotted address, so only then is the
    // name resolved, IPv4 only, taking the first result's address as the socket address stores it.
    const std::uint32_t dotted = ProtoHelper::IPToUint32(host);
    if (dotted != 0xFFFFFFFFu) return dotted;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* res = nullptr;
    std::uint32_t ip = 0xFFFFFFFFu;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &res) == 0 && res)
        ip = reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr.s_addr;
    // On a failed lookup ip keeps 0xFFFFFFFF, the same value the caller gets for unreadable text;
    // res is freed whenever the lookup returned one.
    if (res) freeaddrinfo(res);
    return ip;
}

// Copies src into a fixed field of cap bytes and NUL-terminates it: with cap 8 and a 10-byte src,
// 7 bytes are kept, dst[7] is '\0' and the cut is logged.
void copyCut(char* dst, std::size_t cap, const std::string& src, const char* what) {
    if (src.size() >= cap)
        PLOG(std::string("ProtoUnixLinkImp::connect, proxy ") + what + " too long, cut to",
             cap - 1);
    const std::size_t n = std::min(src.size(), cap - 1);
    std::memcpy(dst, src.data(), n);
    dst[n] = '\0';
}

}  // namespace

ProtoUnixLinkImp::ProtoUnixLinkImp(IProtoLink::LinkType type, int flag, IProtoLinkHandler* h)
    : handler(h), encFlag(flag), linkType(type) {}

// Order matters here: running events must stop reaching the owner, no new connection may start,
// and every connection that may still deliver events here must be closed before the attributes and
// key go.
ProtoUnixLinkImp::~ProtoUnixLinkImp() {
    // Events read handler once per call, so those that read it after this line call nothing.
    handler = nullptr;
    {
        // No connect from a network thread may start from here on.
        std::lock_guard<std::recursive_mutex> g(connectLock);
        dying = true;
    }
    close("DeConstruct ProtoUnixLinkImp");
    // Earlier connections of this link still send their events here (one may
    // be walking to the next port right now): close them all, which waits
    // for their running events, before the object goes.
    std::set<std::uint32_t> ids;
    {
        std::lock_guard<std::recursive_mutex> g(connectLock);
        // Taken out under the lock but closed outside it, since closing waits for running events
        // and a connect-failed event itself takes connectLock on its network thread.
        ids.swap(openIds);
    }
    for (std::uint32_t id : ids) Nerrit::ConnClose(id);
    std::lock_guard<std::recursive_mutex> g(connectLock);
    freeAttr();
    // The key copy is wiped before the string releases its memory.
    std::fill(encPayload.begin(), encPayload.end(), '\0');
}

// Each extension was allocated as its concrete type and stored as a base pointer, so it is deleted
// through its kind; a proxy's password is zeroed first. Slots end null and attr is nulled, so a
// second call returns at once.
void ProtoUnixLinkImp::freeAttr() {
    if (!attr) return;
    for (Nerrit::ConnAttrExt*& ext : attr->ext) {
        if (!ext) continue;
        switch (ext->kind) {
            case Nerrit::ATTR_KIND5:
                delete reinterpret_cast<Nerrit::ConnAttrKind5*>(ext);
                break;
            case Nerrit::ATTR_ENCRYPT:
                delete reinterpret_cast<Nerrit::ConnAttrEncrypt*>(ext);
                break;
            case Nerrit::ATTR_COMPRESS:
                delete reinterpret_cast<Nerrit::ConnAttrCompress*>(ext);
                break;
            case Nerrit::ATTR_PROXY: {
                auto* p = reinterpret_cast<Nerrit::ConnAttrProxy*>(ext);
                std::memset(p->password, 0, sizeof p->password);
                delete p;
                break;
            }
        }
        ext = nullptr;
    }
    delete attr;
    attr = nullptr;
}

// Rebuilds the attributes for each connect from the current options: Kind5 unless noKind5, then,
// for TCP only, encryption when encFlag is set, compression and a proxy. Extensions past
// MAX_EXTENSIONS are not added.
void ProtoUnixLinkImp::fillAttr(std::uint16_t localPort) {
    freeAttr();
    attr = new Nerrit::ConnAttr();
    attr->type = isTcp() ? Nerrit::CONN_TCP : Nerrit::CONN_UDP;
    attr->remoteAddr = peerIp;
    attr->remotePort = peerPort;
    attr->handler = this;
    if (localPort) attr->localPort = localPort;
    int slot = 0;
    auto add = [&](Nerrit::ConnAttrExt* e) {
        if (slot < Nerrit::ConnAttr::MAX_EXTENSIONS) attr->ext[slot++] = e;
    };
    if (!noKind5) add(reinterpret_cast<Nerrit::ConnAttrExt*>(new Nerrit::ConnAttrKind5));
    if (!isTcp()) return;
    if (encFlag) {
        auto* e = new Nerrit::ConnAttrEncrypt;
        e->mode = static_cast<std::int32_t>(encMode);
        e->flag = encFlag;
        e->payload = encPayload;
        add(reinterpret_cast<Nerrit::ConnAttrExt*>(e));
    }
    if (compress) add(reinterpret_cast<Nerrit::ConnAttrExt*>(new Nerrit::ConnAttrCompress));
    if (proxy) {
        protocol::ProxyInfo info;
        proxy->getProxyInfo(info);
        // NO_PROXY adds nothing; any type other than SOCKS_PROXY is set up as an HTTP CONNECT
        // proxy.
        if (info.type != protocol::NO_PROXY) {
            auto* p = new Nerrit::ConnAttrProxy;
            p->form = info.type == protocol::SOCKS_PROXY
                          ? Nerrit::ConnAttrProxy::PROXY_SOCKS5
                          : Nerrit::ConnAttrProxy::PROXY_HTTP_CONNECT;
            p->addr = addressOf(win::utf16ToUtf8(info.host));
            p->port = info.port;
            copyCut(p->user, sizeof p->user, win::utf16ToUtf8(info.user), "user name");
            std::string pw = win::utf16ToUtf8(info.password);
            copyCut(p->password, sizeof p->password, pw, "password");
            // The temporary UTF-8 copy of the password is wiped once copied into the extension.
            std::fill(pw.begin(), pw.end(), '\0');
            add(reinterpret_cast<Nerrit::ConnAttrExt*>(p));
        }
    }
}

// Runs under connectLock and refuses once the destructor has begun or when no port is given. Ports
// are tried from the back: given {80, 443, 8080}, this call tries 8080 and leaves {80, 443}, so
// reconnect next tries 443. It returns false only for those refusals and for a UDP link bound to a
// local port whose connect call fails; other failures arrive later as events.
bool ProtoUnixLinkImp::connect(std::uint32_t ip, const std::vector<std::uint16_t>& given,
                               std::uint16_t localPort) {
    std::lock_guard<std::recursive_mutex> g(connectLock);
    if (dying) return false;
    if (given.empty()) {
        PLOG("ProtoUnixLinkImp::connect, ports empty!!!");
        return false;
    }
    peerIp = ip;
    ports = given;
    peerPort = ports.back();
    ports.pop_back();
    fillAttr(localPort);
    // Reset so receive time counts from this attempt, not from an older connection.
    lastRecvTime = now();
    status = IProtoLink::LINK_CONNECTING;
    const std::uint32_t id = Nerrit::ConnCreate(attr);
    connId = id;
    if (id != Nerrit::kInvalidConnId) {
        openIds.insert(id);
        // Registered here, not by the facade, so that the port walk of a
        // failed connect registers the connection it starts as well.
        ProtoLinkMgr::getInstance()->add(id);
    }
    // Start of the RTT sample that EV_CONNECTED takes.
    connectStart = now();
    const int rc = Nerrit::ConnConnect(id, 0, 0);
    if (linkType == IProtoLink::LINK_UDP && localPort != 0 && rc != 0) {
        ProtoLinkMgr::getInstance()->remove(id);
        return false;
    }
    return true;
}

// Continues the port walk: copies the ports still untried under the lock and connects to the next
// one without a local port; with none left connect logs and returns false, which ends the walk.
bool ProtoUnixLinkImp::reconnect() {
    std::vector<std::uint16_t> rest;
    {
        std::lock_guard<std::recursive_mutex> g(connectLock);
        rest = ports;
    }
    return connect(peerIp, rest, 0);
}

namespace {

// ConnSend copies what it keeps, so the caller's bytes need no packet of their own.
Nerrit::Packet borrowed(const char* data, std::uint32_t len) {
    Nerrit::Packet p;
    p.capacity = len;
    p.length = len;
    p.data = const_cast<char*>(data);
    return p;
}

}  // namespace

// Sends on the connection current at the time of the call; after a port walk that is the newest
// one.
void ProtoUnixLinkImp::sendBytes(const char* data, std::uint32_t len) {
    const Nerrit::Packet p = borrowed(data, len);
    Nerrit::ConnSend(connId, &p);
}

void ProtoUnixLinkImp::sendBytesTo(const char* data, std::uint32_t len, std::uint32_t ip,
                                   std::uint32_t port) {
    // ip is taken already in network byte order, as addressOf and the wire u32 hold it; port is in
    // host order, cut to 16 bits and swapped by htons.
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    to.sin_addr.s_addr = ip;
    const Nerrit::Packet p = borrowed(data, len);
    Nerrit::ConnSend(connId, &p, to);
}

// Marks the link closed and drops the current id from openIds, then closes it outside the lock, as
// the destructor does. connId is left as it was, so getConnId still answers the closed id.
void ProtoUnixLinkImp::close(const std::string& reason) {
    const std::uint32_t id = connId;
    ZELLOG("ProtocolSession", 1) << "[ssss]" << reason << "==>ProtoUnixLinkImp(0t,1u)["
                                 << static_cast<int>(linkType)
                                 << "] close=>Nerrit::ConnClose:" << id;
    status = IProtoLink::LINK_CLOSED;
    {
        std::lock_guard<std::recursive_mutex> g(connectLock);
        openIds.erase(id);
    }
    Nerrit::ConnClose(id);
}

// Compression, Kind5 and the encryption mode are read by fillAttr, so they take effect at the next
// connect; no-delay is applied to the current connection at once.
void ProtoUnixLinkImp::setLinkOpt(IProtoLink::LinkOpt opt, bool on) {
    switch (opt) {
        case IProtoLink::LINK_OPT_COMPRESS:
            compress = on;
            break;
        case IProtoLink::LINK_OPT_TCP_NODELAY:
            Nerrit::ConnSetNodelay(connId, on);
            break;
        case IProtoLink::LINK_OPT_NO_KIND5:
            noKind5 = on;
            break;
        case IProtoLink::LINK_OPT_ENC_MODE:
            encMode = on ? 0x3204 : 0x1104;
            break;
        default:
            PLOG("ProtoUnixLinkImp::setLinkOpt, no support opt yet!");
    }
}

void ProtoUnixLinkImp::setEncPayload(const std::string& key) {
    encPayload = key;
}

std::uint32_t ProtoUnixLinkImp::getLocalIp() const {
    std::uint32_t ip = 0;
    return Nerrit::ConnGetLocalAddr(connId, &ip, nullptr) == 0 ? ip : 0;
}

// Each sample adds to the running sum and count that getAvgRtt divides: samples 30 and 50 give sum
// 80, count 2, average 40.
void ProtoUnixLinkImp::addRtt(int ms) {
    rttSum += static_cast<std::uint64_t>(static_cast<std::int64_t>(ms));
    lastRtt = static_cast<std::uint32_t>(ms);
    ++rttCount;
}

std::uint32_t ProtoUnixLinkImp::getAvgRtt() const {
    const std::uint32_t n = rttCount;
    if (n == 0) return 0;
    return static_cast<std::uint32_t>(rttSum.load()) / n;
}

int ProtoUnixLinkImp::OnEvent(Nerrit::CNetEvent* ev, Nerrit::Packet* packet) {
    switch (ev->evtType) {
        case Nerrit::CNetEvent::EV_CONNECTED: {
            status = IProtoLink::LINK_CONNECTED;
            const std::uint32_t t = now();
            connectedAt = t;
            // The connect time is the RTT sample: started at tick 1000 and connected at 1045 gives
            // 45.
            addRtt(static_cast<int>(t - connectStart));
            if (IProtoLinkHandler* h = handler) h->onConnected();
            break;
        }
        case Nerrit::CNetEvent::EV_DATA:
        case Nerrit::CNetEvent::EV_DATAGRAM:
            if (packet) {
                lastRecvTime = packet->time;
                recvBytes += packet->length;
                // The handler sees the bytes only during its call, since the packet is released
                // right after.
                if (IProtoLinkHandler* h = handler)
                    h->onData(packet->data, static_cast<int>(packet->length));
                Nerrit::PacketRelease(packet);
            }
            break;
        case Nerrit::CNetEvent::EV_ERROR:
            ZELLOG("ProtocolSession", 1)
                << " OnEvent ConnId " << static_cast<unsigned>(ev->connId) << " EvtType "
                << ev->evtType << " retval:" << static_cast<unsigned long long>(ev->retVal);
            status = IProtoLink::LINK_ERROR;
            close("Nerrit::CNetEvent::EV_ERROR");
            if (IProtoLinkHandler* h = handler) h->onError("ProtoUnixLinkImp::onError");
            break;
        case Nerrit::CNetEvent::EV_CONNECT_FAILED: {
            // The failed connection stays listed until this event is over, so
            // that a destructor running meanwhile waits for it.
            const auto failed = static_cast<std::uint32_t>(ev->connId);
            // Only a failure of the current connection walks on; one from an earlier port attempt
            // is just closed below, and reconnect is not called for it.
            const bool walked = failed == connId && reconnect();
            // A connection replaced by the next port's is over for the owner;
            // the last one stays registered until the owner closes the link,
            // so that the error below still reaches it.
            if (walked) ProtoLinkMgr::getInstance()->remove(failed);
            if (failed == connId && !walked) {
                bool empty;
                {
                    std::lock_guard<std::recursive_mutex> g(connectLock);
                    // The owner is told only while the link is not being destroyed.
                    empty = !dying;
                }
                // Every port tried: the owner must hear of it, or it waits forever.
                if (empty) {
                    status = IProtoLink::LINK_CLOSED;
                    if (IProtoLinkHandler* h = handler) h->onError("ProtoUnixLinkImp::onError");
                }
            }
            {
                std::lock_guard<std::recursive_mutex> g(connectLock);
                openIds.erase(failed);
            }
            Nerrit::ConnClose(failed);
            break;
        }
        case Nerrit::CNetEvent::EV_CONN_STATE: {
            auto* cs = static_cast<Nerrit::CNetEventConnState*>(ev);
            PLOG("ProtoUnixLinkImp::onNetConnState, conn_id/state/timestamp:",
                 static_cast<unsigned>(cs->connId), cs->state, cs->timestamp);
            ProtoLinkState st;
            st.connId = static_cast<std::uint32_t>(cs->connId);
            st.state = static_cast<std::uint32_t>(cs->state);
            st.timestamp = cs->timestamp;
            if (IProtoLinkHandler* h = handler) h->onConnState(&st);
            break;
        }
        default:
            break;
    }
    return 0;
}
