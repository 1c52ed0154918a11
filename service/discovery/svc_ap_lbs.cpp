/*
 * Runs access-point discovery as a state machine on the core thread. connectApLbs adds the next
 * stage's balancer addresses, from a name lookup or the configured backups, and opens the balancer
 * link over TCP or UDP; getApInfo sends the query once connected. A good answer becomes the list
 * handed to the access-point link, while an empty or wrong-type answer, a missing link or an
 * expired timer goes through reconnect, which flips the transport and calls connectApLbs again.
 * The stage, server list, transport and lookup kind persist across calls, lookups resume through
 * onLookupDone, and reset returns everything to the start.
 */
#include "service/discovery/svc_ap_lbs.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <sstream>

#include "platform/win/settings.h"
#include "protocol/common/proto_helper.h"
#include "protocol/packet/proto_packet.h"
#include "protocol/task/proto_task.h"
#include "service/core/svc_core.h"
#include "service/core/svc_log.h"
#include "service/core/svc_random.h"
#include "service/discovery/ap_lbs_records.h"
#include "service/link/svc_link_mgr.h"
#include "service/login/svc_ap_login.h"
#include "service/report/svc_report.h"
#include "service/report/svc_stat_sink.h"
#include "service/user/svc_my_info.h"

using protocol::service::PCS_GetAPInfo;
using protocol::service::PCS_GetAPInfoRes;

namespace {

// Users whose ISP type equals this take the second list and its backups before the others.
constexpr std::uint32_t kIspType2 = 2;
// Login statistics results.
constexpr std::uint32_t kStatSlowDiscovery = 3;
constexpr std::uint32_t kStatNoAp = 7;
constexpr std::uint32_t kStatWrongApType = 10;

std::uint32_t now() {
    return ProtoTime::currentSystemTime();
}

// Dotted addresses separated by commas or blanks; anything else is skipped.
std::vector<std::uint32_t> addressList(const std::string& key) {
    // An unset key gives an empty string and so an empty list.
    std::string text = win::settingString("linkora", key, "");
    std::replace(text.begin(), text.end(), ',', ' ');
    std::istringstream in(text);
    std::vector<std::uint32_t> out;
    for (std::string word; in >> word;) {
        const std::uint32_t ip = ProtoHelper::IPToUint32(word);
        // An all-ones result marks text that is not an address; the word is logged and left out.
        if (ip == 0xFFFFFFFFu) {
            svcLog("SvcApLbs, not an address in settings, key/value=", key, word);
            continue;
        }
        out.push_back(ip);
    }
    return out;
}

// Port numbers separated by commas or blanks; the designed list when the key
// is missing or names no valid port.
std::vector<std::uint16_t> portList(const std::string& key, std::vector<std::uint16_t> ports) {
    std::string text = win::settingString("linkora", key, "");
    std::replace(text.begin(), text.end(), ',', ' ');
    std::istringstream in(text);
    std::vector<std::uint16_t> out;
    for (std::string word; in >> word;) {
        char* end = nullptr;
        const unsigned long n = std::strtoul(word.c_str(), &end, 10);
        // Example: "80x" stops at 'x' and is skipped, while "0" and "70000" fail the range check.
        if (*end != '\0' || n == 0 || n > 65535) {
            svcLog("SvcApLbs, not a port in settings, key/value=", key, word);
            continue;
        }
        out.push_back(static_cast<std::uint16_t>(n));
    }
    // Example: "4002, x" yields {4002}; "x" alone yields nothing, so the designed list passed in
    // is returned.
    return out.empty() ? ports : out;
}

bool listed(const std::vector<ServerAddr>& servers, std::uint32_t ip) {
    return std::any_of(servers.begin(), servers.end(),
                       [&](const ServerAddr& s) { return s.ip == ip; });
}

// Each address once, in the order first seen.
void dedupByIp(std::vector<ServerAddr>& servers) {
    // Each first occurrence is moved into a new vector, so a later duplicate is dropped together
    // with its group and ports.
    std::vector<ServerAddr> out;
    out.reserve(servers.size());
    for (ServerAddr& s : servers)
        if (!listed(out, s.ip)) out.push_back(std::move(s));
    servers = std::move(out);
}

}  // namespace

std::vector<std::uint16_t> SvcApLbs::Config::defaultHardApPorts() {
    std::vector<std::uint16_t> ports;
    // That is 17 ports, 5500 and 5516 included.
    for (std::uint16_t p = 5500; p <= 5516; ++p) ports.push_back(p);
    return ports;
}

