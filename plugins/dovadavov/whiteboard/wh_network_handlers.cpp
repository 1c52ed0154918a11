// Server messages of the session, clock, heartbeat, class control, class
// breaks and users. Every handler reads its whole message first; a message
// cut short is dropped (readMessage logs it).
#include <atomic>

#include "platform/win/clock.h"
#include "plugins/dovadavov/whiteboard/wh_network.h"
#include "plugins/dovadavov/whiteboard/wh_network_log.h"
#include "plugins/dovadavov/whiteboard/wh_packet.h"
#include "wbcommon/counter_timer.h"
#include "wbcommon/json_value.h"
#include "wbcommon/jvlog.h"

using namespace whnet;

namespace {

// Login, create-session and restore-session replies all treat response code 0 or 3 as a granted
// session. Any other code sends the caller down its failure path.
bool sessionAccepted(std::uint16_t respCode) {
    return respCode == 0 || respCode == 3;
}

// The byte as one character of the text.
std::string rawChar(std::uint8_t c) {
    // Used for single-byte fields such as teacher_online_flag and early, so the log shows the byte
    // as a character rather than as a number.
    return std::string(1, static_cast<char>(c));
}

// Integer, 32-bit unsigned and bool members are cast from scalar(), so a true bool gives 1. A
// member of any other kind, such as a string "5" or a double, yields 0, and callers cannot tell it
// apart from a real zero.
std::uint32_t uintMember(const JsonValue& object, const std::u16string& key) {
    const JsonValue& v = object.member(key);
    switch (v.kind()) {
        case JsonValue::Integer:
        case JsonValue::UInt32:
        case JsonValue::Bool:
            return static_cast<std::uint32_t>(v.scalar());
        default:
            return 0;
    }
}

// Converts the UTF-16 member through QString to a std::string. Any member that is not a string
// gives an empty string.
std::string textMember(const JsonValue& object, const std::u16string& key) {
    const JsonValue& v = object.member(key);
    return v.isString() ? QString::fromStdU16String(v.text()).toStdString() : std::string();
}

// The last class-duration broadcast's tick, for the delay watch.
std::atomic<bool> g_durationSeen{false};
// Both atomics live at namespace scope, so every WHNetWork object in the process shares one
// last-tick value.
std::atomic<std::uint64_t> g_lastDurationTick{0};

}  // namespace

