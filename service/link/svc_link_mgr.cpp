/*
 * Owns one SvcLink per service type and routes the stack's traffic to them. A proxy-address answer
 * picks the list for the local ISP, or else the default ISP, caps it, and keeps the other ISPs'
 * lists as spares. It then opens either the service-proxy link directly or access-point discovery.
 * When a link runs out of addresses, reFetchProxyAddr swaps in a spare list or asks the bus for
 * new ones; non-proxy types restart discovery through one queued task. Sends are counted per
 * service type and dropped past a limit until the count timer clears the counts, while the
 * heartbeat timer drives checkAlive on every link.
 */
#include "service/link/svc_link_mgr.h"

#include <algorithm>
#include <limits>

#include "protocol/common/proto_helper.h"
#include "protocol/stat/proto_stat_data.h"
#include "protocol/task/proto_task.h"
#include "service/bus/svc_dbus_handler.h"
#include "service/core/svc_core.h"
#include "service/core/svc_log.h"
#include "service/discovery/svc_ap_lbs.h"
#include "service/link/svc_tcp_link.h"
#include "service/report/svc_report.h"
#include "service/router/ap_router.h"
#include "service/udp/svc_send_udp_handler.h"
#include "service/user/svc_my_info.h"

namespace {

constexpr std::uint32_t kStatGeneral = 50002;
constexpr std::uint32_t kStatRefetch = 2;
constexpr std::uint32_t kStatDefaultIsp = 9;
constexpr std::uint32_t kProbeLinkKey = 22;
// Login statistics results of a list that ran out.
constexpr std::uint32_t kApLbsExhausted = 5;
constexpr std::uint32_t kApExhausted = 9;

// The replies the core may route through the access point.
bool routedReply(std::uint32_t uri) {
    return uri == ((312u << 8) | 88) || uri == ((1609u << 8) | 88) || uri == ((2505u << 8) | 88);
}

}  // namespace

// Restarts discovery once the link that ran out of addresses is off the
// stack: discovery closes and destroys that very link.
class SvcLinkMgr::RefetchTask : public IProtoTask {
public:
    explicit RefetchTask(SvcLinkMgr* mgr) : m_mgr(mgr) {}
    // Also when the runner drops it unrun (shutdown).
    ~RefetchTask() override {
        // The pointer is cleared only while it still names this task, so a task destroyed after a
        // newer restart was queued leaves the newer one registered.
        if (m_mgr->m_restartTask == this) m_mgr->m_restartTask = nullptr;
    }
    void run() override {
        // Cleared before reconnect, so a link that runs out of addresses again during or after
        // this discovery can queue a fresh restart.
        m_mgr->m_restartTask = nullptr;
        SvcApLbs::getInstance()->reconnect();
    }
    void setRepeat(bool) override {}
    bool isRepeat() override { return false; }

private:
    SvcLinkMgr* m_mgr;
};

SvcLinkMgr::SvcLinkMgr(SvcCore* core)
    : m_core(core),
      m_udpHandler(new SvcSendUdpHandler(this)),
      m_heartbeatTimer(this, &SvcLinkMgr::heartbeat, ""),
      m_countTimer(this, &SvcLinkMgr::clearSendCount, "") {
    // Both timers repeat once posted, but only openLink posts them, so neither ticks before the
    // first link exists.
    m_heartbeatTimer.setRepeat(true);
    m_countTimer.setRepeat(true);
}

SvcLinkMgr::~SvcLinkMgr() {
    if (IProtoTaskThread* runner = m_core->taskThread()) {
        // Taken off the runner before the links are deleted, so no heartbeat can reach a deleted
        // link.
        runner->remove(&m_heartbeatTimer);
        runner->remove(&m_countTimer);
    }
    for (auto& [type, link] : m_links) delete link;
    m_links.clear();
    delete m_udpHandler;
}

void SvcLinkMgr::openLink(std::uint16_t linkType, int linkParam) {
    // An existing link of this type is reused and only re-initialised with the new parameter.
    SvcLink*& link = m_links[linkType];
    if (!link) link = new SvcLink(this, linkType);
    link->init(linkParam);
    IProtoTaskThread* runner = m_core->taskThread();
    // Removing before posting restarts both periods from now, instead of queuing a second copy of
    // each timer on every open.
    runner->remove(&m_heartbeatTimer);
    runner->post(&m_heartbeatTimer, kHeartbeatMs, "");
    runner->remove(&m_countTimer);
    runner->post(&m_countTimer, kCountClearMs, "");
}

void SvcLinkMgr::closeLink(std::uint16_t linkType) {
    const auto it = m_links.find(linkType);
    if (it == m_links.end()) return;
    SvcLink* link = it->second;
    // Erased before deletion, so getLink no longer finds it; events still queued for this type
    // then find no link and are dropped.
    m_links.erase(it);
    delete link;
}

