/*
 * Implements ProtoLink as a thin forwarder to the ProtoUnixLinkImp that the constructor allocates
 * and the destructor deletes. Host names resolve through ProtoHelper::GetHostIp, and one resulting
 * IPv4 address is connected. connect and reconnect return the implementation's result without
 * touching ProtoLinkMgr. close removes the link's id from that registry before closing.
 * Keep-alive, last error and local port are answered here with fixed results.
 */
#include "protocol/link/proto_link.h"

#include <algorithm>
#include <cstdlib>

#include "protocol/common/proto_helper.h"
#include "protocol/link/proto_link_mgr.h"
#include "protocol/link/proto_unix_link.h"

IProtoLinkHandler::~IProtoLinkHandler() = default;
IProtoLink::~IProtoLink() = default;
protocol::IProxy::~IProxy() = default;

ProtoLink::ProtoLink(LinkType type, int encFlag, IProtoLinkHandler* handler)
    : imp_(new ProtoUnixLinkImp(type, encFlag, handler)) {}

ProtoLink::~ProtoLink() {
    delete imp_;
}

bool ProtoLink::connect(std::string host, const std::vector<std::uint16_t>& ports) {
    std::string first;
    std::vector<std::uint32_t> ips;
    // Fails when the lookup fails or returns no addresses. The helper also fills the first string,
    // but only the numeric list is used.
    if (!ProtoHelper::GetHostIp(host.c_str(), first, ips) || ips.empty()) return false;
    // glibc's rand() is 31 bits; one bit decides the order of the two.
    if (ips.size() == 2 && (std::rand() & 1)) std::swap(ips[0], ips[1]);
    // Only ips[0] is tried; if it fails, the other address is not attempted.
    return connect(ips[0], ports);
}

bool ProtoLink::connect(std::uint32_t ip, const std::vector<std::uint16_t>& ports) {
    return connect(ip, ports, 0);
}

bool ProtoLink::connect(std::uint32_t ip, const std::vector<std::uint16_t>& ports,
                        std::uint16_t localPort) {
    // localPort is passed through; the two-argument overload sends 0.
    return imp_->connect(ip, ports, localPort);
}

bool ProtoLink::reconnect() {
    return imp_->reconnect();
}

void ProtoLink::send(const char* data, std::uint32_t len) {
    imp_->sendBytes(data, len);
}

void ProtoLink::close(std::string reason) {
    const std::uint32_t id = imp_->getConnId();
    // 0xFFFFFFFF is skipped. Any other id is removed even if it was never added, and the set
    // ignores that case.
    if (id != 0xFFFFFFFFu) ProtoLinkMgr::getInstance()->remove(id);
    // The suffix shows that the close reason passed through this layer.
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
    return imp_->getStatus() == LINK_CONNECTED;
}
bool ProtoLink::isConnecting() {
    return imp_->getStatus() == LINK_CONNECTING;
}
bool ProtoLink::isReady() {
    // Matches LINK_READY exactly, so a ready link reports false from isConnected.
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
    // Both setters are shorthand for setLinkOpt with a fixed option.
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
