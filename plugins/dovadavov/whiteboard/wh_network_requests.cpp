// The client's requests: each checks what the session allows, fills its
// message, builds the packet, logs, sends and does its follow-up.
#include "platform/win/clock.h"
#include "plugins/dovadavov/whiteboard/wh_network.h"
#include "plugins/dovadavov/whiteboard/wh_network_log.h"
#include "plugins/dovadavov/whiteboard/wh_packet.h"
#include "wbcommon/counter_timer.h"
#include "wbcommon/jvlog.h"

using namespace whnet;

namespace {

// A packet built for sending, or not built (length -1, already logged).
struct Built {
    // The packed bytes and their length. The bytes may be sent only when length is 0 or more.
    ZQBlockBuffer buffer;
    int length = -1;
    // Building happens in the constructor, so each request reads "const Built b(...); if (!b.ok())
    // return -1;". A failed build has already been logged by packWHPacket, and the request gives
    // up before anything is logged or sent.
    Built(std::uint32_t number, const Marshallable& body) {
        length = packWHPacket(buffer, number, body);
    }
    bool ok() const { return length >= 0; }
};

// Milliseconds from getServerTimeMs, cast to unsigned. Filled into the server_time field of
// session, paint, undo, redo, clear and class-break requests.
std::uint64_t serverTimeNow() {
    return static_cast<std::uint64_t>(getServerTimeMs());
}

}  // namespace

int WHNetWork::c2s_login() {
    // The tick is taken before the state check, so a refused call still overwrites
    // loginStartTick_.
    loginStartTick_ = timeGetTime();
    WHLOG(kTag) << " c2s_login state " << state_;
    // Login is allowed from Idle or LoggingIn only. A second call while LoggingIn sends another
    // request and restarts the login timer.
    if (state_ != Idle && state_ != LoggingIn) return -1;
    LoginReqPacket p;
    p.subchannel_id = subChannel32();
    p.terminal_id = owner_->ownTerminalId();
    p.app_name = owner_->appName();
    p.topic = owner_->topic();
    // The role goes out as its low byte only; for example, role 0x0102 is sent as 2.
    p.role = static_cast<std::uint8_t>(owner_->role() & 0xFF);
    // Each uri draws its own sequence number from nextSeqId; the same pattern is used by every
    // request below that carries a seq_id.
    p.seq_id = nextSeqId(whUri(whmsg::kLogin));
    const Built b(whmsg::kLogin, p);
    if (!b.ok()) return -1;
    WHLOG(kTag) << "c2s_login uid=" << owner_->uid() << " subchannel_id=" << p.subchannel_id
                << " terminal_id=" << p.terminal_id << " role=" << p.role << " topic=" << p.topic
                << " app_name=" << p.app_name;
    const int result = sendPacket(b.buffer.data(), b.length);
    // The state changes and the timer starts whatever sendPacket returned; the caller gets that
    // result.
    setState(LoggingIn);
    startLoginTimer();
    return result;
}

int WHNetWork::c2s_logout() {
    ChannelSeqPacket p;
    p.subchannel_id = subChannel32();
    // Logout carries only the subchannel: no session id and no seq id from nextSeqId.
    const Built b(whmsg::kLogout, p);
    if (!b.ok()) return -1;
    WHLOG(kTag) << "c2s_logout subchannel_id=" << p.subchannel_id;
    const int result = sendPacket(b.buffer.data(), b.length);
    // The local session is reset after the send, even when the send failed.
    resetSession();
    return result;
}

