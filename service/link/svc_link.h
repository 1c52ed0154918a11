#pragma once
// One logical connection of the service stack to one kind of server, owned
// and driven by the link manager, one per service type:
//
//   1  service proxy: one TCP link, reconnected to one address at a time,
//      chosen by weight; a failed address leaves the choice.
//   2  access point: one TCP try every 500 ms over the address list, each
//      walking its own ports; the first to connect wins. Or one address
//      forced by "UNIACC" in ProtoSrvIp.ini.
//   3  access-point load balancer: the same tries, or its UDP side link.
//
// The link keeps the address list it was given, recognises the connected and
// error events of its connections, keeps the connection alive with the
// heartbeat the manager drives (checkAlive every 10 s: a ping, and death
// after 30 s without an answer), counts breaks and reopens. When no address
// is left it asks the manager for a new list. It never reads packets.
//
// Threads: everything runs on the core thread (events arrive as tasks, the
// two connect timers tick on the core thread's loop). Links that are closed
// while an event of theirs may still be queued are deleted at the next
// checkAlive, never at once; tries closed by close() are deleted at once,
// which is safe because their queued events find their ids closed.
#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <google/protobuf/message.h>

#include "protocol/sox/marshallable.h"
#include "service/core/svc_trace_info.h"
#include "service/core/timer_handler.h"
#include "service/linkora_api.h"

class SvcLinkMgr;
class SvcTcpLink;
class SvcUdpLink;
namespace zel::protocol {
class PBCS_APPong;
}
namespace protocol::service {
struct PCS_APPong;
struct PServiceProxyPingRes;
}  // namespace protocol::service

// One server address of a list; a plain value.
struct ServerAddr {
    std::uint32_t groupId = 0;            // logged only
    std::uint32_t ip = 0;                 // IPv4, network byte order
    std::vector<std::uint16_t> portsAlt;  // carried along, never used
    std::vector<std::uint16_t> ports;     // tried from the last one
};

class LINKORA_API SvcLink {
public:
    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;  // m_currIdx: no address left
    static constexpr std::uint32_t kStepMs = 500;        // between two tries
    static constexpr std::uint32_t kConnectTimeoutMs = 5000;
    static constexpr std::uint32_t kHeartbeatMs = 10000;
    static constexpr std::uint32_t kDeadAfterMs = 30000;  // without a heartbeat answer

    SvcLink(SvcLinkMgr* mgr, std::uint16_t svcType);
    ~SvcLink();
    SvcLink(const SvcLink&) = delete;
    SvcLink& operator=(const SvcLink&) = delete;

    // Service proxy: creates its TCP link with the parameter and the
    // manager's proxy. Other types keep it for the links they create.
    void init(int linkParam);
    // Replaces the list (and the weights); adds the candidates. When open is
    // set and the link is not connected, reopens on the new list.
    void fetchProxyAddr(const std::vector<ServerAddr>& servers,
                        const std::vector<std::uint32_t>& weights,
                        const std::set<std::uint32_t>& candidates, bool open);
    void fetchProxyAddr(const std::vector<ServerAddr>& servers, bool open);

    void open();
    void reOpen(const std::string& reason);
    void close();
    void checkAlive(std::uint32_t now);

    void onConnected(std::uint32_t connId);
    void onError(std::uint32_t connId);
    void onPong(const zel::protocol::PBCS_APPong& pong);
    void onPong(const protocol::service::PCS_APPong& pong);
    void onPingRes(const protocol::service::PServiceProxyPingRes& res);

    // Nothing happens without the link.
    void send(std::uint32_t uri, const sox::Marshallable& msg);
    void send(const char* packet, std::uint32_t len);
    void sendUdp(std::uint32_t uri, const sox::Marshallable& msg);
    void send2(std::uint32_t uri, const google::protobuf::Message& msg, const SvcTraceInfo* trace,
               bool reportTrace);
    void sendPing(std::uint32_t connId);

    // (Re)starts the UDP side link on its next port, else on the next
    // address; false when nothing is left.
    bool getUdpLink();
    // Dotted local address of the TCP link; "127.0.0.1" without one.
    std::string getLocalIpText();
    ServerAddr* getCurrServer() { return &m_currServer; }
    // Removes the address of the TCP link from the list.
    void eraseCurrIp();
    // Service proxy: the address in use leaves the weighted choice.
    void dropCandidate();

    // Timer ticks.
    void concurrentlyConnect();
    void connectTimeoutHandler();

    SvcTcpLink* tcpLink() const { return m_link; }
    SvcUdpLink* udpLink() const { return m_udpLink; }
    std::uint16_t svcType() const { return m_svcType; }
    bool connected() const { return m_connected; }
    std::uint32_t currIdx() const { return m_currIdx; }
    std::uint32_t breakCount() const { return m_breakCount; }
    const std::vector<ServerAddr>& serverInfo() const { return m_serverInfo; }
    const std::vector<std::uint32_t>& weights() const { return m_weights; }
    const std::set<std::uint32_t>& candidates() const { return m_candidates; }
    std::size_t tryCount() const { return m_pTryLinkMap.size(); }
    std::size_t deadLinkCount() const { return m_deadLinks.size(); }

private:
    bool connect();
    bool initUdpLink();
    void pickWeighted();
    void startTry(const ServerAddr& server);
    void stopTimers();
    void pongReceived();
    void retire(SvcTcpLink* link);

    SvcLinkMgr* m_mgr;
    SvcTcpLink* m_link = nullptr;
    SvcUdpLink* m_udpLink = nullptr;
    bool m_openOnFetch = true;
    std::uint32_t m_currIdx = 0;
    std::uint32_t m_lastPingTime = 0;
    std::uint32_t m_lastPongTime = 0;
    std::uint32_t m_breakCount = 0;
    std::uint16_t m_svcType;
    std::vector<ServerAddr> m_serverInfo;
    std::vector<std::uint32_t> m_weights;
    std::set<std::uint32_t> m_candidates;
    int m_linkParam = 0;
    std::map<std::uint32_t, SvcTcpLink*> m_pTryLinkMap;  // start tick -> try
    std::deque<SvcTcpLink*> m_deadLinks;
    ServerAddr m_currServer;
    TimerHandler<SvcLink> m_connectTimer;
    TimerHandler<SvcLink> m_timeoutTimer;
    bool m_connected = false;
};
