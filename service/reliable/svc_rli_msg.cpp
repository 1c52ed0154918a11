/*
 * Keeps a stored {timestamp, number} per user group and per service type, and checks each arriving
 * reliable broadcast or unicast against it before the payload reaches the proto handler. A check
 * that finds numbers missing sends a retrieve request for them and stores the server's number at
 * once, so the retransmissions that answer it are dispatched with no second check. A state answer
 * tagged "Init" seeds the stored state. Any other tag, such as the one sent by the repeating sync
 * timer, checks each entry and asks for what is missing up to the server's current number.
 * Requests leave on the core's link unless the server's packet came on another.
 */
#include "service/reliable/svc_rli_msg.h"

#include "base/log/zellog.h"
#include "protocol/packet/proto_packet.h"
#include "protocol/task/proto_task.h"
#include "service/core/svc_core.h"
#include "service/core/svc_trace_info.h"
#include "service/dispatch/svc_proto_handler.h"
#include "service/report/svc_report.h"
#include "service/schema/trace_id.h"
#include "service/transport/svc_transport.h"
#include "service/user/svc_my_info.h"

using zel::protocol::PReliBroadcastMsg;
using zel::protocol::PReliGetSeqStateReq;
using zel::protocol::PReliGetSeqStateRes;
using zel::protocol::PReliRetriveBcMsgReq;
using zel::protocol::PReliRetriveBcMsgRes;
using zel::protocol::PReliRetriveUcMsgReq;
using zel::protocol::PReliRetriveUcMsgRes;
using zel::protocol::PReliUnicastMsg;
using zel::protocol::ReliGroupMsgStatus;
using zel::protocol::ReliUserMsgStatus;

#define RLILOG ZELLOG("RLIMSG", 1)

namespace {

// The context that marks a state request as the first one; its answer seeds state instead of
// checking it.
const char kInitTag[] = "Init";

std::string groupKeyText(std::uint64_t type, std::uint64_t id) {
    return "userGroupType=" + std::to_string(type) + "; userGroupId=" + std::to_string(id);
}

}  // namespace

SvcRliMsg::SvcRliMsg(SvcCore* core) : m_core(core) {}

// The sync timer is removed from the core's task thread before the core is forgotten, because
// stopRliTimer needs m_core to reach that thread.
SvcRliMsg::~SvcRliMsg() {
    stopRliTimer();
    m_core = nullptr;
}

// ---- state

void SvcRliMsg::storeGroupState(const GroupId& group, std::uint64_t timestamp, std::uint64_t seq) {
    // Only a new key is aged: an update returns early and keeps its place in the age order. When
    // the tracker hands back a key, that key's state is erased, and the log line is written only
    // when firstDrop() allows.
    const auto [it, added] = m_groupStates.insert_or_assign(group, ReliSeqState{timestamp, seq});
    if (!added) return;
    if (auto old = m_groupAge.inserted(group, m_groupStates.size())) {
        if (m_groupAge.firstDrop())
            RLILOG << "too many group states, dropping the oldest "
                   << groupKeyText(old->type, old->id);
        m_groupStates.erase(*old);
    }
}

// The same rule as for groups, keyed by service type.
void SvcRliMsg::storeUserState(std::uint32_t serviceType, std::uint64_t timestamp,
                               std::uint64_t seq) {
    const auto [it, added] =
        m_userStates.insert_or_assign(serviceType, ReliSeqState{timestamp, seq});
    if (!added) return;
    if (auto old = m_userAge.inserted(serviceType, m_userStates.size())) {
        if (m_userAge.firstDrop())
            RLILOG << "too many service type states, dropping the oldest appid " << *old;
        m_userStates.erase(*old);
    }
}

void SvcRliMsg::initReliGcStatus(const ReliGroupMsgStatus& s) {
    RLILOG << "INITRES==>BC groupIdType " << s.usergrouptype() << " groupid " << s.usergroupid()
           << "  curTS " << s.currenttimestamp() << " curReliSeq " << s.currentreliseqid();
    storeGroupState(GroupId{s.usergrouptype(), s.usergroupid()}, s.currenttimestamp(),
                    s.currentreliseqid());
}

void SvcRliMsg::initReliUcStatus(const ReliUserMsgStatus& s) {
    RLILOG << "INITRES=>UC appid " << s.appid() << " svrts " << s.currenttimestamp() << " svrseq "
           << s.currentreliseqid();
    storeUserState(s.appid(), s.currenttimestamp(), s.currentreliseqid());
}