int WHNetWork::c2s_createSession() {
    // Idle is split out only to log a hint. Every state other than Online returns -1.
    if (state_ == Idle) {
        WHLOG(kTag) << "c2s_createSession , at first, go to login";
        return -1;
    }
    if (state_ != Online) return -1;
    WHLOG(kTag) << "c2s_createSession";
    SessionReqPacket p;
    p.subchannel_id = subChannel32();
    p.server_time = serverTimeNow();
    p.topic = owner_->topic();
    // The owner gives seconds and the packet wants milliseconds; for example, a beginTime of 3600
    // is sent as 3600000.
    p.order_begin_time = owner_->beginTime() * 1000;
    p.order_end_time = owner_->endTime() * 1000;
    p.appid = owner_->mediaId();
    p.seq_id = nextSeqId(whUri(whmsg::kCreateSession));
    const Built b(whmsg::kCreateSession, p);
    if (!b.ok()) return -1;
    WHLOG(kTag) << "c2s_createSession subchannel_id=" << p.subchannel_id << " topic=" << p.topic
                << " appid=" << p.appid << " order_begin_time=" << p.order_begin_time
                << " packet.order_end_time=" << p.order_end_time;
    const int result = sendPacket(b.buffer.data(), b.length);
    // The create timer starts after the send, whatever it returned.
    startCreateSessionTimer();
    return result;
}

int WHNetWork::c2s_restoreSession(const std::string& sessionId) {
    if (state_ == Idle) {
        WHLOG(kTag) << "c2s_restoreSession: at first, go to login";
        return -1;
    }
    if (state_ != Online) return -1;
    WHLOG(kTag) << "c2s_restoreSession:sessionId " << sessionId;
    SessionReqPacket p;
    p.subchannel_id = subChannel32();
    p.server_time = serverTimeNow();
    // Restore uses the same packet as create, but puts the session id to restore into the topic
    // field.
    p.topic = sessionId;
    p.order_begin_time = owner_->beginTime() * 1000;
    p.order_end_time = owner_->endTime() * 1000;
    p.appid = owner_->mediaId();
    p.seq_id = nextSeqId(whUri(whmsg::kRestoreSession));
    const Built b(whmsg::kRestoreSession, p);
    if (!b.ok()) return -1;
    WHLOG(kTag) << "c2s_restoreSession session_id=" << sessionId
                << " subchannel_id=" << p.subchannel_id
                << " order_begin_time=" << p.order_begin_time
                << " packet.order_end_time=" << p.order_end_time;
    const int result = sendPacket(b.buffer.data(), b.length);
    startRestoreSessionTimer();
    return result;
}

int WHNetWork::c2s_keepAlive() {
    // Heartbeats are sent only while Online; the session id is read from currentSessionId without
    // the isSessionReady check.
    if (state_ != Online) return -1;
    KeepAliveReqPacket p;
    p.subchannel_id = subChannel32();
    p.session_id = currentSessionId();
    // The current page id is converted from QString with narrow, and the paint count is cast to
    // unsigned.
    p.frame_id = narrow(owner_->currentPageId());
    p.terminal_id = owner_->ownTerminalId();
    p.app_name = owner_->appName();
    p.topic = owner_->topic();
    p.paint_count = static_cast<std::uint32_t>(owner_->currentPaintCount());
    p.role = static_cast<std::uint8_t>(owner_->role() & 0xFF);
    p.seq_id = nextSeqId(whUri(whmsg::kKeepAlive));
    const Built b(whmsg::kKeepAlive, p);
    if (!b.ok()) return -1;
    WHLOG(kTag) << "c2s_keepAlive session_id=" << p.session_id
                << " subchannel_id=" << p.subchannel_id << " frame_id=" << p.frame_id
                << " paint_count=" << p.paint_count << " role=" << p.role << " topic=" << p.topic
                << " app_name=" << p.app_name;
    const int result = sendPacket(b.buffer.data(), b.length);
    // This heartbeat's seq id is recorded after the send, even when the send failed.
    addHeartbeat(p.seq_id);
    return result;
}

