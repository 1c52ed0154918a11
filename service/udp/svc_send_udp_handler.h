#pragma once
// The simple UDP channel: a light path to the server the access-point link
// is connected to. Each message (PAPSimpleUDP) is acknowledged by the server
// one by one; an unacknowledged one goes out once more and is given up 500 ms
// after its first send. The channel has its own login and keep-alive.
//
// The link manager owns one handler and points it at the access point's
// address whenever that link connects (createUdpLink); the login is then
// retried every second, five times at most, until the server answers. Once
// logged in, a ping goes out every 20 s; six pings without an answer make the
// channel not ready until an answer or a new login comes. While the channel
// is not ready, messages are only kept (never past their 500 ms life).
//
// Threads: everything runs on the core thread (answers arrive as packet
// tasks, the timers tick on the core thread's loop). Nothing is locked.
#include <cstdint>
#include <deque>
#include <map>
#include <string>

#include "service/core/timer_handler.h"
#include "service/linkora_api.h"
#include "service/udp/udp_records.h"

class SvcLinkMgr;
class SvcUdpLink;
class IProtoPacket;

class LINKORA_API SvcSendUdpHandler {
public:
    static constexpr std::uint16_t kSvcType = 44;  // no SvcLink takes its link's events
    static constexpr std::uint32_t kAppId = 260;
    static constexpr std::uint32_t kLoginRetryMs = 1000;
    static constexpr std::uint32_t kLoginTries = 5;
    static constexpr std::uint32_t kPingMs = 20000;
    static constexpr std::uint32_t kMissedPingsAllowed = 5;
    static constexpr std::uint32_t kResendTickMs = 500;
    static constexpr std::uint32_t kResendAfterMs = 200;
    static constexpr std::uint32_t kLifeMs = 500;
    static constexpr std::uint64_t kLastSeq = 99999;  // then 1 again

    // A pending message: as sent, how often resent, its first send tick.
    struct Pending {
        protocol::service::PAPSimpleUDP msg;
        std::uint32_t resendCount = 0;
        std::uint32_t sendTime = 0;
    };

    explicit SvcSendUdpHandler(SvcLinkMgr* mgr);
    virtual ~SvcSendUdpHandler();
    SvcSendUdpHandler(const SvcSendUdpHandler&) = delete;
    SvcSendUdpHandler& operator=(const SvcSendUdpHandler&) = delete;

    // The channel starts over towards ip:port (the login state goes, pending
    // messages stay); true when the connect could be started.
    bool createUdpLink(std::uint32_t ip, std::uint16_t port);
    bool isReady();
    // sid and subsid of the user record.
    void sendUdpReq(std::uint16_t serviceType, const std::string& payload);
    void sendUdpReq(std::uint16_t serviceType, std::uint32_t sid, std::uint32_t subsid,
                    const std::string& payload);
    // The channel's answers: login, ping and acknowledgement; others are ignored.
    void handle(IProtoPacket* packet, std::uint16_t linkType);
    void _loginUdp(const std::string& reason);

    void onSimpleUDPLoginRes(const protocol::service::PAPSimpleUDPLoginRes& res,
                             std::uint32_t resCode);
    void onSimpleUDPPingRes(const protocol::service::PAPSimpleUDPPingRes& res);
    void onSimpleUDPAck(const protocol::service::PAPSimpleUDPAck& ack);

    // Timer ticks.
    void onTimerRetryLogin();
    void onTimerPing();
    void onTimerRetryPacket();

    SvcUdpLink* udpLink() const { return m_udpLink; }
    bool loggedIn() const { return m_loggedIn; }
    bool ready() const { return m_ready; }
    std::uint64_t lastSeq() const { return m_seqId; }
    const std::map<std::uint64_t, Pending>& pending() const { return m_pending; }

private:
    std::uint64_t nextSeq();
    bool canSend();
    void dropExpired(std::uint32_t now);

    SvcUdpLink* m_udpLink;
    SvcLinkMgr* m_mgr;
    bool m_loggedIn = false;
    std::uint32_t m_nRetryCount = 0;
    std::uint64_t m_missedPings = 0;
    std::uint64_t m_seqId = 1;
    bool m_ready = false;
    std::map<std::uint64_t, Pending> m_pending;
    // (first send tick, sequence number) in send order: the oldest pending
    // messages are found without a walk of the map.
    std::deque<std::pair<std::uint32_t, std::uint64_t>> m_sendOrder;
    TimerHandler<SvcSendUdpHandler> m_retryLoginTimer;
    TimerHandler<SvcSendUdpHandler> m_pingTimer;
    TimerHandler<SvcSendUdpHandler> m_retryPacketTimer;
};