void WHNetWork::s2c_LoginResp(ZQUnPack& up) {
    LoginRespPacket m;
    if (!readMessage(up, m, "s2c_LoginResp")) return;
    const std::string trace =
        "s2c_LoginResp resp_code=" + dec(m.resp_code) + " session_id=" + m.session_id +
        " current_frameid=" + m.current_frameid + " flag_bit=" + dec(m.flag_bit) +
        " teacher_online_flag=" + rawChar(m.teacher_online_flag) +
        " current_teacher_uid=" + dec(m.current_teacher_uid) +
        " heartbeat_interval=" + dec(m.heartbeat_interval) + " version=" + dec(m.version);
    WHLOG(kTag) << trace;
    // The trace is logged and uploaded with loginStartTick_ before any check, so replies that are
    // rejected below are still recorded.
    owner_->upElk(loginStartTick_, "loginwb", "s2c_LoginResp " + trace, "WHNetWork::s2c_LoginResp",
                  0);
    // A reply that arrives while not LoggingIn is reported as a login failure and changes no
    // state.
    if (state_ != LoggingIn) {
        WHLOG(kTag) << " s2c_LoginResp exception";
        reportLoginResult("WHNetWork::s2c_LoginResp(ZQUnPack &unpack) exception", "Failure");
        return;
    }
    // A reply for another subchannel, or one whose sequence id CheckSeqId rejects, is dropped
    // without a report and leaves loginTimer_ running.
    if (!checkChannelId(m.subchannel_id)) return;
    if (!CheckSeqId(whUri(whmsg::kLogin), m.wb_seq_id)) return;
    // A refused code is reported as a failure and passed to the status notifier as 31002 with the
    // code as value. The state stays LoggingIn and loginTimer_ is not stopped.
    if (!sessionAccepted(m.resp_code)) {
        reportLoginResult("WHNetWork::s2c_LoginResp(ZQUnPack &unpack) err " + dec(m.resp_code),
                          "Failure");
        owner_->notifyStatus(31002, m.resp_code);
        return;
    }
    // Online is set and the login timer stopped only after every check passes. The time sync below
    // is requested in both branches.
    setState(Online);
    loginTimer_->stop();
    emit sigNetCmd(3, 0, 0, QVariant(), QVariant::fromValue<quint64>(m.passed_on));
    owner_->setLoginSettings(m.heartbeat_interval, m.version);
    c2s_syncTime();
    // A session_id of one character or less counts as no session. The client then creates a
    // session when the owner has no lesson session id, or restores that id, and the reply to that
    // request runs the rest of the startup. A longer id is taken over at once: keep-alive, user
    // list, break info, sigStart and a jump to current_frameid.
    if (m.session_id.size() > 1) {
        setSession(m.session_id);
        startKeepAliveTimer();
        c2s_getUserList();
        c2s_getClassBreakInfoReq();
        emit sigStart();
        emit sigGo2Frame(wide(m.current_frameid), true);
        reportLoginResult("WHNetWork::s2c_LoginResp(ZQUnPack &unpack) ", "Success");
    } else {
        const std::string lessonSession = owner_->lessonSessionId();
        if (lessonSession.empty())
            c2s_createSession();
        else
            c2s_restoreSession(lessonSession);
    }
    // The flag bits are stored in both branches, even while a create or restore request is still
    // pending.
    owner_->setClassStatusFlags(m.flag_bit);
}

void WHNetWork::s2c_CreateSessionResp(ZQUnPack& up) {
    SessionRespPacket m;
    if (!readMessage(up, m, "s2c_CreateSessionResp")) return;
    WHLOG(kTag) << "s2c_CreateSessionResp resp_code=" << m.resp_code
                << " session_id=" << m.session_id << " subchannel_id=" << m.subchannel_id
                << " flag_bit=" << m.flag_bit;
    // A refused code goes to the notifier as 31000 and leaves createSessionTimer_ running.
    if (!sessionAccepted(m.resp_code)) {
        WHLOG(kTag) << "s2c_CreateSessionResp error";
        owner_->notifyStatus(31000, m.resp_code);
        return;
    }
    // Only the answer to the latest attempt ends the retries: a late reply to
    // an earlier one must not, or a lost current reply would never give up.
    if (!checkChannelId(m.subchannel_id)) {
        WHLOG(kTag) << "s2c_CreateSessionResp checkChannelId error";
        return;
    }
    if (!CheckSeqId(whUri(whmsg::kCreateSession), m.wb_seq_id)) {
        WHLOG(kTag) << "s2c_CreateSessionResp CheckSeqId error";
        return;
    }
    // The timer stops before the session comparison below, so a reply naming the current or an
    // older session still ends the retries.
    createSessionTimer_->stop();
    // When a session is already held, a reply naming that session is ignored. A reply whose
    // getSessionSerial value is lower than the current one is dropped. An equal or higher serial
    // replaces the session: with the current serial at 5, a reply with 4 is dropped and a reply
    // with 6 is stored.
    if (hasSession()) {
        if (isCurrentSession(m.session_id)) {
            WHLOG(kTag) << "s2c_CreateSessionResp session exist";
            return;
        }
        if (getSessionSerial(currentSessionId()) > getSessionSerial(m.session_id)) {
            WHLOG(kTag) << "s2c_CreateSessionResp Session is outdated error " << m.session_id;
            return;
        }
    }
    // Same startup tail as a login that carries a session, except that sigNetCmd 4106 and
    // sigLoadDefaultPage take the place of the login signal and the frame jump.
    setSession(m.session_id);
    startKeepAliveTimer();
    owner_->setClassStatusFlags(m.flag_bit);
    emit sigNetCmd(4106, 0, 0, QVariant(), QVariant());
    emit sigLoadDefaultPage();
    emit sigStart();
    c2s_getUserList();
    c2s_getClassBreakInfoReq();
}