SvcApLbs::Config SvcApLbs::configFromSettings() {
    Config c;
    c.domain = win::settingString("linkora", "ApLbsDomain", "");
    c.backupOther = addressList("ApLbsBackupIps");
    c.backupIsp2 = addressList("ApLbsBackupIpsIsp2");
    c.hardAps = addressList("HardApIps");
    c.hardApDomain = win::settingString("linkora", "HardApDomain", "");
    // The built-in lists already in c are passed as fallbacks, so an unset or invalid key keeps
    // the designed ports.
    c.aplbsPorts = portList("ApLbsPorts", c.aplbsPorts);
    c.hardApPorts = portList("HardApPorts", c.hardApPorts);
    return c;
}

void SvcApLbs::reportLoginStat(std::uint32_t result) {
    SvcStatSink::getInstance().report(SvcApLogin::getInstance()->getLoginStatInfo(result));
}

SvcApLbs::SvcApLbs()
    : m_reconnectTimer(this, &SvcApLbs::reconnect),
      m_udpTimer(this, &SvcApLbs::udpLinkTimeoutHandler),
      m_config(configFromSettings()) {}

SvcApLbs* SvcApLbs::getInstance() {
    static SvcApLbs* const instance = new SvcApLbs;  // lives until the process ends
    return instance;
}

void SvcApLbs::setConfig(Config config) {
    m_config = std::move(config);
}

void SvcApLbs::setResolver(win::HostLookup::Resolver resolver) {
    m_lookup.setResolver(std::move(resolver));
}

// With m_core null every entry point returns early, and the timers and the lookup are stopped so
// nothing started earlier goes on.
void SvcApLbs::forgetCore() {
    m_core = nullptr;
    stopTimers();
    m_lookup.cancel();
    m_lookupKind = Lookup::None;
}

void SvcApLbs::stopTimers() {
    m_reconnectTimer.stop();
    m_udpTimer.stop();
}

// Only the try count and the statistics window restart here; stage, address lists and transport
// carry over until reset.
void SvcApLbs::start(SvcCore* core) {
    m_tryCount = 0;
    m_startTime = now();
    m_core = core;
    if (!m_core) return;
    connectApLbs();
    m_core->report()->tagGetProxyListStart();
}

void SvcApLbs::connectApLbs() {
    if (!m_core) return;
    SvcLinkMgr* mgr = m_core->linkMgr();
    // The old balancer link is closed and both timers stopped first, so a time-out from an earlier
    // attempt cannot fire into this one.
    mgr->closeLink(kLinkApLoadBalancer);
    stopTimers();
    if (m_lookupKind == Lookup::HardAp) {
        // A new attempt replaces the switch to the hard access points.
        m_lookup.cancel();
        m_lookupKind = Lookup::None;
    }
    // A TCP attempt, or any attempt with no addresses yet, adds the next stage's addresses; a UDP
    // attempt reuses m_servers as it stands.
    if (m_tcp || m_servers.empty()) {
        if (m_lookupKind == Lookup::ApLbs) return;  // its answer goes on from here
        // A lookup is needed only while either ISP list is empty and this attempt has no answer
        // yet; its callback calls connectApLbs again, which then skips this branch because
        // m_apLbsLookupDone is set.
        const bool needName = m_ispList1.empty() || m_ispList2.empty();
        if (needName && !m_config.domain.empty() && !m_apLbsLookupDone) {
            m_lookupKind = Lookup::ApLbs;
            if (m_lookup.start(m_config.domain, m_config.lookupTimeoutMs,
                               [this](bool ok, const std::vector<std::uint32_t>& ips) {
                                   onLookupDone(ok, ips);
                               }))
                return;
            m_lookupKind = Lookup::None;
            m_apLbsLookupDone = true;  // cannot look up: the backups it is
            m_lookupIps.clear();
        }
        getAplbsIpInfos();
    }
    // Example: the TCP attempts that add stages 0, 1 and 2 leave m_stage at 1, 2 and 3; the next
    // one adds stage 3, raising m_stage to 4, so that same attempt goes to the hard access points
    // and the stages restart at 0.
    if (m_stage == kLastStage) {
        switchHardAp();
        m_stage = 0;
        return;
    }
    mgr->openLink(kLinkApLoadBalancer, kLinkParam);
    SvcLink* link = mgr->getLink(kLinkApLoadBalancer);
    if (!link) return;
    // Over TCP no timer runs until onConnected sends the query; over UDP the link's UDP link is
    // requested and the UDP timer armed, whose expiry moves on in udpLinkTimeoutHandler.
    if (m_tcp) {
        link->fetchProxyAddr(m_servers, true);
        return;
    }
    link->fetchProxyAddr(m_servers, false);
    link->getUdpLink();
    m_udpTimer.start(kAnswerWaitMs);
}

