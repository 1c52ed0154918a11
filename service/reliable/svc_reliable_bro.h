#pragma once
// Reliable group broadcast: delivers the server's numbered broadcasts
// (PDlUserGroupReliableMsg) in sequence order per user group. A group takes
// part once an acknowledgement of type 1 has named it (a channel); messages
// of other groups are dropped.
//
// A message that follows the last one of its group is delivered at once
// (deliverServiceData on the access-point link). One that leaves a gap is
// held and a recovery starts: a retrieve request per channel, the server's
// acknowledgement, then dispatch passes 100 ms apart, at most 100 messages of
// a group each, that deliver the held messages in order and ask again for a
// gap left. A recovery also starts after each access-point login. Six
// attempts without success end it: what is held goes out in order, gaps and
// all. Deliveries and the numbers missing between them are counted per
// service type and sent as metrics at each periodic statistics report.
//
// Bounds against a server that fills memory: at most kMaxChannels channels
// (the oldest goes, with what it holds), kMaxHeld held messages in all (the
// lowest number of the group that grew goes; of the fullest group when that
// one holds only the new message) and kMaxCountedTypes counted service types.
// Each run of drops writes one log line. An outage of kMaxOutageSeconds or
// more sends no retrieve request but still starts the recover timer, so held
// messages never wait for ever.
//
// One per process for its whole life. Each core hands itself over when it
// is built (init) and is forgotten when it goes. Threads: the core thread
// only; no lock. A delivery may come back in here (a packet-carrying payload
// is dispatched again); the passes allow for it.
#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "service/core/timer_handler.h"
#include "service/linkora_api.h"
#include "service/reliable/capped_keys.h"
#include "service/reliable/reliable_records.h"
#include "service/transport/itranspt.h"

class SvcCore;
class IProtoPacket;

class LINKORA_API SvcReliableBro {
public:
    using GroupId = protocol::service::UserGroupIdType;
    using Msg = protocol::service::PDlUserGroupReliableMsg;
    using Buffer = std::map<std::uint64_t, Msg>;

    enum Status : std::uint32_t {
        kNormal = 0,
        kRecovering = 1,
        kRetryAsked = 2,
        kFailed = 3,
        kRecovered = 4,
    };
    static constexpr std::uint32_t kRecoverMs = 15000;
    static constexpr std::uint32_t kDispatchMs = 100;
    static constexpr std::size_t kDispatchBatch = 100;
    static constexpr std::uint32_t kMaxRetries = 6;
    static constexpr std::uint32_t kMaxOutageSeconds = 600;
    static constexpr std::size_t kMaxChannels = 256;
    static constexpr std::size_t kMaxHeld = 100000;
    static constexpr std::size_t kMaxCountedTypes = 4096;
    static constexpr std::uint32_t kMetricsId = 3525;

    static SvcReliableBro* getInstance();

    void init(SvcCore* core);
    void forgetCore() { m_core = nullptr; }
    SvcCore* core() const { return m_core; }

    // The dispatcher's entry: the message and the acknowledgement.
    void handle(IProtoPacket* packet);
    void onPDlUserGroupReliableMsg(const Msg& msg, int resCode);
    void onPClientRetrieveReliableMsgAck(
        const protocol::service::PClientRetrieveReliableMsgAck& ack, int resCode);
    // After an access-point login, on a gap and on the server's retry.
    void onLinkRecover();
    void recoverTimerHandler();
    void dispatchTimerHandler();
    // The periodic statistics report's turn: the delivery counters as one
    // metrics request, then they start again.
    void sendStatMetrics();
    // The metrics body for the counters; "" when there is none to send.
    static std::string statMetricsBody(const std::map<std::uint32_t, std::uint32_t>& delivered,
                                       std::uint32_t lost, std::uint32_t lostBelow200,
                                       const std::string& clientVersion);

    std::uint32_t status() const { return m_status; }
    std::uint32_t retryCount() const { return m_retryCount; }
    const std::map<GroupId, std::uint64_t>& channels() const { return m_channels; }
    const std::map<GroupId, Buffer>& buffers() const { return m_buffers; }
    const std::set<GroupId>& recovering() const { return m_recovering; }
    const std::map<GroupId, std::uint64_t>& deliveredSeq() const { return m_deliveredSeq; }
    const std::map<std::uint32_t, std::uint32_t>& deliveredCount() const {
        return m_deliveredCount;
    }
    std::uint32_t lostCount() const { return m_lostCount; }
    std::uint32_t lostBelow200() const { return m_lostBelow200; }
    std::size_t heldCount() const { return m_held; }
    bool recoverTimerStarted() const { return m_recoverTimer.isStarted(); }
    bool dispatchTimerStarted() const { return m_dispatchTimer.isStarted(); }
    // Forgets every channel, message and counter, as a new process starts
    // (tests).
    void resetState();

private:
    SvcReliableBro() = default;

    void deliver(const GroupId& group, const Msg& msg);
    void countDelivered(const GroupId& group, std::uint32_t serviceType, std::uint64_t seq);
    void hold(const GroupId& group, const Msg& msg);
    void addChannel(const GroupId& group);
    void sendRetrieve(const GroupId& group, std::uint64_t fromSeq, std::uint32_t outageSeconds,
                      std::uint64_t toSeq);
    // Takes the lowest held message of the group out of its buffer.
    Msg takeFirst(Buffer& buffer);

    std::map<GroupId, std::uint64_t> m_channels;  // group -> the highest number received
    std::map<GroupId, Buffer> m_buffers;
    std::set<GroupId> m_recovering;
    std::uint32_t m_status = kNormal;
    TimerHandler<SvcReliableBro> m_recoverTimer;
    TimerHandler<SvcReliableBro> m_dispatchTimer;
    SvcCore* m_core = nullptr;
    std::uint32_t m_retryCount = 0;
    std::map<GroupId, std::uint64_t> m_deliveredSeq;
    std::map<std::uint32_t, std::uint32_t> m_deliveredCount;
    std::uint32_t m_lostCount = 0;
    std::uint32_t m_lostBelow200 = 0;

    CappedKeys<GroupId> m_channelAge{kMaxChannels};
    CappedKeys<std::uint32_t> m_countAge{kMaxCountedTypes};
    std::size_t m_held = 0;
    bool m_heldDropping = false;
};