int WHNetWork::c2s_syncTime() {
    if (state_ != Online) return -1;
    SyncTimeReqPacket p;
    p.subchannel_id = subChannel32();
    WHLOG(kTag) << "c2s_syncTime subchannel_id=" << p.subchannel_id;
    const std::int64_t now = win::wallClockMs();
    // The wall clock is split into whole seconds and the rest in milliseconds; for example,
    // 1234567 ms gives seconds 1234 and sub_seconds 567.
    p.time.seconds = static_cast<std::uint32_t>(now / 1000);
    p.time.sub_seconds = static_cast<std::uint32_t>(now % 1000);
    p.seq_id = nextSeqId(whUri(whmsg::kSyncTime));
    const Built b(whmsg::kSyncTime, p);
    if (!b.ok()) return -1;
    // Unlike the other timed requests, the sync timer starts before the send.
    startSyncTimeTimer();
    return sendPacket(b.buffer.data(), b.length);
}

int WHNetWork::c2s_endSession(std::uint8_t reason) {
    // Requests scoped to a session go through isSessionReady instead of the Online state check.
    if (!isSessionReady()) {
        WHLOG(kTag) << " c2s_endSession (session == null) ";
        return -1;
    }
    WHLOG(kTag) << " c2s_endSession ";
    EndSessionReqPacket p;
    p.session_id = currentSessionId();
    p.subchannel_id = subChannel32();
    p.reason = reason;
    // End-session takes no seq id from nextSeqId.
    const Built b(whmsg::kEndSession, p);
    if (!b.ok()) return -1;
    WHLOG(kTag) << "c2s_endSession session_id=" << p.session_id
                << " subchannel_id=" << p.subchannel_id << " reason=" << p.reason;
    return sendPacket(b.buffer.data(), b.length);
}

int WHNetWork::c2s_getUserList() {
    if (!isSessionReady()) return -1;
    ChannelSeqPacket p;
    p.subchannel_id = subChannel32();
    p.seq_id = nextSeqId(whUri(whmsg::kGetUserList));
    const Built b(whmsg::kGetUserList, p);
    if (!b.ok()) return -1;
    WHLOG(kTag) << "c2s_getUserList subchannel_id=" << p.subchannel_id;
    return sendPacket(b.buffer.data(), b.length);
}

int WHNetWork::c2s_getClassBreakInfoReq() {
    if (!isSessionReady()) return -1;
    ClassBreakInfoReqPacket p;
    p.session_id = currentSessionId();
    p.subchannel_id = subChannel32();
    p.server_time = serverTimeNow();
    p.seq_id = nextSeqId(whUri(whmsg::kGetClassBreakInfo));
    const Built b(whmsg::kGetClassBreakInfo, p);
    if (!b.ok()) return -1;
    // The same line is written under the general tag and the break tag.
    for (const char* tag : {kTag, kTagBreak})
        WHLOG(tag) << "c2s_getClassBreakInfoReq session_id=" << p.session_id
                   << " subchannel_id=" << p.subchannel_id;
    return sendPacket(b.buffer.data(), b.length);
}

int WHNetWork::c2s_getFrameInfo(const std::string& frameId) {
    if (!isSessionReady()) return -1;
    WHLOG(kTag) << " c2s_getFrameInfo frameId " << frameId;
    GetFrameInfoReqPacket p;
    p.session_id = currentSessionId();
    p.subchannel_id = subChannel32();
    p.frame_id = frameId;
    // Frame info takes no seq id from nextSeqId.
    const Built b(whmsg::kGetFrameInfo, p);
    if (!b.ok()) return -1;
    WHLOG(kTag) << "c2s_getFrameInfo session_id=" << p.session_id
                << " subchannel_id=" << p.subchannel_id << " frame_id=" << p.frame_id;
    return sendPacket(b.buffer.data(), b.length);
}

int WHNetWork::c2s_goFrame(const std::string& frameId) {
    if (!isSessionReady()) {
        WHLOG(kTag) << "c2s_goFrame: session == null";
        return -1;
    }
    WHLOG(kTag) << "c2s_goFrame: frame_id " << frameId;
    GoFrameReqPacket p;
    p.session_id = currentSessionId();
    p.subchannel_id = subChannel32();
    p.frame_id = frameId;
    // msec holds the sender's wall clock, not the server time.
    p.msec = static_cast<std::uint64_t>(win::wallClockMs());
    const Built b(whmsg::kGoFrame, p);
    if (!b.ok()) return -1;
    WHLOG(kTag) << "c2s_goFrame session_id=" << p.session_id << " subchannel_id=" << p.subchannel_id
                << " frame_id=" << p.frame_id;
    // The send tick and frame id are recorded before the send, replacing any earlier pending
    // go-frame.
    pendingGoFrame_ = PendingGoFrame{timeGetTime(), frameId};
    return sendPacket(b.buffer.data(), b.length);
}