// The kind is cleared before acting, so a lookup started again from connectApLbs is not mistaken
// for this one. A failed balancer lookup stores an empty answer, which resolveAplbsIps replaces
// with the backup lists; a failed hard-access-point lookup falls back to the configured hard
// addresses.
void SvcApLbs::onLookupDone(bool ok, const std::vector<std::uint32_t>& ips) {
    const Lookup kind = m_lookupKind;
    m_lookupKind = Lookup::None;
    if (!m_core) return;
    if (kind == Lookup::ApLbs) {
        m_apLbsLookupDone = true;
        m_lookupIps = ok ? ips : std::vector<std::uint32_t>{};
        connectApLbs();
        return;
    }
    if (kind != Lookup::HardAp) return;
    if (ok) {
        openHardAps(ips);
        return;
    }
    for (std::uint32_t ip : m_config.hardAps)
        svcLog("SvcApLbs::GetApIpByDomain, fetch backup ap Ip", ProtoHelper::IPToString(ip));
    openHardAps(m_config.hardAps);
}

// Fills an empty list from the last lookup answer and returns whether it now holds addresses; a
// non-empty list is kept as it is. Both ISP lists take the same answer, since there is one
// balancer name.
bool SvcApLbs::dnsResolve(std::vector<std::uint32_t>& list) {
    if (!list.empty()) return true;
    const std::string& name = m_config.domain;
    if (m_lookupIps.empty()) svcLog("SvcApLbs: DNS Error", name);
    list = m_lookupIps;
    svcLog("SvcApLbs: DNS get ip.", name, list.size());
    if (!list.empty()) return true;
    svcLog("SvcApLbs:get dns empty:", name);
    return false;
}

void SvcApLbs::resolveAplbsIps() {
    if (!dnsResolve(m_ispList1)) m_ispList1 = m_config.backupOther;
    if (!dnsResolve(m_ispList2)) m_ispList2 = m_config.backupIsp2;
    // The next attempt that finds a list empty asks again.
    m_apLbsLookupDone = false;
    m_lookupIps.clear();
    // m_ports is taken once from the configured balancer ports and kept until reset; every address
    // added afterwards carries it.
    if (m_ports.empty()) m_ports = m_config.aplbsPorts;
}

void SvcApLbs::getAplbsIpInfos() {
    if (m_ispList1.empty() || m_ispList2.empty()) resolveAplbsIps();
    svcLog("SvcApLbs::getAplbsIpInfos, get IPs Stage", m_stage);
    const bool isp2 = SvcMyInfo::getInstance()->ispType == kIspType2;
    const std::vector<std::uint32_t>* chosen = nullptr;
    // Example for an ISP type 2 user: stage 0 adds m_ispList2, stage 1 the type-2 backups, stage 2
    // m_ispList1, stage 3 the other backups; other users take the mirror order, and stage 4 adds
    // nothing.
    switch (m_stage) {
        case 0:
            chosen = isp2 ? &m_ispList2 : &m_ispList1;
            break;
        case 1:
            chosen = isp2 ? &m_config.backupIsp2 : &m_config.backupOther;
            break;
        case 2:
            chosen = isp2 ? &m_ispList1 : &m_ispList2;
            break;
        case 3:
            chosen = isp2 ? &m_config.backupOther : &m_config.backupIsp2;
            break;
        default:
            break;
    }
    // m_stage stops at kLastStage, which connectApLbs reads as the switch to the hard access
    // points.
    if (m_stage < kLastStage) ++m_stage;
    if (chosen)
        for (std::uint32_t ip : *chosen) m_servers.push_back(ServerAddr{0, ip, {}, m_ports});
    // Stages add what earlier ones had already: each address is tried once.
    dedupByIp(m_servers);
    // Example: 70 addresses after deduplication lose the first 6 in the list, leaving 64.
    if (m_servers.size() > kMaxServers) {
        svcLog("SvcApLbs::getAplbsIpInfos, too many addresses, dropped oldest, count=",
               m_servers.size() - kMaxServers);
        m_servers.erase(m_servers.begin(), m_servers.begin() + static_cast<std::ptrdiff_t>(
                                                                   m_servers.size() - kMaxServers));
    }
    // The list persists between attempts, so its order changes on every call.
    svcShuffle(m_servers);
}

