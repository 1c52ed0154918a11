#pragma once
// The client side of the protobuf reliable messages. The server numbers the
// reliable messages of every user group (broadcast) and of every service
// type sent to the user (unicast) with a 64-bit sequence number and a server
// timestamp; this object keeps, per group and per service type, the last
// number and timestamp it accepted, and:
//   - delivers a received message that is the next or a newer one, drops
//     repeats and old ones, and asks for the messages of a gap (retrieve
//     requests), which are delivered as the server returns them;
//   - asks for the server's state when groups are joined or service types
//     subscribed ("Init") and every 5000 ms for all of them (sync), and
//     treats a newer server state like a gap.
// Delivery goes to the dispatcher's deliverServiceData.
//
// A state or message with number and timestamp both 0 resets the stored
// state (number and timestamp) and is not delivered. A body that does not
// parse is dropped: its defaults would read as such a reset. At most
// kMaxStates groups and kMaxStates service types keep a state; beyond that
// the oldest goes, with one log line per run of drops.
//
// Owned by the core. Threads: the core thread only (packets through the
// runner, the sync timer on the runner, the transport's login and logout,
// the control answers); no lock. reportRecvTrace runs on the thread that
// builds a packet's task and touches no state of this object.
#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "service/core/timer_handler.h"
#include "service/linkora_api.h"
#include "service/reliable/capped_keys.h"
#include "service/schema/base.pb.h"
#include "service/schema/protobuf_carriage.h"
#include "service/transport/itranspt.h"

class SvcCore;
class IProtoPacket;
struct SvcTraceInfo;

// Called through in this order (the sync timer calls onReliGetSeqStateReq
// through it). The core destroys the state object itself, never through
// this interface.
class LINKORA_API IRlimsgReq {
public:
    virtual void sendReliGetSeqStateReq(std::string tag, const std::set<std::uint32_t>& types,
                                        const std::set<protocol::service::UserGroupIdType>& groups,
                                        std::uint16_t linkType) = 0;
    virtual void onReliRetriveBcMsgReq(zel::protocol::PReliRetriveBcMsgReq& req,
                                       std::uint16_t linkType) = 0;
    virtual void onReliRetriveUcMsgReq(zel::protocol::PReliRetriveUcMsgReq& req,
                                       std::uint16_t linkType) = 0;
    virtual void onReliGetSeqStateReq() = 0;
    virtual void initReliSeqState(std::set<std::uint32_t> types,
                                  std::set<protocol::service::UserGroupIdType> groups,
                                  std::uint16_t linkType) = 0;

protected:
    ~IRlimsgReq() = default;
};

struct ReliSeqState {
    std::uint64_t currentTimestamp = 0;
    std::uint64_t currentReliSeqId = 0;
};

class LINKORA_API SvcRliMsg : public IRlimsgReq {
public:
    using GroupId = protocol::service::UserGroupIdType;

    static constexpr std::uint32_t kGetSeqStateReqUri = (7009u << 8) | 8;
    static constexpr std::uint32_t kGetSeqStateResUri = (7010u << 8) | 8;
    static constexpr std::uint32_t kRetriveBcReqUri = (7005u << 8) | 8;
    static constexpr std::uint32_t kRetriveBcResUri = (7006u << 8) | 8;
    static constexpr std::uint32_t kRetriveUcReqUri = (7007u << 8) | 8;
    static constexpr std::uint32_t kRetriveUcResUri = (7008u << 8) | 8;
    static constexpr std::uint32_t kBroadcastMsgUri = (5025u << 8) | 6;
    static constexpr std::uint32_t kUnicastMsgUri = (5024u << 8) | 6;
    static constexpr std::uint32_t kSyncMs = 5000;
    static constexpr std::size_t kMaxStates = 4096;

    explicit SvcRliMsg(SvcCore* core);
    ~SvcRliMsg();
    SvcRliMsg(const SvcRliMsg&) = delete;
    SvcRliMsg& operator=(const SvcRliMsg&) = delete;

