/*
 * Keeps one service type's connection alive and replaces it when it fails. For the service proxy,
 * a single TCP link connects to an address picked by weight among the remaining candidates, and a
 * failed address loses its weight. For other types, open starts one TCP try per address, one per
 * connect-timer step, and the first to connect becomes m_link while the rest are closed. Links
 * that are closed but still referenced go to m_deadLinks and are deleted only on the next
 * checkAlive or in the destructor. Failures run through reOpen, which closes everything and opens
 * again, and an exhausted address list makes the manager refetch.
 */
#include "service/link/svc_link.h"

#include <algorithm>

#include "base/log/zellog.h"
#include "platform/win/heap.h"
#include "protocol/common/proto_helper.h"
#include "protocol/srvaddr/proto_srv_config.h"
#include "protocol/task/proto_task.h"
#include "service/bus/svc_dbus_handler.h"
#include "service/core/svc_core.h"
#include "service/core/svc_log.h"
#include "service/core/svc_random.h"
#include "service/link/link_records.h"
#include "service/link/svc_link_mgr.h"
#include "service/link/svc_tcp_link.h"
#include "service/link/svc_udp_link.h"
#include "service/login/svc_ap_login.h"
#include "service/report/svc_report.h"
#include "service/schema/base.pb.h"
#include "service/schema/protobuf_carriage.h"
#include "service/schema/trace_id.h"
#include "service/user/svc_my_info.h"

namespace {

// URI of the access-point ping; its decimal text is also the trace's parentId.
constexpr std::uint32_t kPingUri = (5018u << 8) | 6;
// Statistics: the running average of the heartbeat's echo time.
constexpr std::uint32_t kStatGeneral = 50002;
constexpr std::uint32_t kStatPingRtt = 4;

std::uint32_t now() {
    return ProtoTime::currentSystemTime();
}

std::string ipText(std::uint32_t ip) {
    return ProtoHelper::IPToString(ip);
}

// True when the configuration forces an address for the tag, with ip and port filled in; open and
// connect then use it instead of the address list.
bool forcedAddr(const char* tag, unsigned int& ip, unsigned short& port) {
    return ProtoSrvConfig::configAddr(tag, ip, port);
}

}  // namespace

// Neither timer runs until open starts them: the connect timer steps through the tries and the
// time-out timer collects stale ones.
SvcLink::SvcLink(SvcLinkMgr* mgr, std::uint16_t svcType)
    : m_mgr(mgr),
      m_svcType(svcType),
      m_connectTimer(this, &SvcLink::concurrentlyConnect),
      m_timeoutTimer(this, &SvcLink::connectTimeoutHandler) {}

// close deletes the pending tries; the current link, the UDP link and retired links are deleted
// here.
SvcLink::~SvcLink() {
    close();
    delete m_link;
    delete m_udpLink;
    for (SvcTcpLink* l : m_deadLinks) delete l;
}

// The service proxy gets its single TCP link here, once. Other types only keep the parameter,
// because their links are made per try in startTry or for a forced address in open.
void SvcLink::init(int linkParam) {
    if (m_svcType == kLinkServiceProxy) {
        if (!m_link) {
            m_link = new SvcTcpLink(linkParam, m_mgr, m_svcType);
            m_link->setProxy(m_mgr->proxy());
        }
        return;
    }
    m_linkParam = linkParam;
}

// Servers and weights are replaced, but candidate indices are added to those already held. The
// link opens only when asked and no link is connected.
void SvcLink::fetchProxyAddr(const std::vector<ServerAddr>& servers,
                             const std::vector<std::uint32_t>& weights,
                             const std::set<std::uint32_t>& candidates, bool open) {
    svcLog("SvcLink::fetchProxyAddr, type=", m_svcType);
    m_serverInfo = servers;
    m_weights = weights;
    m_candidates.insert(candidates.begin(), candidates.end());
    m_openOnFetch = open;
    if (open && !(m_link && m_link->isConnected())) reOpen("onFetchProxyAddr");
}