SvcLink* SvcLinkMgr::getLink(std::uint16_t linkType) {
    const auto it = m_links.find(linkType);
    return it == m_links.end() ? nullptr : it->second;
}

void SvcLinkMgr::openAPLink() {
    closeLink(kLinkServiceProxy);
    svcLog("SvcLinkMgr, Try to open AP link");
    // Only the proxy link is closed here; the access-point link is left to discovery, which is
    // started with the core.
    SvcApLbs::getInstance()->start(m_core);
}

void SvcLinkMgr::openSPLink() {
    closeLink(kLinkAccessPoint);
    svcLog("SvcLinkMgr, Try to open SP link");
    // Order matters: the link must exist before fetchProxyAddr can find it, and the list goes in
    // with open=false so that the open() below starts the only connect.
    openLink(kLinkServiceProxy, kProxyLinkParam);
    ProtoStatData::getInstance()->probeTime(SvcMyInfo::getInstance()->topSid, kProbeLinkKey);
    fetchProxyAddr(kLinkServiceProxy, false);
    if (SvcLink* link = getLink(kLinkServiceProxy)) link->open();
}

void SvcLinkMgr::convertProxyList(ProxyList& list, std::vector<ServerAddr>& servers,
                                  std::vector<std::uint32_t>& weights,
                                  std::set<std::uint32_t>& candidates) {
    // On an empty list the outputs stay as they were; both callers pass fresh containers, so the
    // link then gets an empty list.
    if (list.empty()) {
        svcLog("SvcLink::fetchProxyAddr, ip list empty!!! ");
        return;
    }
    // Sorts the caller's list in place, so candidate indexes refer to the cheapest-first order.
    std::sort(list.begin(), list.end(),
              [](const auto& a, const auto& b) { return a.cost < b.cost; });
    // Twice the dearest cost, less each address's own: in 64 bits, so that
    // costs above 2^31 cannot wrap into a wrong order.
    const std::uint64_t maxCost2 = 2 * static_cast<std::uint64_t>(list.back().cost);
    servers.clear();
    weights.clear();
    candidates.clear();
    for (std::size_t i = 0; i < list.size(); ++i) {
        const auto& a = list[i];
        servers.push_back(ServerAddr{0, a.ip, a.portsAlt, a.ports});
        // Example: costs 10, 30 and 60 give maxCost2 120 and weights 110, 90 and 60, so a cheaper
        // address is chosen more often and the dearest still keeps half the top share.
        weights.push_back(static_cast<std::uint32_t>(
            std::min<std::uint64_t>(maxCost2 - a.cost, std::numeric_limits<std::uint32_t>::max())));
        // Every index starts as a candidate; dropCandidate removes the one in use.
        candidates.insert(static_cast<std::uint32_t>(i));
    }
}

void SvcLinkMgr::fetchProxyAddr(std::uint16_t linkType, bool open) {
    SvcLink* link = getLink(linkType);
    if (!link) {
        svcLog("SvcLinkMgr::fetchProxyAddr, Err: pLink==NULL, type=", linkType);
        return;
    }
    svcLog("SvcLinkMgr::fetchProxyAddr, fetch proxy addr list, SvcType=", linkType);
    // Other types return after the log, and nothing is handed to them.
    if (linkType != kLinkServiceProxy) return;
    std::vector<ServerAddr> servers;
    std::vector<std::uint32_t> weights;
    std::set<std::uint32_t> candidates;
    convertProxyList(m_proxyList, servers, weights, candidates);
    link->fetchProxyAddr(servers, weights, candidates, open);
}