int WHNetWork::c2s_addFrame(const std::string& frameId, const std::string& frameOpaque,
                            std::uint8_t flag) {
    if (!isSessionReady()) {
        WHLOG(kTag) << "c2s_addFrame:  (session == null)";
        return -1;
    }
    AddFrameReqPacket p;
    p.session_id = currentSessionId();
    p.subchannel_id = subChannel32();
    p.frame_id = frameId;
    p.frame_opaque = frameOpaque;
    p.seq_id = nextSeqId(whUri(whmsg::kAddFrame));
    p.from_uid = owner_->uid();
    const Built b(whmsg::kAddFrame, p);
    if (!b.ok()) return -1;
    WHLOG(kTag) << "c2s_addFrame session_id=" << p.session_id
                << " subchannel_id=" << p.subchannel_id << " frame_id=" << p.frame_id
                << " from_uid=" << p.from_uid << " frame_opaque=" << p.frame_opaque;
    const int result = sendPacket(b.buffer.data(), b.length);
    // The summary is built after the send and kept in the pending entry.
    const std::string summary = " frameid " + p.frame_id + " subsid " + dec(p.subchannel_id) +
                                " sessionId " + p.session_id + " wb_seq_id " + dec(p.seq_id) +
                                " from_uid " + dec(p.from_uid);
    // The entry is keyed by frame id. The single-shot timer is started again with
    // kAddFrameInterval on every add-frame request.
    pendingAddFrames_.insert(frameId, PendingAddFrame{frameId, frameOpaque, flag, timeGetTime(),
                                                      "[c2s_addFrame]" + summary});
    addFrameTimer_->setSingleShot(true);
    addFrameTimer_->start(kAddFrameInterval);
    return result;
}

int WHNetWork::c2s_paintReq(const std::string& frameId, const std::string& paintId,
                            const std::string& paintStream, int source) {
    if (!isSessionReady()) return -1;
    PaintReqPacket p;
    p.session_id = currentSessionId();
    p.subchannel_id = subChannel32();
    p.frame_id = frameId;
    p.paint = PaintData(paintId, paintStream);
    // The paint counter advances before the build, so a refused build still uses up a number.
    p.paint_number = paintSeq_++;
    p.server_time = serverTimeNow();
    p.seq_id = nextSeqId(whUri(whmsg::kPaint));
    const Built b(whmsg::kPaint, p);
    if (!b.ok()) return -1;
    WHLOG(kTag) << "c2s_paintData session_id=" << p.session_id << " frame_id=" << p.frame_id
                << " paint_id=" << p.paint.paint_id;
    const int result = sendPacket(b.buffer.data(), b.length);
    // Only source 1 records pendingPaint_ (replacing the previous one) and logs MOUSE_RELEASE with
    // its tick. Other sources just send.
    if (source == 1) {
        const std::uint64_t tick = timeGetTime();
        pendingPaint_ = PendingPaint{
            frameId, tick,
            " frameid " + frameId + " paint_id " + paintId + " paint_stream " + paintStream};
        WHLOG(kTagElk) << "MOUSE_RELEASE send " << frameId << " " << tick;
    }
    return result;
}

int WHNetWork::c2s_undo(const std::string& frameId, const std::vector<std::string>& paintIds) {
    if (!isSessionReady()) {
        // Undo logs a refusal through jvlogerror under kTagJV; redo uses WHLOG.
        jvlogerror(kTagJV, u"c2s_undo : (session == null)");
        return -1;
    }
    return sendUndoRedo(whmsg::kUndo, "c2s_undo", frameId, paintIds);
}