// For types that connect concurrently; weights and candidates are left as they were.
void SvcLink::fetchProxyAddr(const std::vector<ServerAddr>& servers, bool open) {
    svcLog("SvcLink::fetchProxyAddr, type=", m_svcType);
    m_serverInfo = servers;
    m_openOnFetch = open;
    if (open && !(m_link && m_link->isConnected())) reOpen("onFetchProxyAddr");
}

// Sets the starting index: one weighted pick for the service proxy, otherwise 0, from which
// concurrentlyConnect walks the whole list.
void SvcLink::open() {
    if (m_svcType == kLinkServiceProxy)
        pickWeighted();
    else
        m_currIdx = m_serverInfo.empty() ? kNone : 0;
    if (m_currIdx == kNone) {
        svcLog("SvcLink::open, current ips are exhaust! try to refetch...");
        m_mgr->reFetchProxyAddr(m_svcType);
        return;
    }
    if (m_svcType == kLinkServiceProxy) {
        if (!connect()) {
            // The address cannot even be tried: it leaves the choice, so
            // this chain ends when no candidate is left.
            close();
            dropCandidate();
            reOpen("SvcLink::open LINK_SVC");
        }
        return;
    }
    unsigned int ip = 0;
    unsigned short port = 0;
    // A forced access-point address connects the single link directly, without tries or timers;
    // checkAlive reopens it while it is down.
    if (m_svcType == kLinkAccessPoint && forcedAddr("UNIACC", ip, port)) {
        svcLog("[config] login AP according to config file, ip = ", ipText(ip));
        svcLog("[config] port = ", port);
        if (!m_link) {
            m_link = new SvcTcpLink(m_linkParam, m_mgr, m_svcType);
            m_link->setProxy(m_mgr->proxy());
        }
        m_link->connect(ip, std::vector<std::uint16_t>{port});
        return;
    }
    // The first try starts at once and each later one a step after the previous one. With three
    // addresses, tries start at 0, kStepMs and 2·kStepMs, and the next step stops the connect
    // timer.
    concurrentlyConnect();
    m_connectTimer.start(kStepMs);
    m_timeoutTimer.start(kConnectTimeoutMs);
}

// Picks index i with probability weight[i]/total. Example: with weights {2,0,3}, total is 5 and r
// falls in 0..4. r of 0 or 1 gives index 0, because cumulative 2 is above r. r of 2 to 4 gives
// index 2 at cumulative 5. A zero weight never raises cumulative, so that address is never picked.
void SvcLink::pickWeighted() {
    // Only addresses that exist can be chosen, whatever the weights say.
    const std::size_t n = std::min(m_weights.size(), m_serverInfo.size());
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < n; ++i) total += m_weights[i];
    // No candidate or no weight left: the list is used up.
    if (n == 0 || total == 0 || m_candidates.empty()) {
        m_currIdx = kNone;
        return;
    }
    const auto r = static_cast<std::uint64_t>(svcRand15() / 32768.0 * static_cast<double>(total));
    std::uint64_t cumulative = 0;
    m_currIdx = 0;
    for (std::size_t i = 0; i < n; ++i) {
        cumulative += m_weights[i];
        if (cumulative > r) {
            m_currIdx = static_cast<std::uint32_t>(i);
            return;
        }
    }
}

// Only a service proxy with a chosen index loses a candidate.
void SvcLink::dropCandidate() {
    if (m_currIdx == kNone || m_weights.empty() || m_candidates.empty() ||
        m_svcType != kLinkServiceProxy)
        return;
    m_candidates.erase(m_currIdx);
    // Its weight becomes 0 rather than going, so that the weights stay
    // matched to the addresses by index.
    if (m_currIdx < m_weights.size()) m_weights[m_currIdx] = 0;
}