// Only a known group is reset; an unknown group stays unknown, so its next message still fails the
// check.
void SvcRliMsg::resetGroupMsgStatus(const GroupId& group) {
    RLILOG << " RESET BC STATS  " << group.type << " " << group.id;
    // The number goes with the timestamp: a stale number would hold back
    // every message of the group's new count.
    if (auto it = m_groupStates.find(group); it != m_groupStates.end()) it->second = {};
}

// After the reset, the next message with a number N above 1 looks like a gap and asks for 1 to
// N-1.
void SvcRliMsg::resetUserMsgStatus(std::uint32_t serviceType) {
    RLILOG << " RESET UC STATS :appid " << serviceType;
    if (auto it = m_userStates.find(serviceType); it != m_userStates.end()) it->second = {};
}

// ---- checks

bool SvcRliMsg::checkReliGroupMsgStatus(const std::string& tag, const ReliGroupMsgStatus& s,
                                        std::uint16_t linkType, bool fromStateRes) {
    const GroupId group{s.usergrouptype(), s.usergroupid()};
    // When timestamp and number are both 0, the stored state is zeroed and false is returned, so
    // the message is not dispatched.
    if (s.currentreliseqid() == 0 && s.currenttimestamp() == 0) {
        resetGroupMsgStatus(group);
        return false;
    }
    const auto it = m_groupStates.find(group);
    // Unknown groups are never dispatched; storeGroupState runs for an unknown group only from an
    // Init answer.
    if (it == m_groupStates.end()) {
        RLILOG << tag << "ERROR: BC CHECK CANNOT FIND groupIdType "
               << groupKeyText(group.type, group.id);
        return false;
    }
    const ReliSeqState stored = it->second;
    // The unsigned difference is read as signed, so a lower server number gives a negative diff:
    // with 10 stored, server 9 gives -1 and server 12 gives 2.
    const auto diff = static_cast<std::int64_t>(s.currentreliseqid() - stored.currentReliSeqId);
    // A diff of 0 repeats the stored number, and the message is not dispatched.
    if (diff == 0) return false;
    const std::string compare = " SVR BC:type" + std::to_string(group.type) + " id " +
                                std::to_string(group.id) + " seq " +
                                std::to_string(s.currentreliseqid()) +
                                " localSeq :" + std::to_string(stored.currentReliSeqId);
    if (diff < 0) {
        RLILOG << tag << "==ERR==SDK drop BC msg, seq diff(" << static_cast<long long>(diff)
               << ") should <0 group " << compare;
        return false;
    }
    // A message one above the stored number is in order. Otherwise the missing range starts just
    // after the stored number; a message's own number is left out because it arrives now, while a
    // state answer's number is included. With 10 stored, message 13 asks for 11 to 12, and a state
    // answer of 11 asks for 11 to 11.
    if (diff == 1 && !fromStateRes) {
        RLILOG << tag << " RECV RIGHT BC " << compare;
    } else {
        RLILOG << "BC msg loss " << static_cast<long long>(diff);
        const std::uint64_t start = stored.currentReliSeqId + 1;
        const std::uint64_t end = fromStateRes ? s.currentreliseqid() : s.currentreliseqid() - 1;
        PReliRetriveBcMsgReq req;
        req.set_appid(0);
        req.set_uid(SvcMyInfo::getInstance()->uid);
        req.set_usergrouptype(group.type);
        req.set_usergroupid(group.id);
        req.set_myrecvlastts(stored.currentTimestamp);
        req.set_myrecvlastreliseqid(stored.currentReliSeqId);
        req.set_queryreliseqidstart(start);
        req.set_queryreliseqidend(end);
        RLILOG << tag << "==BC ReRequest: diff " << static_cast<long long>(diff) << " start "
               << start << " end " << end << " localSeq " << stored.currentReliSeqId << " svrSeq "
               << s.currentreliseqid();
        onReliRetriveBcMsgReq(req, linkType);
    }
    // The server's number is stored before the retransmissions arrive, so they pass through the
    // retrieve answers unchecked, and the next live message is compared with it.
    storeGroupState(group, s.currenttimestamp(), s.currentreliseqid());
    return true;
}