void SvcApLbs::onConnected() {
    svcLog("SvcApLbs::onConnected, link connected");
    getApInfo();
}

// tryCount tells the balancer how many reconnects came before this query; without a balancer link
// the attempt counts as failed and reconnect runs. TCP arms the reconnect timer, UDP the UDP
// timer, which first tries the next port or address.
void SvcApLbs::getApInfo() {
    if (!m_core) return;
    svcLog("SvcApLbs::getApInfo, link connected");
    PCS_GetAPInfo req;
    req.uid = SvcMyInfo::getInstance()->uid;
    req.apType = kApType;
    req.tryCount = m_tryCount;
    SvcLink* link = m_core->linkMgr()->getLink(kLinkApLoadBalancer);
    if (!link) {
        reconnect();
        return;
    }
    if (m_tcp) {
        link->send(PCS_GetAPInfo::kUri, req);
        m_reconnectTimer.start(kAnswerWaitMs);
    } else {
        link->sendUdp(PCS_GetAPInfo::kUri, req);
        m_udpTimer.start(kAnswerWaitMs);
    }
}

void SvcApLbs::handle(IProtoPacket* packet) {
    // Null packets and other URIs are ignored; the packet's response code goes along with the
    // decoded body.
    if (!packet || packet->getUri() != PCS_GetAPInfoRes::kUri) return;
    PCS_GetAPInfoRes res;
    packet->unpack(res);
    onGetApInfoRes(res, static_cast<std::uint32_t>(packet->getRes()));
}

void SvcApLbs::onGetApInfoRes(const PCS_GetAPInfoRes& res, std::uint32_t code) {
    // A non-200 code is only logged; no timer is stopped, so the running answer timer still drives
    // the next attempt.
    if (code != 200) {
        svcLog("Error, Func= SvcApLbs::onGetApInfoRes resCode= " + std::to_string(code));
        return;
    }
    if (!m_core) return;
    // The timers stop once a 200 answer arrives, so the failure paths below reconnect exactly
    // once.
    stopTimers();
    svcLog("SvcApLbs::onGetApInfoRes, fetch proxy addr list, SvcType/Ap Num",
           std::uint16_t{kLinkAccessPoint}, res.apList.size());
    if (res.apList.empty()) {
        reportLoginStat(kStatNoAp);
        reconnect();
        return;
    }
    if (res.apType != kApType) {
        reportLoginStat(kStatWrongApType);
        svcLog("SvcApLbs::onGetApInfoRes, fetch proxy addr list,Error AP List,AP Type", res.apType);
        reconnect();
        return;
    }
    m_core->linkMgr()->closeLink(kLinkApLoadBalancer);
    std::vector<ServerAddr> servers;
    // Example: 70 distinct answers keep the first 64. Port 80 goes in front for the first four
    // answers by position, counted before duplicates are dropped; a repeated address is dropped
    // with its group and ports.
    for (std::size_t i = 0; i < res.apList.size() && servers.size() < kMaxServers; ++i) {
        const auto& ap = res.apList[i];
        svcLog("SvcApLbs::onGetApInfoRes, fetch proxy addr list, Gid/Ip", ap.groupId, ap.ip);
        ServerAddr s{ap.groupId, ProtoHelper::IPToUint32(ap.ip), {}, ap.ports};
        if (i < 4) s.ports.insert(s.ports.begin(), 80);
        if (!listed(servers, s.ip)) servers.push_back(std::move(s));
    }
    if (servers.size() < res.apList.size())
        svcLog("SvcApLbs::onGetApInfoRes, repeated or too many access points left out, count=",
               res.apList.size() - servers.size());
    m_core->report()->tagGetProxyListFinish();
    openApLink(std::move(servers), "SvcApLbs::onGetApInfoRes, Err: pLink==NULL, type=");
}

void SvcApLbs::openApLink(std::vector<ServerAddr> servers, const char* nullLinkLog) {
    SvcLinkMgr* mgr = m_core->linkMgr();
    mgr->openLink(kLinkAccessPoint, kLinkParam);
    SvcLink* link = mgr->getLink(kLinkAccessPoint);
    if (!link) {
        svcLog(nullLinkLog, std::uint16_t{kLinkAccessPoint});
        reconnect();
        return;
    }
    link->fetchProxyAddr(servers, true);
}