// Closes the previous attempt first. Returns false when init has made no link or the index is past
// the list.
bool SvcLink::connect() {
    close();
    svcLog("SvcLink::connect, SvcType = ", m_svcType);
    if (!m_link || m_currIdx >= m_serverInfo.size()) return false;
    unsigned int ip = 0;
    unsigned short port = 0;
    if (forcedAddr("SERVICE", ip, port)) {
        svcLog("[config] login proxy according to config file, ip = ", ipText(ip));
        svcLog("[config] port = ", port);
        return m_link->connect(ip, std::vector<std::uint16_t>{port});
    }
    ServerAddr& s = m_serverInfo[m_currIdx];
    // Shuffled in place, so the stored address keeps the new port order for the next connect.
    svcShuffle(s.ports);
    svcLog("SvcLink::connect, ip = ", ipText(s.ip));
    for (std::uint16_t p : s.ports) svcLog("SvcLink::connect, port=", p);
    return m_link->connect(s.ip, std::vector<std::uint16_t>(s.ports));
}

// The map key is the try's start tick, which connectTimeoutHandler uses as its age.
void SvcLink::startTry(const ServerAddr& server) {
    auto* link = new SvcTcpLink(m_linkParam, m_mgr, m_svcType);
    link->setProxy(m_mgr->proxy());
    std::uint32_t start = now();
    // One try per start tick; two in one millisecond cannot come from the
    // 500 ms steps, but a try is never dropped for it.
    while (m_pTryLinkMap.count(start)) ++start;
    svcLog("SvcLink::connect, ip = ", ipText(server.ip));
    for (std::uint16_t p : server.ports) svcLog("SvcLink::connect, port=", p);
    link->connect(server.ip, server.ports);
    m_pTryLinkMap.emplace(start, link);
}

// Here m_currIdx is the next address to try, not the one that is connected.
void SvcLink::concurrentlyConnect() {
    if (m_currIdx < m_serverInfo.size()) {
        startTry(m_serverInfo[m_currIdx]);
        ++m_currIdx;
    } else {
        m_connectTimer.stop();  // every address has its try
    }
    svcLog("SvcLink::concurrentlyConnect: serverInfo size/link size", m_serverInfo.size(),
           m_pTryLinkMap.size());
}

// Age is an unsigned difference of ticks, so it stays right across a wrap. With a time-out of T, a
// try started at s is due once t − s ≥ T.
void SvcLink::connectTimeoutHandler() {
    const std::uint32_t t = now();
    svcLog("SvcLink::connectTimeoutHandler: serverInfo size/link size", m_serverInfo.size(),
           m_pTryLinkMap.size());
    bool restarted = false;
    for (auto it = m_pTryLinkMap.begin(); it != m_pTryLinkMap.end();) {
        SvcTcpLink* link = it->second;
        // Old at the time-out itself: the pass runs every 5000 ms, so a
        // punctual timer would otherwise pass over a try at its first chance.
        if (t - it->first < kConnectTimeoutMs) {
            ++it;
            continue;
        }
        link->close("connectTimeoutHandler ");
        if (link->reconnect()) {
            restarted = true;
            ++it;
            continue;
        }
        link->close("connectTimeoutHandler NOT RECONNECT");
        m_deadLinks.push_back(link);
        it = m_pTryLinkMap.erase(it);
    }
    // Only a try that restarted keeps the round going. Otherwise the timers stop and addresses are
    // refetched, even while younger tries are still in the map.
    if (restarted) return;
    stopTimers();
    svcLog("SvcLink::connectTimeoutHandler, current ips are exhaust! try to refetch...");
    m_mgr->reFetchProxyAddr(m_svcType);
}