bool SvcRliMsg::checkReliUserMsgStatus(const std::string& tag, const ReliUserMsgStatus& s,
                                       std::uint16_t linkType, bool fromStateRes) {
    const std::uint32_t appid = s.appid();
    SvcTransport* transport = m_core ? m_core->transport() : nullptr;
    // A type the transport has not subscribed to, or a missing transport, is rejected before any
    // state is looked up.
    if (!transport || !transport->subscribedTypes().count(appid)) {
        RLILOG << tag << " ERROR: appid " << appid << "not in subscribe type list ";
        return false;
    }
    if (s.currentreliseqid() == 0 && s.currenttimestamp() == 0) {
        RLILOG << tag << " UC reset !appid " << appid;
        resetUserMsgStatus(appid);
        return false;
    }
    const auto it = m_userStates.find(appid);
    // Unlike a group, an unknown type is taken up from this message: its state is stored and the
    // message dispatched, with no request for earlier numbers.
    if (it == m_userStates.end()) {
        RLILOG << tag << "ERR CANNOT FIND UC SVR APPID " << appid;
        storeUserState(appid, s.currenttimestamp(), s.currentreliseqid());
        return true;
    }
    const ReliSeqState stored = it->second;
    const auto diff = static_cast<std::int64_t>(s.currentreliseqid() - stored.currentReliSeqId);
    if (diff == 0) return false;
    if (diff < 0) {
        RLILOG << tag << "===ERR DROP, RECV UC OLD MSG DIFF " << static_cast<long long>(diff)
               << "(svrSeq " << s.currentreliseqid() << " localSeq " << stored.currentReliSeqId
               << " )";
        return false;
    }
    if (diff == 1 && !fromStateRes) {
        RLILOG << tag << " OK RECV RIGHT UC , DIFF (" << static_cast<long long>(diff)
               << ") ==1, (svrSeq " << s.currentreliseqid() << " localSeq "
               << stored.currentReliSeqId << " )";
    } else {
        // The same range rule as for broadcasts, with the type's appid on the request.
        const std::uint64_t start = stored.currentReliSeqId + 1;
        const std::uint64_t end = fromStateRes ? s.currentreliseqid() : s.currentreliseqid() - 1;
        PReliRetriveUcMsgReq req;
        req.set_appid(appid);
        req.set_uid(SvcMyInfo::getInstance()->uid);
        req.set_myrecvlastts(stored.currentTimestamp);
        req.set_myrecvlastreliseqid(stored.currentReliSeqId);
        req.set_queryreliseqidstart(start);
        req.set_queryreliseqidend(end);
        RLILOG << tag << " ===ReReq UC LOSS " << static_cast<long long>(diff) << " (" << start
               << ", " << end << ") svrSeq " << s.currentreliseqid();
        onReliRetriveUcMsgReq(req, linkType);
    }
    storeUserState(appid, s.currenttimestamp(), s.currentreliseqid());
    return true;
}

// ---- received packets

void SvcRliMsg::onRecv_PBReliBroadcastMsg(IProtoPacket* packet, std::uint16_t linkType) {
    if (!packet) return;
    PReliBroadcastMsg msg;
    // A packet that does not parse is dropped with no log.
    if (!ProtobufFromPacket(*packet, msg)) return;
    // The message's own group, timestamp and number are checked as a status; only a true result
    // dispatches the payload, on the packet's connection.
    ReliGroupMsgStatus s;
    s.set_usergrouptype(msg.usergrouptype());
    s.set_usergroupid(msg.usergroupid());
    s.set_currenttimestamp(msg.timestamp());
    s.set_currentreliseqid(msg.reliseqid());
    if (checkReliGroupMsgStatus("RecvRliBcMsg=>", s, linkType, false))
        dispatchProto(msg.appid(), msg.msg(), packet->getConnId(), linkType);
}

void SvcRliMsg::onRecv_PBReliUnicastMsg(IProtoPacket* packet, std::uint16_t linkType) {
    if (!packet) return;
    PReliUnicastMsg msg;
    if (!ProtobufFromPacket(*packet, msg)) return;
    RLILOG << "RECV UC dataLen:" << static_cast<unsigned long long>(msg.msg().size())
           << " SvrSeq:" << msg.reliseqid() << " SvrTs " << msg.timestamp();
    ReliUserMsgStatus s;
    s.set_appid(msg.appid());
    s.set_currenttimestamp(msg.timestamp());
    s.set_currentreliseqid(msg.reliseqid());
    if (checkReliUserMsgStatus("RecvUC=>", s, linkType, false))
        dispatchProto(msg.appid(), msg.msg(), packet->getConnId(), linkType);
    else
        RLILOG << " RECV UC MSG ,checkReliUserMsgStatus FAIL ";
}