void WHNetWork::s2c_RestoreSessionResp(ZQUnPack& up) {
    SessionRespPacket m;
    if (!readMessage(up, m, "s2c_RestoreSessionResp")) return;
    WHLOG(kTag) << "s2c_RestoreTopicSessionResp resp_code=" << m.resp_code
                << " session_id=" << m.session_id << " subchannel_id=" << m.subchannel_id
                << " flag_bit=" << m.flag_bit << " heartbeat_interval=" << m.heartbeat_interval;
    // A refused code goes to the notifier as 31017 and leaves restoreSessionTimer_ running.
    if (!sessionAccepted(m.resp_code)) {
        owner_->notifyStatus(31017, m.resp_code);
        return;
    }
    // As for createSession: only a reply that passes the checks ends the retries.
    if (m.session_id != owner_->lessonSessionId()) return;
    if (!checkChannelId(m.subchannel_id)) return;
    if (!CheckSeqId(whUri(whmsg::kRestoreSession), m.wb_seq_id)) return;
    restoreSessionTimer_->stop();
    setSession(m.session_id);
    startKeepAliveTimer();
    owner_->setClassStatusFlags(m.flag_bit);
    // Unlike create, no default page is loaded; the restored session's content is left as it is.
    emit sigNetCmd(4107, 0, 0, QVariant(), QVariant());
    emit sigStart();
    c2s_getUserList();
    c2s_getClassBreakInfoReq();
}

void WHNetWork::s2c_LogoutResp(ZQUnPack& up) {
    LogoutRespPacket m;
    if (!readMessage(up, m, "s2c_LogoutResp")) return;
    WHLOG(kTag) << "s2c_LogoutResp resp_code=" << m.resp_code << " session_id=" << m.session_id;
    // Only a reply naming the current session resets it, and only when the state is not Idle. Any
    // other reply is just logged.
    if (isCurrentSession(m.session_id) && state_ != Idle) resetSession();
}

void WHNetWork::s2c_EndSessionNotice(ZQUnPack& up) {
    EndSessionNoticePacket m;
    if (!readMessage(up, m, "s2c_EndSessionNotice")) return;
    WHLOG(kTag) << "s2c_EndSessionNotice session_id=" << m.session_id
                << " subchannel_id=" << m.subchannel_id << " reason=" << m.reason;
    // The subchannel id is widened to 64 bits to compare with the owner's. Only a match emits
    // sigByeBye, and session_id plays no part.
    if (std::uint64_t{m.subchannel_id} == owner_->subChannelId())
        emit sigByeBye();
    else
        jvloginfo(kTagJV, u"WHNetWork::s2c_EndSessionNotice not current channel packet.");
}

void WHNetWork::s2c_EndSessionResp(ZQUnPack& up) {
    ReplyHeadPacket m;
    if (!readMessage(up, m, "s2c_EndSessionResp")) return;
    WHLOG(kTag) << "s2c_EndSessionResp resp_code=" << m.resp_code << " session_id=" << m.session_id;
}

void WHNetWork::s2c_UserInfoChangeResp(ZQUnPack& up) {
    ReplyKeptPacket m;
    if (!readMessage(up, m, "s2c_UserInfoChangeResp")) return;
    WHLOG(kTag) << "s2c_UserInfoChangeResp resp_code=" << m.resp_code
                << " session_id=" << m.session_id;
}

// The unpacker is not read at all, so the payload of this message is left unparsed.
void WHNetWork::s2c_BroadCastOpaqueReq(ZQUnPack&) {
    WHLOG(kTag) << "s2c_BroadCastOpaqueReq";
}