// For types other than the service proxy, only the first connection counts. Without m_openOnFetch,
// the tries stay in the map and m_link is left as it is.
void SvcLink::onConnected(std::uint32_t connId) {
    if (m_svcType != kLinkServiceProxy) {
        if (m_connected) return;  // a losing try, or the same link again
        stopTimers();
        m_connected = true;
        svcLog("SvcLink::onConnected, connId/SvcType = ", connId, m_svcType);
        if (m_openOnFetch) {
            SvcTcpLink* winner = nullptr;
            for (auto& [start, link] : m_pTryLinkMap) {
                if (link->getConnId() == connId) {
                    winner = link;
                    continue;
                }
                link->close("SvcLink::onConnected ");
                m_deadLinks.push_back(link);
            }
            m_pTryLinkMap.clear();
            if (winner) {
                // The link of an earlier round is closed already; it must
                // not be lost when the winner takes its place.
                if (m_link) retire(m_link);
                m_link = winner;
            }
            // The winner's server entry is found by peer IP, and an access point also gets a UDP
            // link to the same peer and port.
            if (m_link) {
                const std::uint32_t peer = m_link->getPeerIp();
                const auto s = std::find_if(m_serverInfo.begin(), m_serverInfo.end(),
                                            [&](const ServerAddr& a) { return a.ip == peer; });
                if (s != m_serverInfo.end()) {
                    m_currServer = *s;
                    svcLog("SvcLink::onConnected, connected to groupId/IP/Port = ", s->groupId,
                           ipText(s->ip), s->ports.empty() ? 0 : s->ports.back());
                }
                if (m_svcType == kLinkAccessPoint)
                    m_mgr->createUdpLink(peer, m_link->getPeerPort());
            }
        }
    }
    // The pong time is reset so that checkAlive does not count the time spent connecting as
    // silence.
    m_lastPongTime = now();
    m_mgr->onLinkConnected(m_svcType, connId);
    m_breakCount = 0;
}

// m_breakCount counts errors since the last connect. At 3, the service proxy reports the failure
// and refetches its list, while an access point that is connected only resets the count.
void SvcLink::onError(std::uint32_t connId) {
    svcLog("SvcLink::onError, connId/SvcType = ", connId, m_svcType);
    ++m_breakCount;
    SvcCore* core = m_mgr->core();
    if (m_breakCount >= 3) {
        if (m_svcType == kLinkServiceProxy) {
            svcLog("SP link broken times over 3, refetch service proxy list from smanager");
            core->report()->reportLoginFailByLinkd(2);
            core->dbusHandler()->fetchProxyList();
            m_breakCount = 0;
        } else if (m_svcType == kLinkAccessPoint && m_connected) {
            svcLog("persister AP link broken times over 3");
            m_breakCount = 0;
        }
    }
    if (m_svcType != kLinkServiceProxy) {
        core->report()->stopProbe();
        // Errors of losing tries or older links stop the probe and nothing more.
        if (!m_link || m_link->getConnId() != connId) return;  // not the current connection
        m_mgr->onLinkError(m_svcType, connId);
        core->report()->tagLinkBroken(m_link->getLocalIp());
        m_link->close("SvcLink::onError closeTCP connid:" + std::to_string(connId));
        // Retired rather than deleted; checkAlive frees it later.
        m_deadLinks.push_back(m_link);
        m_link = nullptr;
        reOpen("onError_" + std::to_string(connId) + "_type_" + std::to_string(m_svcType));
        return;
    }
    if (!m_link) return;
    m_mgr->onLinkError(kLinkServiceProxy, connId);
    // The failed address leaves the choice, so the weighted pick in open skips it.
    dropCandidate();
    reOpen("onError_" + std::to_string(connId) + "tcplink");
}

// Other types drop the current link's address so that open does not return to it. After onError,
// m_link is already null, so nothing is erased.
void SvcLink::reOpen(const std::string& reason) {
    ZELLOG("ProtocolService", 1) << "[SvcLink]" << reason << " reOpen, type=" << m_svcType;
    if (m_svcType != kLinkApLoadBalancer) m_mgr->core()->report()->tagLoginStart();
    if (m_svcType != kLinkServiceProxy) eraseCurrIp();
    close();
    open();
}

// Matches on IP alone and removes only the first entry with that IP.
void SvcLink::eraseCurrIp() {
    if (!m_link || m_serverInfo.empty()) return;
    const std::uint32_t peer = m_link->getPeerIp();
    const auto s = std::find_if(m_serverInfo.begin(), m_serverInfo.end(),
                                [&](const ServerAddr& a) { return a.ip == peer; });
    if (s == m_serverInfo.end()) return;
    svcLog("SvcLink::eraseCurrIp: erase IP", ipText(s->ip));
    m_serverInfo.erase(s);
}

