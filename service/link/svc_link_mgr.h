#pragma once
// The link manager: one SvcLink per link type (1 service proxy, 2 access
// point, 3 access-point load balancer), the heartbeat that drives them every
// 10 s, the service-proxy address lists per ISP, and the send paths onto the
// links. A service type may send 100 packets between two clearing ticks (one
// a second); while the core routes through the access point, uplink packets
// travel inside the router envelope with a sequence number per service type.
//
// Threads: everything runs on the core thread; the two timers are tasks of
// the core's runner, link events and answers arrive as tasks. Nothing is
// locked. A missing link makes every forwarding call a no-op.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <google/protobuf/message.h>

#include "protocol/link/iproto_link.h"
#include "protocol/sox/marshallable.h"
#include "service/core/svc_trace_info.h"
#include "service/core/timer_handler.h"
#include "service/link/link_records.h"
#include "service/link/svc_link.h"
#include "service/linkora_api.h"
#include "service/router/ap_router.h"

class SvcCore;
class SvcSendUdpHandler;
namespace zel::protocol {
class PBCS_APPong;
}

class LINKORA_API SvcLinkMgr {
public:
    using ProxyList = std::vector<protocol::service::PServiceProxyAddr>;
    using ProxyLists = std::map<std::uint32_t, ProxyList>;  // ISP -> addresses

    static constexpr int kProxyLinkParam = (135 << 8) | 2;  // 34562
    static constexpr std::uint32_t kSendLimit = 100;        // per service type and tick
    static constexpr std::uint32_t kHeartbeatMs = 10000;
    static constexpr std::uint32_t kCountClearMs = 1000;
    // What one address-list answer may hold; more is cut, with one log line.
    static constexpr std::size_t kMaxIsps = 64;
    static constexpr std::size_t kMaxProxies = 64;

    explicit SvcLinkMgr(SvcCore* core);
    ~SvcLinkMgr();
    SvcLinkMgr(const SvcLinkMgr&) = delete;
    SvcLinkMgr& operator=(const SvcLinkMgr&) = delete;

    void openLink(std::uint16_t linkType, int linkParam);
    void closeLink(std::uint16_t linkType);
    SvcLink* getLink(std::uint16_t linkType);
    void openAPLink();
    void openSPLink();
    void fetchProxyAddr(std::uint16_t linkType, bool open);
    void reFetchProxyAddr(std::uint16_t linkType);
    void onProxyAddrList(const ProxyLists& lists, std::uint32_t localIsp, std::uint32_t defaultIsp);
    void reOpen(std::uint16_t linkType);
    void dropCandidate(std::uint16_t linkType);
    void shutdown();

    void send(std::uint16_t serviceType, std::uint32_t uri, const sox::Marshallable& msg);
    void sendRouted(std::uint32_t uri, const sox::Marshallable& msg);
    void sendToLink(std::uint32_t uri, const sox::Marshallable& msg, std::uint16_t linkType);
    void send2(std::uint32_t uri, const google::protobuf::Message& msg, const SvcTraceInfo& trace,
               std::uint16_t linkType, int flag);

    std::uint32_t getBroLinkConnId();
    std::string getApLocalIp();

    // From the links.
    void onLinkConnected(std::uint16_t linkType, std::uint32_t connId);
    void onLinkError(std::uint16_t linkType, std::uint32_t connId);
    void createUdpLink(std::uint32_t ip, std::uint16_t port);

    // Heartbeat answers, from the dispatcher.
    void onPBPong(const zel::protocol::PBCS_APPong& pong, std::uint16_t linkType);
    void onPong(const protocol::service::PCS_APPong& pong, std::uint16_t linkType);
    void onPingRes(const protocol::service::PServiceProxyPingRes& res, std::uint16_t linkType);

    // Ticks.
    void heartbeat();
    void clearSendCount();

    // Links opened from now on use it.
    void setProxy(protocol::IProxy* proxy) { m_proxy = proxy; }
    protocol::IProxy* proxy() const { return m_proxy; }
    SvcCore* core() const { return m_core; }
    SvcSendUdpHandler* udpHandler() const { return m_udpHandler; }
    std::uint32_t localIsp() const { return m_localIsp; }
    const ProxyLists& proxyLists() const { return m_proxyLists; }

    // A proxy list in the link's terms: sorted by cost (in place), one weight
    // per address (cheaper ones weigh more) and every index a candidate. An
    // empty list leaves the outputs as they are.
    static void convertProxyList(ProxyList& list, std::vector<ServerAddr>& servers,
                                 std::vector<std::uint32_t>& weights,
                                 std::set<std::uint32_t>& candidates);

private:
    class RefetchTask;
    void postDiscoveryRestart();
    // The envelope, framed in the manager's own buffer, onto the link.
    void sendEnvelope(SvcLink* link);

    std::map<std::uint16_t, std::uint32_t> m_sendCount;
    std::map<std::uint16_t, SvcLink*> m_links;
    ProxyLists m_proxyLists;
    ProxyList m_proxyList;
    SvcCore* m_core;
    protocol::IProxy* m_proxy = nullptr;
    std::uint32_t m_localIsp = 0;
    SvcSendUdpHandler* m_udpHandler;
    ProtoTimer<SvcLinkMgr> m_heartbeatTimer;
    ProtoTimer<SvcLinkMgr> m_countTimer;
    RefetchTask* m_restartTask = nullptr;  // queued on the core's runner, owned by it
    // Reused send after send: wrapping and framing allocate nothing once warm.
    protocol::ApRouterEnvelope m_env;
    sox::Buffer m_wire;
};
