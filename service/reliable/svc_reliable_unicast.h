#pragma once
// Reliable unicast delivery: puts the server's numbered unicast messages to
// this client back in order before they reach the dispatcher. Each message
// carries a complete framed packet, which goes back through the dispatcher
// as a received packet (a task on the core's runner, its trace report first).
//
// A message that follows the last one taken in is delivered at once. One
// that leaves a gap is held and a recovery starts: a retrieve request for
// what follows the last number, then the server's acknowledgement, then
// dispatch passes (100 ms apart, 100 messages each) that deliver the held
// messages in order and ask again for any gap left. A recovery also starts
// after each access-point login. Six attempts without success end it: every
// held message is then delivered in order, gaps and all.
//
// A message at or below the last one delivered is dropped (a repeat must not
// reach the dispatcher twice). At most kMaxPending messages are held; beyond
// that the lowest number goes, with one log line per run of drops. An outage
// of kMaxOutageSeconds or more sends no retrieve request but still starts
// the recover timer, so held messages never wait for ever.
//
// One per process for its whole life. Each core hands itself over when it
// is built (init) and is forgotten when it goes. Threads: the core thread
// only (packets through the runner, timer ticks, the access-point login);
// no lock.
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "service/core/timer_handler.h"
#include "service/linkora_api.h"

class SvcCore;
class IProtoPacket;

namespace protocol::service {
struct PDlReliableUnicastMsg2Client;
struct PClientRetrieveReliableMsgAck;
}  // namespace protocol::service

class LINKORA_API SvcReliableUnicast {
public:
    enum Status : std::uint32_t {
        kNormal = 0,
        kRecovering = 1,  // a request is out
        kRetryAsked = 2,
        kFailed = 3,  // deliver what is held, gaps and all
        kRecovered = 4,
    };
    static constexpr std::uint32_t kRecoverMs = 15000;
    static constexpr std::uint32_t kDispatchMs = 100;
    static constexpr std::size_t kDispatchBatch = 100;
    static constexpr std::uint32_t kMaxRetries = 6;
    static constexpr std::uint32_t kMaxOutageSeconds = 600;
    static constexpr std::size_t kMaxPending = 100000;

    static SvcReliableUnicast* getInstance();

    void init(SvcCore* core);
    void forgetCore() { m_core = nullptr; }
    SvcCore* core() const { return m_core; }

    // The dispatcher's entry: the message and the acknowledgement.
    void handle(IProtoPacket* packet);
    void onPDlReliableUnicastMsg2Client(const protocol::service::PDlReliableUnicastMsg2Client& msg,
                                        int resCode);
    void onPClientRetrieveReliableMsgAck(
        const protocol::service::PClientRetrieveReliableMsgAck& ack, int resCode);
    // After an access-point login, on a gap and on the server's retry.
    void onLinkRecover();
    void recoverTimerHandler();
    void dispatchTimerHandler();

    std::uint32_t status() const { return m_status; }
    std::uint64_t lastSeq() const { return m_lastSeq; }
    std::uint32_t retryCount() const { return m_retryCount; }
    const std::map<std::uint64_t, std::string>& pending() const { return m_pending; }
    bool recoverTimerStarted() const { return m_recoverTimer.isStarted(); }
    bool dispatchTimerStarted() const { return m_dispatchTimer.isStarted(); }
    // Forgets every message and number, as a new process starts (tests).
    void resetState();

private:
    SvcReliableUnicast() = default;

    // The payload as a packet of the access-point link; null (logged) when
    // the pool refuses it.
    IProtoPacket* makePacket(const std::string& payload);
    // Hands the packet to the dispatcher through the core's runner.
    void post(IProtoPacket* packet, std::uint64_t seq);
    bool deliver(const std::string& payload, std::uint64_t seq);
    void hold(std::uint64_t seq, const std::string& payload);
    void sendRetrieve(std::uint64_t fromSeq, std::uint32_t outageSeconds, std::uint64_t toSeq);
    // The walk the two timers share.
    void pass(bool recover);

    std::map<std::uint64_t, std::string> m_pending;
    std::uint64_t m_lastSeq = 0;  // the last taken in, delivered or held
    std::uint32_t m_status = kNormal;
    TimerHandler<SvcReliableUnicast> m_recoverTimer;
    TimerHandler<SvcReliableUnicast> m_dispatchTimer;
    SvcCore* m_core = nullptr;
    std::uint32_t m_retryCount = 0;
    std::optional<std::uint64_t> m_deliveredSeq;
    bool m_dropping = false;  // a run of drops at the cap is logged once
};