void SvcRliMsg::onRecv_PBReliGetSeqStateRes(IProtoPacket* packet, std::uint16_t linkType) {
    if (!packet) return;
    PReliGetSeqStateRes res;
    if (!ProtobufFromPacket(*packet, res)) return;
    // An exact "Init" context seeds every group and the first type. Any other context checks each
    // entry against stored state, which can send retrieve requests but never dispatches.
    const bool init = res.context() == kInitTag;
    for (const ReliGroupMsgStatus& s : res.groupmsgstatus()) {
        if (init)
            initReliGcStatus(s);
        else
            checkReliGroupMsgStatus("StateRes=>", s, linkType, true);
    }
    for (const ReliUserMsgStatus& s : res.usermsgstatus()) {
        if (init) {
            // An "Init" answer sets its first service type only.
            initReliUcStatus(s);
            break;
        }
        checkReliUserMsgStatus("StateRes=>", s, linkType, true);
    }
}

void SvcRliMsg::onRecv_PBReliRetriveBcMsgRes(IProtoPacket* packet, std::uint16_t linkType) {
    if (!packet) {
        RLILOG << "ERROR: CANNOT recv REGEN msg";
        return;
    }
    PReliRetriveBcMsgRes res;
    if (!ProtobufFromPacket(*packet, res)) return;
    // Retrieve requests built here set no context, so a non-empty one is not an answer to them and
    // is dropped.
    if (!res.context().empty()) {
        RLILOG << "REGEN BC RES CTX ERR";
        return;
    }
    int index = 0;
    // Retransmitted messages are dispatched in the server's order with no check, since the stored
    // number already covers them.
    for (const PReliBroadcastMsg& m : res.msgs()) {
        RLILOG << " RECV ReTrans BC size " << res.msgs_size() << " cur:" << index++
               << ": GROUPTYPE " << m.usergrouptype() << " GROUPID " << m.usergroupid();
        dispatchProto(m.appid(), m.msg(), packet->getConnId(), linkType);
    }
}

void SvcRliMsg::onRecv_PBReliRetriveUcMsgRes(IProtoPacket* packet, std::uint16_t linkType) {
    if (!packet) return;
    PReliRetriveUcMsgRes res;
    if (!ProtobufFromPacket(*packet, res)) return;
    if (!res.context().empty()) {
        RLILOG << "REGEN UC RES CTX ERR";
        return;
    }
    RLILOG << " RECV REGEN UC SIZE " << res.msgs_size();
    for (const PReliUnicastMsg& m : res.msgs())
        dispatchProto(m.appid(), m.msg(), packet->getConnId(), linkType);
}

// ---- requests

void SvcRliMsg::sendReliGetSeqStateReq(std::string tag, const std::set<std::uint32_t>& types,
                                       const std::set<GroupId>& groups, std::uint16_t linkType) {
    // The tag goes into the trace name, and only the Init request logs each type and group it asks
    // about.
    SvcTraceInfo trace = SvcMyInfo::getInstance()->makeTraceInfo(
        kGetSeqStateReqUri, "sendReliGetSeqStateReq_" + tag, true);
    if (tag == kInitTag) {
        for (std::uint32_t type : types)
            RLILOG << "INIT REQ :sub type" << type << " traceid " << trace.traceId;
        for (const GroupId& g : groups)
            RLILOG << " INIT REQ : GROUP  type " << g.type << " id " << g.id << " traceid "
                   << trace.traceId;
    }
    PReliGetSeqStateReq req;
    req.set_context(tag);
    for (std::uint32_t type : types) req.add_appid(type);
    req.set_uid(SvcMyInfo::getInstance()->uid);
    for (const GroupId& g : groups) {
        zel::protocol::UserGroupIdType* out = req.add_usergroups();
        out->set_usergrouptype(g.type);
        out->set_usergroupid(g.id);
    }
    req.set_trace_id(trace.traceId);
    req.set_span_id(trace.traceId);
    trace.isTrace = false;
    send(kGetSeqStateReqUri, req, trace, linkType, false);
}

void SvcRliMsg::onReliRetriveBcMsgReq(PReliRetriveBcMsgReq& req, std::uint16_t linkType) {
    SvcTraceInfo trace =
        SvcMyInfo::getInstance()->makeTraceInfo(kRetriveBcReqUri, "onReliRetriveBcMsgReq", true);
    req.set_trace_id(trace.traceId);
    req.set_span_id(trace.spanId);
    RLILOG << "ReReq BC=> " << req.queryreliseqidstart() << " - " << req.queryreliseqidend()
           << " traceid " << trace.traceId << " appid " << req.appid() << " uid " << req.uid();
    send(kRetriveBcReqUri, req, trace, linkType, true);
}

void SvcRliMsg::onReliRetriveUcMsgReq(PReliRetriveUcMsgReq& req, std::uint16_t linkType) {
    SvcTraceInfo trace =
        SvcMyInfo::getInstance()->makeTraceInfo(kRetriveUcReqUri, "onReliRetriveUcMsgReq", true);
    req.set_trace_id(trace.traceId);
    req.set_span_id(trace.spanId);
    RLILOG << "ReReq UC=> " << req.queryreliseqidstart() << " - " << req.queryreliseqidend()
           << " traceid " << trace.traceId << " appid " << req.appid() << " uid " << req.uid();
    send(kRetriveUcReqUri, req, trace, linkType, true);
}