// Tries are deleted at once. m_link and m_udpLink are only closed and kept, so they can connect
// again. Clearing m_connected lets the next onConnected take effect.
void SvcLink::close() {
    if (m_link) m_link->close("SvcLink::close");
    if (m_udpLink) m_udpLink->close("SvcLink::close");
    for (auto& [start, link] : m_pTryLinkMap) {
        link->close("m_pTryLinkMap CLOSE TCP");
        delete link;
    }
    m_pTryLinkMap.clear();
    m_mgr->core()->report()->stopProbe();
    stopTimers();
    m_connected = false;
}

void SvcLink::stopTimers() {
    m_connectTimer.stop();
    m_timeoutTimer.stop();
}

void SvcLink::retire(SvcTcpLink* link) {
    link->close("SvcLink::retire");
    m_deadLinks.push_back(link);
}

// Runs periodically and frees retired links first. The load balancer has no heartbeat.
void SvcLink::checkAlive(std::uint32_t t) {
    for (SvcTcpLink* l : m_deadLinks) delete l;
    m_deadLinks.clear();
    if (m_svcType == kLinkApLoadBalancer) return;
    if (m_link && m_link->isConnected()) {
        sendPing(m_link->getConnId());
        // Example: with the last pong at 1000 and t at 1000 + kDeadAfterMs + 1, the link is
        // treated as broken through onError.
        if (t - m_lastPongTime > kDeadAfterMs) {
            svcLog("SvcLink::checkAlive, PL link ping 3 times timeout, link broken! heartbeat=",
                   kHeartbeatMs);
            onError(m_link->getConnId());
        }
        return;
    }
    unsigned int ip = 0;
    unsigned short port = 0;
    // Without a forced address the tries and their timers do the reconnecting.
    if (m_svcType == kLinkAccessPoint && !forcedAddr("UNIACC", ip, port)) return;
    svcLog("SvcLink::checkAlive, PL link NOT connected yet, reconnect it!");
    dropCandidate();
    reOpen("checkAlive_" + std::to_string(t));
}

// The service proxy only logs and sends nothing; only an access point is pinged.
void SvcLink::sendPing(std::uint32_t) {
    SvcCore* core = m_mgr->core();
    if (!core->ready || !m_link) return;
    if (m_svcType == kLinkServiceProxy) {
        svcLog("SvcLink::sendPing, ping Svc broadcast proxy, IP/Port", ipText(m_link->getPeerIp()),
               m_link->getPeerPort());
        return;
    }
    if (m_svcType != kLinkAccessPoint) return;
    svcLog("SvcLink::sendPing, ping Svc AP,IP/Port", ipText(m_link->getPeerIp()),
           m_link->getPeerPort());
    // Kept for pongReceived's round-trip time.
    m_lastPingTime = now();
    const SvcMyInfo* me = SvcMyInfo::getInstance();
    zel::protocol::PBCS_APPing ping;
    ping.set_m_strcontext(me->kxbName);
    SvcTraceInfo trace;
    trace.isTrace = true;
    trace.traceId = newTraceId();
    // The ping is its own root span, and its parentId is the ping URI as text.
    trace.spanId = trace.traceId;
    trace.parentId = std::to_string(kPingUri);
    trace.action = "SvcLink_sendPing";
    trace.flag = true;
    trace.uid = me->uid;
    send2(kPingUri, ping, &trace, false);
}

void SvcLink::onPong(const zel::protocol::PBCS_APPong&) {
    pongReceived();
}

void SvcLink::onPong(const protocol::service::PCS_APPong&) {
    pongReceived();
}

// Both pong forms end here. Example: a ping at 10000 and a pong at 10040 add 40 to the running
// average.
void SvcLink::pongReceived() {
    const std::uint32_t t = now();
    m_lastPongTime = t;
    const std::uint32_t rtt = t - m_lastPingTime;
    m_mgr->core()->report()->setAvgStat(kStatGeneral, kStatPingRtt, rtt);
    svcLog("SvcLink::onPong, recv AP ping res, IP/Port/rtt = ",
           ipText(m_link ? m_link->getPeerIp() : 0), m_link ? m_link->getPeerPort() : 0, rtt);
}