void SvcLinkMgr::reFetchProxyAddr(std::uint16_t linkType) {
    if (linkType != kLinkServiceProxy) {
        svcLog("SvcLinkMgr::reFetchProxyAddr SvcLogin refetch AP list through APLBS");
        // The load balancer reports kApLbsExhausted; any other non-proxy type reports
        // kApExhausted.
        SvcApLbs::reportLoginStat(linkType == kLinkApLoadBalancer ? kApLbsExhausted : kApExhausted);
        postDiscoveryRestart();
        return;
    }
    SvcLink* link = getLink(kLinkServiceProxy);
    if (!link) {
        svcLog("SvcLinkMgr::reFetchProxyAddr, Err: pLink==NULL, type=",
               std::uint16_t{kLinkServiceProxy});
        return;
    }
    // With no spare ISP list left, a new answer is requested over the bus and a login failure is
    // reported; the link is not reopened here.
    if (m_proxyLists.empty()) {
        svcLog("SvcLinkMgr::reFetchProxyAddr SvcLogin refetch proxy list through smanager");
        m_core->dbusHandler()->fetchProxyList();
        m_core->report()->addStat(kStatGeneral, kStatRefetch, 1);
        m_core->report()->reportLoginFailByLinkd(1);
        return;
    }
    // Spares are taken in a fixed preference: ISP key 1, then key 2, then the first key left.
    auto it = m_proxyLists.find(1);
    if (it == m_proxyLists.end()) it = m_proxyLists.find(2);
    if (it == m_proxyLists.end()) it = m_proxyLists.begin();
    svcLog(
        "SvcLinkMgr::reFetchProxyAddr, broadcast refetch another isp proxy list, "
        "local_isp/another_isp=",
        m_localIsp, it->first);
    // Moving the spare out and erasing it means each ISP list is tried at most once per answer;
    // once all are used, the branch above asks for new lists.
    m_proxyList = std::move(it->second);
    m_proxyLists.erase(it);
    svcLog("SvcLinkMgr::reFetchProxyAddr, refetch proxy addr list again, SvcType=",
           std::uint16_t{kLinkServiceProxy});
    std::vector<ServerAddr> servers;
    std::vector<std::uint32_t> weights;
    std::set<std::uint32_t> candidates;
    convertProxyList(m_proxyList, servers, weights, candidates);
    // open=true lets the link reopen on the new list if it is not connected.
    link->fetchProxyAddr(servers, weights, candidates, true);
}

void SvcLinkMgr::postDiscoveryRestart() {
    if (m_restartTask) return;  // one restart answers every link that ran out meanwhile
    m_restartTask = new RefetchTask(this);
    m_core->postTask(m_restartTask);
}

void SvcLinkMgr::onProxyAddrList(const ProxyLists& lists, std::uint32_t localIsp,
                                 std::uint32_t defaultIsp) {
    // Kept only to be logged when a spare list is taken.
    m_localIsp = localIsp;
    auto chosen = lists.find(localIsp);
    if (chosen == lists.end()) {
        chosen = lists.find(defaultIsp);
        if (chosen != lists.end())
            m_core->report()->addStat(kStatGeneral, kStatDefaultIsp, defaultIsp);
    }
    // Neither ISP matched: the stored lists stay as they were and only the failure is reported.
    if (chosen == lists.end()) {
        svcLog(
            "SvcLinkMgr, no suitable isp proxy addr,service can't login!!! "
            "local_isp/default_isp=",
            localIsp, defaultIsp);
        m_core->report()->reportLoginFailByLinkd(0);
        return;
    }
    // The answer comes from the server: keep what a client can use of it.
    bool cut = false;
    // Returns either the whole list or a copy of its first kMaxProxies entries, and records in cut
    // that something was dropped.
    auto capped = [&](const ProxyList& l) {
        if (l.size() <= kMaxProxies) return l;
        cut = true;
        return ProxyList(l.begin(), l.begin() + kMaxProxies);
    };
    m_proxyList = capped(chosen->second);
    m_proxyLists.clear();
    for (const auto& [isp, list] : lists) {
        if (isp == chosen->first) continue;
        // At most kMaxIsps spares are kept, taken in the lists' iteration order; the remaining
        // ISPs are dropped and the cut is logged.
        if (m_proxyLists.size() == kMaxIsps) {
            cut = true;
            break;
        }
        m_proxyLists.emplace(isp, capped(list));
    }
    if (cut) svcLog("SvcLinkMgr, proxy addr list cut to isps/addrs=", kMaxIsps, kMaxProxies);
    svcLog("SvcLinkMgr, got proxy addr list successfully, local_isp/default_isp=", localIsp,
           defaultIsp);
    // The core's viaAccessPoint flag selects the path: a direct service-proxy link, or discovery
    // of an access point.
    if (!m_core->viaAccessPoint) {
        m_core->report()->tagGetProxyListFinish();
        openSPLink();
        return;
    }
    openAPLink();
}

void SvcLinkMgr::reOpen(std::uint16_t linkType) {
    if (SvcLink* link = getLink(linkType))
        link->reOpen("SvcLinkMgr::reOpen link " + std::to_string(linkType));
}

void SvcLinkMgr::dropCandidate(std::uint16_t linkType) {
    if (SvcLink* link = getLink(linkType)) link->dropCandidate();
}

void SvcLinkMgr::shutdown() {
    svcLog("SvcLinkMgr::shutdown");
    // Links are closed but stay in the map; they are deleted by closeLink or by the destructor.
    for (auto& [type, link] : m_links) link->close();
}