// Each call counts a try and flips the transport, so attempts alternate TCP and UDP. Example: a
// window started at 1000 and a reconnect at 302000 give 301000, above kStatWindowMs, so one
// slow-discovery statistic is sent and the next reconnect starts a new window.
void SvcApLbs::reconnect() {
    if (!m_core) return;
    // The access-point link is closed too, since reconnect also follows a failed access-point
    // list.
    m_core->linkMgr()->closeLink(kLinkAccessPoint);
    ++m_tryCount;
    m_tcp = !m_tcp;
    const std::uint32_t t = now();
    if (m_startTime == 0) m_startTime = t;
    svcLog(
        "SvcApLbs::reconnect, try to reconnect Ap lbs to refetch ap list!!!reconncet time/Use "
        "Time:",
        m_tryCount, t - m_startTime);
    if (t - m_startTime > kStatWindowMs) {
        reportLoginStat(kStatSlowDiscovery);
        m_startTime = 0;  // the next reconnect opens a new window
    }
    m_core->report()->tagGetProxyListStart();
    connectApLbs();
}

void SvcApLbs::udpLinkTimeoutHandler() {
    svcLog("SvcApLbs::udpLinkTimeoutHandler,");
    if (!m_core) return;
    SvcLink* link = m_core->linkMgr()->getLink(kLinkApLoadBalancer);
    // Without a balancer link this returns with no reconnect and no timer restarted.
    if (!link) return;
    if (link->getUdpLink()) return;  // the next port or address; the timer goes on
    reconnect();
}

// With a hard-access-point name set, its lookup runs and onLookupDone continues with openHardAps;
// with no name, or when the lookup cannot start, the configured list is used at once.
void SvcApLbs::switchHardAp() {
    if (!m_config.hardApDomain.empty()) {
        m_lookupKind = Lookup::HardAp;
        if (m_lookup.start(
                m_config.hardApDomain, m_config.lookupTimeoutMs,
                [this](bool ok, const std::vector<std::uint32_t>& ips) { onLookupDone(ok, ips); }))
            return;
        m_lookupKind = Lookup::None;
    }
    // No name to look up: the configured list is the list.
    for (std::uint32_t ip : m_config.hardAps)
        svcLog("SvcApLbs::GetApIpByDomain, fetch backup ap Ip", ProtoHelper::IPToString(ip));
    openHardAps(m_config.hardAps);
}

// Every hard access point gets kHardApGroup and the configured hard ports, each address once, at
// most kMaxServers. Example: ips {a, b, a} gives two entries.
void SvcApLbs::openHardAps(const std::vector<std::uint32_t>& ips) {
    if (ips.empty() || m_config.hardApPorts.empty()) {
        svcLog("SvcApLbs::switchHardAp, get backup ap error!!");
        // Nothing else would ever run again: the next attempt comes after
        // the usual wait.
        m_reconnectTimer.start(kAnswerWaitMs);
        return;
    }
    stopTimers();
    m_core->linkMgr()->closeLink(kLinkApLoadBalancer);
    std::vector<ServerAddr> servers;
    for (std::uint32_t ip : ips) {
        if (servers.size() == kMaxServers) break;
        svcLog("SvcApLbs::switchHardAp, fetch proxy addr list, Ip", ip);
        if (!listed(servers, ip))
            servers.push_back(ServerAddr{kHardApGroup, ip, {}, m_config.hardApPorts});
    }
    m_core->report()->tagGetProxyListFinish();
    openApLink(std::move(servers), "SvcApLbs::switchHardAp, Err: pLink==NULL, type=");
}

// Restores lists, stage, counters and TCP as the next transport; m_config and m_core stay, so a
// later start reuses them. The access-point login is stopped too.
void SvcApLbs::reset() {
    m_ispList1.clear();
    m_ispList2.clear();
    m_ports.clear();
    m_servers.clear();
    m_tryCount = 0;
    m_startTime = 0;
    m_stage = 0;
    m_tcp = true;
    stopTimers();
    m_lookup.cancel();
    m_lookupKind = Lookup::None;
    m_apLbsLookupDone = false;
    m_lookupIps.clear();
    if (m_core) m_core->report()->resetLoginTags();
    SvcApLogin::getInstance()->stop();
}