void WHNetWork::s2c_UserMessageResp(ZQUnPack& up) {
    UserMessageRespPacket m;
    if (!readMessage(up, m, "s2c_UserMessageResp")) return;
    WHLOG(kTag) << "s2c_UserMessageResp resp_code=" << m.resp_code << " session_id:" << m.session_id
                << ", toUid size:" << static_cast<unsigned>(m.to_uids.size());
}

void WHNetWork::s2c_SyncTimeResp(ZQUnPack& up) {
    SyncTimeRespPacket m;
    if (!readMessage(up, m, "s2c_SyncTimeResp")) return;
    // A nonzero code leaves the previous server time offset in place.
    if (m.resp_code != 0) {
        WHLOG(kTag) << "s2c_SyncTimeResp err resp_code=" << m.resp_code
                    << " session_id=" << m.session_id;
        return;
    }
    WHLOG(kTag) << " s2c_SyncTimeResp code " << m.second.seconds << " " << m.second.sub_seconds
                << " " << m.first.seconds << " " << m.first.sub_seconds << " wb_seq_id "
                << m.wb_seq_id;
    // sub_seconds is treated as microseconds and seconds as whole seconds, so both stamps end in
    // milliseconds. first is compared with the local wall clock as the request's send time, and
    // second is the server's stamp.
    const std::uint64_t now = static_cast<std::uint64_t>(win::wallClockMs());
    const std::uint64_t first =
        std::uint64_t{m.first.seconds} * 1000 + std::uint64_t{m.first.sub_seconds} / 1000;
    const std::uint64_t second =
        std::uint64_t{m.second.seconds} * 1000 + std::uint64_t{m.second.sub_seconds} / 1000;
    // A clock that stepped back since the request gives no round trip.
    const std::uint64_t half = now >= first ? (now - first) >> 1 : 0;
    // Example: first gives 1,000,000 ms, now is 1,000,200 and second gives 2,000,500. Then half is
    // 100, serverRealMillTime is 2,000,400 and the stored offset is 2,000,400 − 1,000,200 =
    // 1,000,200.
    const std::int64_t serverRealMillTime =
        static_cast<std::int64_t>(second) - static_cast<std::int64_t>(half);
    WHLOG(kTag) << "s2c_SyncTimeResp resp_code=" << m.resp_code << " session_id=" << m.session_id
                << " serverRealMillTime=" << serverRealMillTime << " currentMillTime=" << now;
    setServerTimeOffset(serverRealMillTime - static_cast<std::int64_t>(now));
    // The offset is set before this call and whatever it returns; its result is not used.
    CheckSeqId(whUri(whmsg::kSyncTime), m.wb_seq_id);
}

void WHNetWork::s2c_HeartbeatResp(ZQUnPack& up) {
    HeartbeatRespPacket m;
    if (!readMessage(up, m, "s2c_HeartbeatResp")) return;
    WHLOG(kTag) << "s2c_HeartbeatResp resp_code=" << m.resp_code << " " << m.heartbeat_id
                << " session_id " << m.session_id;
    OnHBRecv(m.heartbeat_id);
    // When the heartbeat's class_status differs from the stored break status, break info is
    // requested again. Its reply stores a new status, so a mismatch triggers one request per
    // heartbeat until the two agree.
    if (m.class_status != owner_->classBreakStatus()) {
        WHLOG(kTagBreak) << "s2c_HeartbeatResp resp_code=" << m.resp_code
                         << " packet.class_status =" << m.class_status;
        c2s_getClassBreakInfoReq();
    }
}

void WHNetWork::s2c_BeginClassMulticast(ZQUnPack& up) {
    BeginClassMulticastPacket m;
    if (!readMessage(up, m, "s2c_BeginClassMulticast")) return;
    WHLOG(kTag) << "s2c_BeginClassMulticast session_id=" << m.session_id
                << " subchannel_id=" << m.subchannel_id << " from_uid=" << m.from_uid
                << " msg=" << m.msg << " req_id=" << m.req_id;
    // Start-class and stop-class multicasts are only forwarded as signals with the sender and
    // req_id; no session or channel check is made here.
    emit sigBeginClass(m.from_uid, m.req_id);
}