    void sendReliGetSeqStateReq(std::string tag, const std::set<std::uint32_t>& types,
                                const std::set<GroupId>& groups, std::uint16_t linkType) override;
    void onReliRetriveBcMsgReq(zel::protocol::PReliRetriveBcMsgReq& req,
                               std::uint16_t linkType) override;
    void onReliRetriveUcMsgReq(zel::protocol::PReliRetriveUcMsgReq& req,
                               std::uint16_t linkType) override;
    void onReliGetSeqStateReq() override;
    void initReliSeqState(std::set<std::uint32_t> types, std::set<GroupId> groups,
                          std::uint16_t linkType) override;

    // The dispatcher's entries.
    void onRecv_PBReliBroadcastMsg(IProtoPacket* packet, std::uint16_t linkType);
    void onRecv_PBReliUnicastMsg(IProtoPacket* packet, std::uint16_t linkType);
    void onRecv_PBReliGetSeqStateRes(IProtoPacket* packet, std::uint16_t linkType);
    void onRecv_PBReliRetriveBcMsgRes(IProtoPacket* packet, std::uint16_t linkType);
    void onRecv_PBReliRetriveUcMsgRes(IProtoPacket* packet, std::uint16_t linkType);

    // The transport's login and logout.
    void startRliTimer();
    void stopRliTimer();

    // The trace report of a received reliable message (any of the four
    // kinds: they share appid, trace_id and span_id); false for no packet.
    template <class M>
    bool reportRecvTrace(M& msg, std::uint32_t uri, const std::string& action, IProtoPacket* packet,
                         std::uint16_t linkType);

    const std::map<GroupId, ReliSeqState>& groupStates() const { return m_groupStates; }
    const std::map<std::uint32_t, ReliSeqState>& userStates() const { return m_userStates; }

private:
    bool checkReliGroupMsgStatus(const std::string& tag,
                                 const zel::protocol::ReliGroupMsgStatus& status,
                                 std::uint16_t linkType, bool fromStateRes);
    bool checkReliUserMsgStatus(const std::string& tag,
                                const zel::protocol::ReliUserMsgStatus& status,
                                std::uint16_t linkType, bool fromStateRes);
    void initReliGcStatus(const zel::protocol::ReliGroupMsgStatus& status);
    void initReliUcStatus(const zel::protocol::ReliUserMsgStatus& status);
    void resetGroupMsgStatus(const GroupId& group);
    void resetUserMsgStatus(std::uint32_t serviceType);
    void dispatchProto(std::uint32_t serviceType, const std::string& payload, int connId,
                       std::uint16_t linkType);
    void send(std::uint32_t uri, const google::protobuf::Message& msg, SvcTraceInfo& trace,
              std::uint16_t linkType, bool traceReport);
    void storeGroupState(const GroupId& group, std::uint64_t timestamp, std::uint64_t seq);
    void storeUserState(std::uint32_t serviceType, std::uint64_t timestamp, std::uint64_t seq);
    void reportTrace(std::uint32_t appid, const std::string& traceId, const std::string& spanId,
                     std::uint32_t uri, const std::string& action);

    SvcCore* m_core;
    std::map<GroupId, ReliSeqState> m_groupStates;
    std::map<std::uint32_t, ReliSeqState> m_userStates;
    ProtoTimer<SvcRliMsg> m_syncTimer;
    CappedKeys<GroupId> m_groupAge{kMaxStates};
    CappedKeys<std::uint32_t> m_userAge{kMaxStates};
};

template <class M>
bool SvcRliMsg::reportRecvTrace(M& msg, std::uint32_t uri, const std::string& action,
                                IProtoPacket* packet, std::uint16_t) {
    if (!packet) return false;
    ProtobufFromPacket(*packet, msg);  // a body that does not parse reports empty ids
    reportTrace(msg.appid(), msg.trace_id(), msg.span_id(), uri, action);
    return true;
}