void SvcLink::onPingRes(const protocol::service::PServiceProxyPingRes& res) {
    const std::uint32_t t = now();
    m_lastPongTime = t;
    // Uses the echoed sendTime, so it does not depend on m_lastPingTime.
    const std::uint32_t rtt = t - res.sendTime;
    svcLog("SvcLink::onPingRes, recv service proxy ping res, ip/rtt = ", m_svcType, rtt);
    m_mgr->core()->report()->setAvgStat(kStatGeneral, kStatPingRtt, rtt);
}

void SvcLink::send(std::uint32_t uri, const sox::Marshallable& msg) {
    if (m_link) m_link->send(uri, msg);
}

void SvcLink::send(const char* packet, std::uint32_t len) {
    if (m_link) m_link->send(packet, len);
}

void SvcLink::sendUdp(std::uint32_t uri, const sox::Marshallable& msg) {
    if (m_udpLink) m_udpLink->send(uri, msg);
}

// Without a link, nothing is queued: the call logs, reports code 556 when asked, and returns.
void SvcLink::send2(std::uint32_t uri, const google::protobuf::Message& msg,
                    const SvcTraceInfo* trace, bool reportTrace) {
    static const SvcTraceInfo kNoTrace;
    const SvcTraceInfo& tr = trace ? *trace : kNoTrace;
    SvcReport* report = m_mgr->core()->report();
    if (!m_link) {
        ZELLOG("metrics", 1) << "error56 trace_id:" << tr.traceId << " Uri:" << uri;
        if (reportTrace)
            report->reportTrace(556, tr.traceId, tr.spanId, "", tr.parentId, tr.action, tr.uid,
                                "发送请求发生异常");
        return;
    }
    std::string bytes = ProtobufToString(uri, msg);
    report->postTraceRequest(tr.traceId, uri);
    if (reportTrace)
        report->reportTrace(200, tr.traceId, tr.spanId, "", tr.parentId, tr.action, tr.uid, "");
    m_link->send(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    // The access-point login carries credentials; no copy of them stays behind.
    if (uri == SvcApLogin::kReqUri) win::secureZero(bytes.data(), bytes.size());
}

// The first call creates the UDP link. Later calls retry the same address and then move to the
// next one in the list, sharing m_currIdx with the TCP side. Example: with two addresses at index
// 0, the call connects to index 1; at index 1, it returns false.
bool SvcLink::getUdpLink() {
    svcLog("SvcLink::getUdpLink,m_serverInfo vec size: ", m_serverInfo.size());
    m_connected = false;
    if (!m_udpLink) return initUdpLink();
    m_udpLink->close("SvcLink::getUdpLink CLOSE UDP");
    if (m_udpLink->reconnect()) return true;
    if (m_currIdx == kNone) return false;
    ++m_currIdx;
    if (m_currIdx >= m_serverInfo.size()) return false;
    const ServerAddr& s = m_serverInfo[m_currIdx];
    svcLog("SvcLink::getUdpLink, ip = ", ipText(s.ip));
    for (std::uint16_t p : s.ports) svcLog("SvcLink::getUdpLink, port=", p);
    return m_udpLink->connect(s.ip, s.ports);
}

// With no addresses the index becomes kNone, so getUdpLink stops there.
bool SvcLink::initUdpLink() {
    m_udpLink = new SvcUdpLink(m_mgr, m_svcType);
    m_udpLink->setProxy(m_mgr->proxy());
    if (m_serverInfo.empty()) {
        m_currIdx = kNone;
        svcLog("SvcLink::initUdpLink, but Get no IP info");
        return false;
    }
    m_currIdx = 0;
    const ServerAddr& s = m_serverInfo[0];
    svcLog("SvcLink::initUdpLink, ip = ", ipText(s.ip));
    for (std::uint16_t p : s.ports) svcLog("SvcLink::initUdpLink, port=", p);
    return m_udpLink->connect(s.ip, s.ports);
}

// Loopback text when there is no link.
std::string SvcLink::getLocalIpText() {
    return m_link ? ipText(m_link->getLocalIp()) : std::string("127.0.0.1");
}