void WHNetWork::s2c_StopClassMulticast(ZQUnPack& up) {
    StopClassMulticastPacket m;
    if (!readMessage(up, m, "s2c_StopClassMulticast")) return;
    WHLOG(kTag) << "s2c_StopClassMulticast session_id=" << m.session_id
                << " subchannel_id=" << m.subchannel_id << " from_uid=" << m.from_uid
                << " reason=" << m.reason << " msg=" << m.msg << " req_id=" << m.req_id;
    emit sigStopClass(m.from_uid, m.req_id, m.reason);
}

void WHNetWork::s2c_StopClassResp(ZQUnPack& up) {
    ClassReqRespPacket m;
    if (!readMessage(up, m, "s2c_StopClassResp")) return;
    WHLOG(kTag) << "s2c_StopClassResp resp_code=" << m.resp_code << " session_id=" << m.session_id
                << " req_id=" << m.req_id;
    // Only the answer to a stop-class request this client sent.
    if (!lastStopClassReqId_.empty() && m.req_id == lastStopClassReqId_) emit sigByeBye();
}

void WHNetWork::s2c_BeginClassResp(ZQUnPack& up) {
    ClassReqRespPacket m;
    if (!readMessage(up, m, "s2c_BeginClassResp")) return;
    WHLOG(kTag) << "s2c_BeginClassResp resp_code=" << m.resp_code << " session_id=" << m.session_id
                << " req_id=" << m.req_id;
}

void WHNetWork::s2c_BeginClassAckResp(ZQUnPack& up) {
    ClassReqRespPacket m;
    if (!readMessage(up, m, "s2c_BeginClassAckResp")) return;
    WHLOG(kTag) << "s2c_BeginClassAckResp resp_code=" << m.resp_code
                << " session_id=" << m.session_id << " req_id=" << m.req_id;
}

void WHNetWork::s2c_StopClassAckResp(ZQUnPack& up) {
    ClassReqRespPacket m;
    if (!readMessage(up, m, "s2c_StopClassAckResp")) return;
    WHLOG(kTag) << "s2c_StopClassAckResp resp_code=" << m.resp_code
                << " session_id=" << m.session_id << " req_id=" << m.req_id;
}

void WHNetWork::s2c_BeginClassAckMulticast(ZQUnPack& up) {
    ClassAckMulticastPacket m;
    if (!readMessage(up, m, "s2c_BeginClassAckMulticast")) return;
    WHLOG(kTag) << "s2c_BeginClassAckMulticast session_id=" << m.session_id
                << " subchannel_id=" << m.subchannel_id << " from_uid=" << m.from_uid
                << " ack_type=" << m.ack_type << " msg=" << m.msg;
}

void WHNetWork::s2c_StopClassAckNotice(ZQUnPack& up) {
    ClassAckMulticastPacket m;
    if (!readMessage(up, m, "s2c_StopClassAckNotice")) return;
    WHLOG(kTag) << "s2c_StopClassAckNotice session_id=" << m.session_id
                << " subchannel_id=" << m.subchannel_id << " from_uid=" << m.from_uid
                << " ack_type=" << m.ack_type << " msg=" << m.msg;
}