int WHNetWork::c2s_redo(const std::string& frameId, const std::vector<std::string>& paintIds) {
    if (!isSessionReady()) {
        WHLOG(kTag) << " c2s_redo: (session == null)";
        return -1;
    }
    return sendUndoRedo(whmsg::kRedo, "c2s_redo", frameId, paintIds);
}

// Shared body of undo and redo. The callers have already checked the session, and message picks
// both the packet's uri and its seq counter.
int WHNetWork::sendUndoRedo(std::uint32_t message, const char* name, const std::string& frameId,
                            const std::vector<std::string>& paintIds) {
    UndoRedoReqPacket p;
    p.session_id = currentSessionId();
    p.subchannel_id = subChannel32();
    p.frame_id = frameId;
    p.server_time = serverTimeNow();
    p.uid = owner_->uid();
    p.paint_ids = paintIds;
    p.seq_id = nextSeqId(whUri(message));
    const Built b(message, p);
    if (!b.ok()) return -1;
    WHLOG(kTag) << name << " session_id=" << p.session_id << " subchannel_id=" << p.subchannel_id
                << " frame_id=" << p.frame_id << " uid=" << p.uid
                << " paint_id=" << (paintIds.empty() ? std::string() : paintIds.front())
                << " paint_size=" << static_cast<unsigned>(paintIds.size());
    return sendPacket(b.buffer.data(), b.length);
}

int WHNetWork::c2s_clear(const std::string& frameId) {
    if (!isSessionReady()) {
        WHLOG(kTag) << " c2s_clearPaint: (session == null)";
        return -1;
    }
    // The uid of the caller is sent as cleared_uid.
    ClearPaintReqPacket p;
    p.session_id = currentSessionId();
    p.subchannel_id = subChannel32();
    p.frame_id = frameId;
    p.server_time = serverTimeNow();
    p.cleared_uid = owner_->uid();
    p.seq_id = nextSeqId(whUri(whmsg::kClearPaint));
    const Built b(whmsg::kClearPaint, p);
    if (!b.ok()) return -1;
    WHLOG(kTag) << "c2s_clearPaint session_id=" << p.session_id
                << " subchannel_id=" << p.subchannel_id << " frame_id=" << p.frame_id
                << " cleared_uid=" << p.cleared_uid;
    return sendPacket(b.buffer.data(), b.length);
}

int WHNetWork::c2s_beginClassAckReq(std::uint32_t toUid, std::string reqId) {
    if (!isSessionReady()) return -1;
    // Begin-class acknowledgement reuses the stop-class ack packet, with ack_type 3; the stop acks
    // use 1 or 2.
    StopClassAckReqPacket p;
    p.session_id = currentSessionId();
    p.subchannel_id = subChannel32();
    p.to_uid = toUid;
    p.ack_type = 3;
    p.ack = "agree begin class";
    p.req_id = std::move(reqId);
    p.seq_id = nextSeqId(whUri(whmsg::kBeginClassAck));
    const Built b(whmsg::kBeginClassAck, p);
    if (!b.ok()) return -1;
    WHLOG(kTag) << "c2s_beginClassAckReq session_id=" << p.session_id
                << " subchannel_id=" << p.subchannel_id;
    return sendPacket(b.buffer.data(), b.length);
}

int WHNetWork::c2s_stopClass(std::uint32_t reason, std::string reasonMsg) {
    if (!isSessionReady()) return -1;
    StopClassReqPacket p;
    p.session_id = currentSessionId();
    p.subchannel_id = subChannel32();
    p.reason = reason;
    p.reason_msg = std::move(reasonMsg);
    // The request id is the tick count in decimal. It is kept in lastStopClassReqId_ before the
    // build, so a refused build still replaces it.
    p.req_id = std::to_string(win::tickCount());
    lastStopClassReqId_ = p.req_id;
    p.wb_seq_id = nextSeqId(whUri(whmsg::kStopClass));
    const Built b(whmsg::kStopClass, p);
    if (!b.ok()) return -1;
    WHLOG(kTag) << "c2s_stopClass subchannel_id=" << p.subchannel_id << " req_id=" << p.req_id
                << " wb_seq_id=" << p.wb_seq_id << " reason=" << p.reason
                << " reason_msg=" << p.reason_msg;
    const int result = sendPacket(b.buffer.data(), b.length);
    // Any nonzero send result is logged as a failure and returned unchanged.
    if (result != 0) WHLOG(kTag) << "c2s_stopClass: failure";
    return result;
}