void SvcLinkMgr::send(std::uint16_t serviceType, std::uint32_t uri, const sox::Marshallable& msg) {
    std::uint32_t& count = m_sendCount[serviceType];
    // The count grows even for dropped packets, so the log shows how far over the limit the type
    // went. With a limit of 3, sends seeing before values 0, 1 and 2 go out, and the fourth
    // (before 3) is dropped.
    const std::uint32_t before = count++;
    if (before >= kSendLimit) {
        svcLog(
            "SvcLinkMgr::send Warning: this service is overflow! drop the packet now. "
            "svcType/cur/MAX=",
            serviceType, count, kSendLimit);
        return;
    }
    if (!m_core->viaAccessPoint) {
        if (SvcLink* link = getLink(kLinkServiceProxy)) link->send(uri, msg);
        return;
    }
    SvcMyInfo* me = SvcMyInfo::getInstance();
    // The per-type sequence number is taken before the access-point link is looked up, so it
    // advances even when no link exists.
    const std::uint64_t seq = ++me->sendSeq[serviceType];
    SvcLink* link = getLink(kLinkAccessPoint);
    if (!link) return;
    // m_env and m_wire are shared across sends; this holds only because every send runs on the
    // core thread.
    m_env.wrap(uri, msg, me->uid, serviceType, seq);
    sendEnvelope(link);
}

void SvcLinkMgr::sendEnvelope(SvcLink* link) {
    // The envelope is serialised under the router uri, and its raw bytes go to the link.
    ProtoHelper::ProtoToBuffer(protocol::PAPRouter::kUri, m_env.router, m_wire);
    link->send(m_wire.data(), static_cast<std::uint32_t>(m_wire.size()));
}

void SvcLinkMgr::sendRouted(std::uint32_t uri, const sox::Marshallable& msg) {
    if (!m_core->viaAccessPoint) {
        sendToLink(uri, msg, kLinkServiceProxy);
        return;
    }
    // Through the access point, only the replies that routedReply accepts are sent; any other uri
    // is dropped without a log.
    if (!routedReply(uri)) return;
    SvcLink* link = getLink(kLinkAccessPoint);
    if (!link) return;
    // This wrap passes neither a service type nor a sequence number, unlike the one in send.
    m_env.wrap(uri, msg, SvcMyInfo::getInstance()->uid);
    sendEnvelope(link);
}

void SvcLinkMgr::sendToLink(std::uint32_t uri, const sox::Marshallable& msg,
                            std::uint16_t linkType) {
    if (SvcLink* link = getLink(linkType)) link->send(uri, msg);
}

void SvcLinkMgr::send2(std::uint32_t uri, const google::protobuf::Message& msg,
                       const SvcTraceInfo& trace, std::uint16_t linkType, int flag) {
    if (SvcLink* link = getLink(linkType)) link->send2(uri, msg, &trace, flag != 0);
}

std::uint32_t SvcLinkMgr::getBroLinkConnId() {
    SvcLink* link = getLink(kLinkAccessPoint);
    // 0 when there is no access-point link or it has no TCP link yet.
    return link && link->tcpLink() ? link->tcpLink()->getConnId() : 0;
}

std::string SvcLinkMgr::getApLocalIp() {
    SvcLink* link = getLink(kLinkAccessPoint);
    return link ? link->getLocalIpText() : std::string("127.0.0.1");
}

void SvcLinkMgr::onLinkConnected(std::uint16_t linkType, std::uint32_t) {
    // The connection id is not used; the core hears only the link type.
    m_core->onLinkConnected(linkType);
}

void SvcLinkMgr::onLinkError(std::uint16_t linkType, std::uint32_t) {
    m_core->onLinkError(linkType);
}

void SvcLinkMgr::createUdpLink(std::uint32_t ip, std::uint16_t port) {
    m_udpHandler->createUdpLink(ip, port);
}

void SvcLinkMgr::onPBPong(const zel::protocol::PBCS_APPong& pong, std::uint16_t linkType) {
    if (SvcLink* link = getLink(linkType)) link->onPong(pong);
}

void SvcLinkMgr::onPong(const protocol::service::PCS_APPong& pong, std::uint16_t linkType) {
    if (SvcLink* link = getLink(linkType)) link->onPong(pong);
}

void SvcLinkMgr::onPingRes(const protocol::service::PServiceProxyPingRes& res,
                           std::uint16_t linkType) {
    if (SvcLink* link = getLink(linkType)) link->onPingRes(res);
}

void SvcLinkMgr::heartbeat() {
    // Read once, so every link is judged against the same time in one heartbeat.
    const std::uint32_t now = ProtoTime::currentSystemTime();
    // A heartbeat can end in the watchers, which may open or close links:
    // walk the types as they were, and look each link up again.
    std::vector<std::uint16_t> types;
    for (const auto& [type, link] : m_links) types.push_back(type);
    for (std::uint16_t type : types)
        if (SvcLink* link = getLink(type)) link->checkAlive(now);
}

void SvcLinkMgr::clearSendCount() {
    // Resets every type's send budget once per count period.
    m_sendCount.clear();
}