void WHNetWork::s2c_ClassDurationBroadcast(ZQUnPack& up) {
    ClassDurationBroadcastPacket m;
    if (!readMessage(up, m, "s2c_ClassDurationBroadcast")) return;
    const std::string trace = "s2c_ClassDurationBroadcast session_id=" + m.session_id +
                              " subchannel_id=" + dec(m.subchannel_id) +
                              " flag_bit=" + dec(m.flag_bit) + " early=" + rawChar(m.early) +
                              " duration=" + dec(m.duration) +
                              " left_duration=" + dec(m.left_duration) + " reserve=" + m.reserve;
    WHLOG(kTag) << trace;
    // Example: with the last tick at 10,000 and now at 75,000, the gap of 65,000 exceeds 60,000.
    // The delay is uploaded with 10,000 as its start tick. If now is below last, the unsigned
    // difference is very large and is also uploaded.
    const std::uint64_t now = timeGetTime();
    // exchange returns false only for the first broadcast, which seeds the tick so that its gap is
    // zero.
    if (!g_durationSeen.exchange(true)) g_lastDurationTick.store(now);
    const std::uint64_t last = g_lastDurationTick.load();
    if (now - last > 60000)
        owner_->upElk(last, "durationnotifydelay", trace, "WHNetWork::s2c_ClassDurationBroadcast",
                      0);
    // The tick is updated before the session check, so broadcasts for other sessions also reset
    // the delay watch.
    g_lastDurationTick.store(now);
    if (!isCurrentSession(m.session_id)) {
        WHLOG(kTag) << "s2c_ClassDurationBroadcast session is != " << m.session_id;
        return;
    }
    owner_->setClassDuration(m.flag_bit, m.early, m.duration, m.left_duration, m.extra, m.reserve);
}

void WHNetWork::s2c_StartClassBreakResp(ZQUnPack& up) {
    ReplyKeptPacket m;
    if (!readMessage(up, m, "s2c_StartClassBreakResp")) return;
    // The same line goes under both the general tag and the class-break tag.
    for (const char* tag : {kTag, kTagBreak})
        WHLOG(tag) << "s2c_StartClassBreakResp resp_code=" << m.resp_code
                   << " session_id=" << m.session_id;
}

void WHNetWork::s2c_ResumeClassResp(ZQUnPack& up) {
    ReplyKeptPacket m;
    if (!readMessage(up, m, "s2c_ResumeClassResp")) return;
    for (const char* tag : {kTag, kTagBreak})
        WHLOG(tag) << "s2c_ResumeClassResp resp_code=" << m.resp_code
                   << " session_id=" << m.session_id;
}

void WHNetWork::s2c_ClassStatusChangeBroadcast(ZQUnPack& up) {
    ClassStatusChangeBroadcastPacket m;
    if (!readMessage(up, m, "s2c_ClassStatusChangeBroadcast")) return;
    for (const char* tag : {kTag, kTagBreak})
        WHLOG(tag) << "s2c_ClassStatusChangeBroadcast session_id=" << m.session_id
                   << " class_status=" << m.class_status
                   << " break_count=" << static_cast<unsigned>(m.breaks.size());
    for (std::size_t i = 0; i < m.breaks.size(); ++i)
        WHLOG(kTagBreak) << "s2c_ClassStatusChangeBroadcast break_count="
                         << static_cast<unsigned>(m.breaks.size())
                         << " number:" << static_cast<unsigned>(i)
                         << " break_begintime=" << m.breaks[i].break_begintime
                         << " break_endtime=" << m.breaks[i].break_endtime;
    // The owner's break status and list are replaced as a whole. The same happens for the break
    // info reply below, where resp_code and session_id are only logged.
    owner_->setClassBreakInfo(m.class_status, m.breaks);
}

void WHNetWork::s2c_GetClassBreakInfoResp(ZQUnPack& up) {
    ClassBreakInfoRespPacket m;
    if (!readMessage(up, m, "s2c_GetClassBreakInfoResp")) return;
    for (const char* tag : {kTag, kTagBreak})
        WHLOG(tag) << "s2c_GetClassBreakInfoResp resp_code=" << m.resp_code
                   << " session_id=" << m.session_id << " class_status=" << m.class_status
                   << " break_count=" << static_cast<unsigned>(m.breaks.size());
    for (std::size_t i = 0; i < m.breaks.size(); ++i)
        WHLOG(kTagBreak) << "s2c_GetClassBreakInfoResp break_count="
                         << static_cast<unsigned>(m.breaks.size())
                         << " number:" << static_cast<unsigned>(i)
                         << " break_begintime=" << m.breaks[i].break_begintime
                         << " break_endtime=" << m.breaks[i].break_endtime;
    owner_->setClassBreakInfo(m.class_status, m.breaks);
}