int WHNetWork::c2s_stopClassAckReq(std::uint32_t toUid, std::string reqId,
                                   bool bComplaintStopClass) {
    if (!isSessionReady()) return -1;
    StopClassAckReqPacket p;
    p.session_id = currentSessionId();
    p.subchannel_id = subChannel32();
    p.to_uid = toUid;
    // A complaint stop is acknowledged with type 2, an ordinary stop with 1.
    p.ack_type = bComplaintStopClass ? 2 : 1;
    p.ack = "agree stop class";
    p.req_id = std::move(reqId);
    p.seq_id = nextSeqId(whUri(whmsg::kStopClassAck));
    const Built b(whmsg::kStopClassAck, p);
    if (!b.ok()) return -1;
    WHLOG(kTag) << "StopClassAckReqPacket session_id=" << p.session_id
                << " subchannel_id=" << p.subchannel_id << " to_uid=" << p.to_uid
                << " req_id=" << p.req_id << " bComplaintStopClass=" << bComplaintStopClass;
    return sendPacket(b.buffer.data(), b.length);
}

int WHNetWork::c2s_startClassBreakReq() {
    if (!isSessionReady()) return -1;
    StartClassBreakReqPacket p;
    p.session_id = currentSessionId();
    p.subchannel_id = subChannel32();
    p.uid = owner_->uid();
    p.server_time = serverTimeNow();
    p.seq_id = nextSeqId(whUri(whmsg::kStartClassBreak));
    const Built b(whmsg::kStartClassBreak, p);
    if (!b.ok()) return -1;
    for (const char* tag : {kTag, kTagBreak})
        WHLOG(tag) << "c2s_startClassBreakReq session_id=" << p.session_id
                   << " subchannel_id=" << p.subchannel_id;
    return sendPacket(b.buffer.data(), b.length);
}

int WHNetWork::c2s_userInfoChange(const std::string& status) {
    if (!isSessionReady()) return -1;
    // No session id goes in this packet, yet isSessionReady still gates it.
    UserInfoChangeReqPacket p;
    p.subchannel_id = subChannel32();
    p.status = status;
    p.seq_id = nextSeqId(whUri(whmsg::kUserInfoChange));
    const Built b(whmsg::kUserInfoChange, p);
    if (!b.ok()) return -1;
    WHLOG(kTag) << "c2s_userInfoChange subchannel_id" << p.subchannel_id << " status=" << p.status;
    return sendPacket(b.buffer.data(), b.length);
}

int WHNetWork::c2s_userMessageReq(const std::string& type, const std::string& message,
                                  const std::vector<std::uint32_t>& toUids) {
    if (!isSessionReady()) return -1;
    UserMessageReqPacket p;
    p.session_id = currentSessionId();
    p.subchannel_id = subChannel32();
    // An empty uid list is sent as a zero count.
    p.to_uids = toUids;
    p.type = type;
    p.message = message;
    p.seq_id = nextSeqId(whUri(whmsg::kUserMessage));
    const Built b(whmsg::kUserMessage, p);
    if (!b.ok()) return -1;
    WHLOG(kTag) << "c2s_userMessageReq session_id:" << p.session_id
                << " subchannel_id:" << p.subchannel_id << " type:" << p.type
                << " message:" << p.message
                << " toUid size:" << static_cast<unsigned>(toUids.size()) << " seqid:" << p.seq_id;
    return sendPacket(b.buffer.data(), b.length);
}