// The sync timer's target asks for every subscribed type and joined group under a non-Init tag, so
// the answer is checked, not seeded; link type 0 picks the core's own link.
void SvcRliMsg::onReliGetSeqStateReq() {
    SvcTransport* transport = m_core ? m_core->transport() : nullptr;
    if (!transport) {
        RLILOG << "err: onReliGetSeqStateReq transporter is null  ";
        return;
    }
    sendReliGetSeqStateReq("getSeqState", transport->subscribedTypes(), transport->joinedGroups(),
                           0);
}

// The Init tag makes the answer seed state instead of checking it.
void SvcRliMsg::initReliSeqState(std::set<std::uint32_t> types, std::set<GroupId> groups,
                                 std::uint16_t linkType) {
    sendReliGetSeqStateReq(kInitTag, types, groups, linkType);
}

void SvcRliMsg::send(std::uint32_t uri, const google::protobuf::Message& msg, SvcTraceInfo& trace,
                     std::uint16_t linkType, bool traceReport) {
    if (!m_core) return;
    // The core's link is used when the caller passes 0 or the same type; a different type is
    // logged and used instead, so a request answering a packet from the service proxy goes back
    // that way even on an access-point core.
    const std::uint16_t coreType = m_core->viaAccessPoint ? kLinkAccessPoint : kLinkServiceProxy;
    std::uint16_t type = coreType;
    if (linkType != 0 && linkType != coreType) {
        RLILOG << "ERROR : LINKTYPE MISMATCH server :" << linkType << " core:" << coreType;
        type = linkType;
    }
    // Retrieve requests pass true and state requests false; it goes on as 1 or 0.
    m_core->send2(uri, msg, trace, type, traceReport ? 1 : 0);
}

// Hands the payload to the proto handler as service data of that type, with the connection and
// link it came in on; with no handler the payload is lost after one log line.
void SvcRliMsg::dispatchProto(std::uint32_t serviceType, const std::string& payload, int connId,
                              std::uint16_t linkType) {
    SvcProtoHandler* handler = m_core ? m_core->protoHandler() : nullptr;
    if (!handler) {
        // The payload is the application's: its size only.
        RLILOG << " ERROR : CANNOT DISPATCH MESSAGE("
               << static_cast<unsigned long long>(payload.size()) << " bytes)TO APP,NO HANDLER ";
        return;
    }
    handler->deliverServiceData(static_cast<std::uint16_t>(serviceType), payload, connId, linkType);
}

// ---- the sync timer

void SvcRliMsg::startRliTimer() {
    // The owner and the repeat flag are set on every start, even when there is no core to post to.
    m_syncTimer.setOwner(this, &SvcRliMsg::onReliGetSeqStateReq, "SvcRliMsg::reliSyncReqTimer");
    m_syncTimer.setRepeat(true);
    if (!m_core || !m_core->taskThread()) {
        RLILOG << " CANNOT POST RELIMSG TGIMER ,SVCORE IS NULL ";
        return;
    }
    // Two logins without a logout between them keep one schedule.
    m_core->taskThread()->remove(&m_syncTimer);
    // With repeat on, the timer fires every kSyncMs until stopRliTimer removes it.
    m_core->taskThread()->post(&m_syncTimer, kSyncMs, m_syncTimer.name());
}

void SvcRliMsg::stopRliTimer() {
    // With no core or task thread nothing is changed, the repeat flag included.
    if (!m_core || !m_core->taskThread()) return;
    RLILOG << "===STOP RELIMSG TIMER ";
    m_syncTimer.setRepeat(false);
    m_core->taskThread()->remove(&m_syncTimer);
}

// ---- trace

void SvcRliMsg::reportTrace(std::uint32_t appid, const std::string& traceId,
                            const std::string& spanId, std::uint32_t uri,
                            const std::string& action) {
    // With no core or report nothing is reported. Otherwise the trace event is posted under the
    // URI first, then the trace goes out with a fresh id beside the given one and the appid as
    // text.
    SvcReport* report = m_core ? m_core->report() : nullptr;
    if (!report) return;
    report->postTraceEvent(traceId, uri);
    report->reportTrace(200, traceId, newTraceId(), spanId, std::to_string(uri), action,
                        SvcMyInfo::uidSnapshot(), "appid:" + std::to_string(appid));
}
