/*
 * Implements ProtoLink by forwarding nearly every call to the ProtoUnixLinkImp that the
 * constructor allocates and the destructor deletes. A host name resolves through getaddrinfo to at
 * most two distinct IPv4 addresses, and one of them is picked at random and connected. A connect
 * or reconnect that succeeds registers the current connection id with the ProtoLinkMgr singleton.
 * close removes that id before closing the implementation. Keep-alive, last error and local port
 * are answered here without asking the implementation.
 */
#include "protocol/link/ProtoLink.h"

#include <arpa/inet.h>
#include <netdb.h>

#include <algorithm>
#include <cstdlib>

#include "protocol/link/ProtoLinkMgr.h"
#include "protocol/link/ProtoUnixLinkImp.h"

IProtoLinkHandler::~IProtoLinkHandler() = default;
IProtoLink::~IProtoLink() = default;
protocol::IProxy::~IProxy() = default;

namespace {
// Up to two IPv4 addresses of a host name, in wire byte order.
std::vector<std::uint32_t> hostIps(const std::string& host) {
    std::vector<std::uint32_t> out;
    addrinfo hints{};
    // IPv4 only, which makes the sockaddr_in cast below valid; SOCK_STREAM stops getaddrinfo from
    // listing each address once per socket type.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    // On failure res is not allocated, so the early return frees nothing and yields an empty list.
    if (getaddrinfo(host.c_str(), nullptr, &hints, &res) != 0) return out;
    for (addrinfo* r = res; r && out.size() < 2; r = r->ai_next) {
        const std::uint32_t ip = reinterpret_cast<sockaddr_in*>(r->ai_addr)->sin_addr.s_addr;
        // Duplicates are dropped before the count is checked, so records A, A, B give {A, B}.
        if (std::find(out.begin(), out.end(), ip) == out.end()) out.push_back(ip);
    }
    freeaddrinfo(res);
    return out;
}
}  // namespace

ProtoLink::ProtoLink(LinkType type, int encFlag, IProtoLinkHandler* handler)
    : imp_(new ProtoUnixLinkImp(type, encFlag, handler)) {}

ProtoLink::~ProtoLink() {
    delete imp_;
}

void ProtoLink::registerId() {
    const std::uint32_t id = imp_->getConnId();
    // An id of 0xFFFFFFFF is not registered; close skips it the same way.
    if (id != 0xFFFFFFFFu) ProtoLinkMgr::getInstance()->add(id);
}

bool ProtoLink::connect(std::string host, const std::vector<std::uint16_t>& ports) {
    std::vector<std::uint32_t> ips = hostIps(host);
    if (ips.empty()) return false;
    // With exactly two addresses, one random bit decides which one is tried. Only ips[0] is
    // connected, with no fallback to the other.
    if (ips.size() == 2 && (std::rand() & 1)) std::swap(ips[0], ips[1]);
    return connect(ips[0], ports);
}

bool ProtoLink::connect(std::uint32_t ip, const std::vector<std::uint16_t>& ports) {
    return connect(ip, ports, 0);
}

bool ProtoLink::connect(std::uint32_t ip, const std::vector<std::uint16_t>& ports,
                        std::uint16_t localPort) {
    if (!imp_->connect(ip, ports, localPort)) return false;
    // Registration follows only a connect that the implementation reports as successful.
    registerId();
    return true;
}

bool ProtoLink::reconnect() {
    if (!imp_->reconnect()) return false;
    // The registry is a std::set, so registering an unchanged id again after a reconnect leaves it
    // as it was.
    registerId();
    return true;
}

void ProtoLink::send(const char* data, std::uint32_t len) {
    imp_->sendBytes(data, len);
}

void ProtoLink::close(std::string reason) {
    const std::uint32_t id = imp_->getConnId();
    // The id is removed before the implementation closes, and the reason gains a suffix that marks
    // this layer.
    if (id != 0xFFFFFFFFu) ProtoLinkMgr::getInstance()->remove(id);
    imp_->close(reason + "==>ProtoLink close");
}

void ProtoLink::setStatus(LinkStatus status) {
    imp_->setStatus(status);
}
IProtoLink::LinkStatus ProtoLink::getStatus() {
    return imp_->getStatus();
}
// The interval argument is ignored and nothing is started.
void ProtoLink::startKeepAlive(std::uint32_t) {}
std::uint32_t ProtoLink::getLastError() {
    return 0;
}
std::uint32_t ProtoLink::getPeerIp() {
    return imp_->getPeerIp();
}
std::uint32_t ProtoLink::getLocalIp() {
    return imp_->getLocalIp();
}
std::uint16_t ProtoLink::getPeerPort() {
    return imp_->getPeerPort();
}
std::uint16_t ProtoLink::getLocalPort() {
    // Always 0, whatever localPort was given to connect.
    return 0;
}
std::uint32_t ProtoLink::getConnId() {
    return imp_->getConnId();
}
void ProtoLink::addRtt(int ms) {
    imp_->addRtt(ms);
}
std::uint32_t ProtoLink::getAvgRtt() {
    return imp_->getAvgRtt();
}
std::uint32_t ProtoLink::getLastRtt() {
    return imp_->getLastRtt();
}
bool ProtoLink::isConnected() {
    // Each status test checks for one exact value, so a link in LINK_READY does not count as
    // connected.
    return imp_->getStatus() == LINK_CONNECTED;
}
bool ProtoLink::isConnecting() {
    return imp_->getStatus() == LINK_CONNECTING;
}
bool ProtoLink::isReady() {
    return imp_->getStatus() == LINK_READY;
}
bool ProtoLink::isTcpLink() {
    return imp_->isTcp();
}
bool ProtoLink::isSameLink(std::uint32_t id) {
    return id == imp_->getConnId();
}
std::uint32_t ProtoLink::getLastRecvTime() {
    return imp_->getLastRecvTime();
}
std::uint64_t ProtoLink::getRecvBytes() {
    return imp_->getRecvBytes();
}
IProtoLinkHandler* ProtoLink::getLinkHandler() {
    return imp_->getHandler();
}

void ProtoLink::setProxy(protocol::IProxy* proxy) {
    imp_->setProxy(proxy);
}
void ProtoLink::setCompress(bool on) {
    setLinkOpt(LINK_OPT_COMPRESS, on);
}
void ProtoLink::setTcpNodelay(bool on) {
    setLinkOpt(LINK_OPT_TCP_NODELAY, on);
}
void ProtoLink::setLinkOpt(LinkOpt opt, bool on) {
    imp_->setLinkOpt(opt, on);
}
void ProtoLink::setEncPayload(std::string& key) {
    imp_->setEncPayload(key);
}

ProtoTcpLink::ProtoTcpLink(int encFlag, IProtoLinkHandler* handler)
    : ProtoLink(LINK_TCP, encFlag, handler) {}

ProtoUdpLink::ProtoUdpLink(int encFlag, IProtoLinkHandler* handler)
    : ProtoLink(LINK_UDP, encFlag, handler) {}