void WHNetWork::s2c_UserInOutBroadcast2(ZQUnPack& up) {
    UserInOutBroadcastPacket m;
    if (!readMessage(up, m, "s2c_UserInOutBroadcast2")) return;
    WHLOG(kTag) << "s2c_UserInOutBroadcast2 session_id=" << m.session_id << " uid=" << m.uid
                << " action_type=" << m.action_type << " terminal_id=" << m.terminal_id
                << " user_size=" << static_cast<unsigned>(m.users.size());
    // The uid, terminal and action are handed to the owner together with the full user list that
    // came in the message.
    owner_->userInOutChange(m.uid, m.terminal_id, m.action_type, m.users);
}

void WHNetWork::s2c_UserInfoChangeBroadcast(ZQUnPack& up) {
    UserInfoChangeBroadcastPacket m;
    if (!readMessage(up, m, "s2c_UserInfoChangeBroadcast")) return;
    WHLOG(kTag) << "s2c_UserInfoChangeBroadcast session_id=" << m.session_id << " uid=" << m.uid
                << " terminal_id=" << m.terminal_id << " status=" << m.status;
    owner_->uerInfoChange(m.uid, m.terminal_id, m.status);
}

void WHNetWork::s2c_UserListResp2(ZQUnPack& up) {
    UserListRespPacket m;
    if (!readMessage(up, m, "s2c_UserListResp2")) return;
    WHLOG(kTag) << "s2c_UserListResp2 resp_code=" << m.resp_code << " session_id=" << m.session_id
                << " user_size=" << static_cast<unsigned>(m.users.size())
                << " wb_seq_id=" << m.wb_seq_id;
    // A list whose sequence id CheckSeqId rejects is dropped, and the stored users stay as they
    // were.
    if (!CheckSeqId(whUri(whmsg::kGetUserList), m.wb_seq_id)) return;
    owner_->userListChange(m.users);
}

void WHNetWork::s2c_UserMessageNotice(ZQUnPack& up) {
    UserMessageNoticePacket m;
    if (!readMessage(up, m, "s2c_UserMessageNotice")) return;
    JsonValue json;
    // The message is parsed once. When parsing fails, each branch below still forwards its call,
    // with zero counts.
    const bool parsed = parseJsonText(m.message, json);
    const std::string fields =
        " session_id=" + m.session_id + " subchannel_id=" + dec(m.subchannel_id) +
        " fromuid:" + dec(m.fromuid) + " type:" + m.type + " message:" + m.message;
    if (m.type == "msg.addTag") {
        const std::uint32_t counts = parsed ? uintMember(json, u"counts") : 0;
        WHLOG(kTag) << "s2c_UserMessageNotice msg.addTag" << fields
                    << " tagMessage_counts:" << counts;
        owner_->addTagStar(m.fromuid, counts);
    } else if (m.type == "msg.addHomework") {
        std::uint32_t counts = 0, idx = 0, type = 0;
        std::string content;
        if (parsed) {
            counts = uintMember(json, u"counts");
            JsonValue inner;
            if (parseJsonText(textMember(json, u"homeworkContent"), inner)) {
                idx = uintMember(inner, u"idx");
                type = uintMember(inner, u"type");
                content = textMember(inner, u"content");
            }
        }
        WHLOG(kTag) << "s2c_UserMessageNotice msg.addHomework" << fields << " counts:" << counts
                    << " intdex:" << idx;
        // The owner takes type before idx, which is the reverse of the order in the log line.
        owner_->addHomeworkQuestion(m.fromuid, counts, type, idx, content);
    } else {
        WHLOG(kTag) << "s2c_UserMessageNotice no this type" << fields;
    }
}
