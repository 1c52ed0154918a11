/*
 * Gives each whiteboard protocol message, and the small FrameInfo, WHBreakItem and CursorPoint
 * records, a marshal that pushes its fields onto a ZQPack and an unmarshal that pops them back in
 * the same order and widths. Nothing is tagged, so the order inside each pair is the wire format,
 * and the two methods must be edited together. Most requests lead with session_id and
 * subchannel_id, while the login, channel-seq, session, keep-alive and user-info-change requests
 * lead with subchannel_id. Responses lead with a u16 resp_code and session_id. Several readers
 * stop at a field boundary through hasTail when the stream is exhausted, so shorter messages still
 * decode.
 */
#include "plugins/dovadavov/whiteboard/wh_messages.h"

namespace {

// An optional tail is read only when a byte is left at its start.
bool hasTail(const ZQUnPack& up) {
    // Checks only that at least one byte is left, not that the whole tail is present. When it is
    // false the caller returns, and the skipped members keep whatever values they already held,
    // because no unmarshal here resets its members first.
    return up.remaining() > 0;
}

}  // namespace

void FrameInfo::marshal(ZQPack& p) const {
    p.pushVarstr(frame_id);
    p.pushVarstr(frame_opaque);
    // redo_list precedes undo_list on the wire; the reader pops them in the same order.
    p.pushContainer(redo_list);
    p.pushContainer(undo_list);
}

void FrameInfo::unmarshal(ZQUnPack& up) {
    up.popVarstr(frame_id);
    up.popVarstr(frame_opaque);
    up.popContainer(redo_list);
    up.popContainer(undo_list);
}

void WHBreakItem::marshal(ZQPack& p) const {
    // Begin time, then end time, each as 64 bits.
    p.pushUint64(break_begintime);
    p.pushUint64(break_endtime);
}

void WHBreakItem::unmarshal(ZQUnPack& up) {
    break_begintime = up.popUint64();
    break_endtime = up.popUint64();
}

void CursorPoint::marshal(ZQPack& p) const {
    // Each coordinate is an unsigned 16-bit word, in the order x, y, z, so 6 bytes per point.
    p.pushUint16(x);
    p.pushUint16(y);
    p.pushUint16(z);
}

void CursorPoint::unmarshal(ZQUnPack& up) {
    x = up.popUint16();
    y = up.popUint16();
    z = up.popUint16();
}

// terminal_id is two bytes, and role and the trailing reserved field are one byte each; seq_id
// sits between those two bytes, so their widths matter for alignment.
void LoginReqPacket::marshal(ZQPack& p) const {
    p.pushUint32(subchannel_id);
    p.pushUint16(terminal_id);
    p.pushVarstr(app_name);
    p.pushVarstr(topic);
    p.pushUint8(role);
    p.pushUint64(seq_id);
    p.pushUint8(reserved);
}

void LoginReqPacket::unmarshal(ZQUnPack& up) {
    subchannel_id = up.popUint32();
    terminal_id = up.popUint16();
    up.popVarstr(app_name);
    up.popVarstr(topic);
    role = up.popUint8();
    seq_id = up.popUint64();
    reserved = up.popUint8();
}

void ChannelSeqPacket::marshal(ZQPack& p) const {
    p.pushUint32(subchannel_id);
    p.pushUint64(seq_id);
}

void ChannelSeqPacket::unmarshal(ZQUnPack& up) {
    subchannel_id = up.popUint32();
    seq_id = up.popUint64();
}

// server_time comes before the topic string and the order window comes after it; appid and ext
// follow, then seq_id.
void SessionReqPacket::marshal(ZQPack& p) const {
    p.pushUint32(subchannel_id);
    p.pushUint64(server_time);
    p.pushVarstr(topic);
    p.pushUint64(order_begin_time);
    p.pushUint64(order_end_time);
    p.pushVarstr(appid);
    p.pushVarstr(ext);
    p.pushUint64(seq_id);
}

void SessionReqPacket::unmarshal(ZQUnPack& up) {
    subchannel_id = up.popUint32();
    server_time = up.popUint64();
    up.popVarstr(topic);
    order_begin_time = up.popUint64();
    order_end_time = up.popUint64();
    up.popVarstr(appid);
    up.popVarstr(ext);
    seq_id = up.popUint64();
}

// paint_count is a u32 between topic and role; role is one byte and seq_id comes last.
void KeepAliveReqPacket::marshal(ZQPack& p) const {
    p.pushUint32(subchannel_id);
    p.pushVarstr(session_id);
    p.pushVarstr(frame_id);
    p.pushUint16(terminal_id);
    p.pushVarstr(app_name);
    p.pushVarstr(topic);
    p.pushUint32(paint_count);
    p.pushUint8(role);
    p.pushUint64(seq_id);
}

void KeepAliveReqPacket::unmarshal(ZQUnPack& up) {
    subchannel_id = up.popUint32();
    up.popVarstr(session_id);
    up.popVarstr(frame_id);
    terminal_id = up.popUint16();
    up.popVarstr(app_name);
    up.popVarstr(topic);
    paint_count = up.popUint32();
    role = up.popUint8();
    seq_id = up.popUint64();
}

// The time is written as two u32 words, seconds then sub_seconds, not as one u64.
void SyncTimeReqPacket::marshal(ZQPack& p) const {
    p.pushVarstr(session_id);
    p.pushUint32(subchannel_id);
    p.pushUint32(time.seconds).pushUint32(time.sub_seconds);
    p.pushUint64(seq_id);
}

void SyncTimeReqPacket::unmarshal(ZQUnPack& up) {
    up.popVarstr(session_id);
    subchannel_id = up.popUint32();
    time.seconds = up.popUint32();
    time.sub_seconds = up.popUint32();
    seq_id = up.popUint64();
}

// reason is one byte here, while StopClassReqPacket writes its reason as u32.
void EndSessionReqPacket::marshal(ZQPack& p) const {
    p.pushVarstr(session_id);
    p.pushUint32(subchannel_id);
    p.pushUint8(reason);
    p.pushUint64(seq_id);
}

void EndSessionReqPacket::unmarshal(ZQUnPack& up) {
    up.popVarstr(session_id);
    subchannel_id = up.popUint32();
    reason = up.popUint8();
    seq_id = up.popUint64();
}

void ClassBreakInfoReqPacket::marshal(ZQPack& p) const {
    p.pushVarstr(session_id);
    p.pushUint32(subchannel_id);
    p.pushUint64(server_time);
    p.pushUint64(seq_id);
}

void ClassBreakInfoReqPacket::unmarshal(ZQUnPack& up) {
    up.popVarstr(session_id);
    subchannel_id = up.popUint32();
    server_time = up.popUint64();
    seq_id = up.popUint64();
}

void GetFrameInfoReqPacket::marshal(ZQPack& p) const {
    p.pushVarstr(session_id);
    p.pushUint32(subchannel_id);
    p.pushVarstr(frame_id);
    p.pushUint64(seq_id);
}

void GetFrameInfoReqPacket::unmarshal(ZQUnPack& up) {
    up.popVarstr(session_id);
    subchannel_id = up.popUint32();
    up.popVarstr(frame_id);
    seq_id = up.popUint64();
}

// marshal always writes the full form through from_uid. Here seq_id precedes terminal_id, as in
// AddFrame and PaintReq, whereas UndoRedo and ClearPaint put terminal_id first.
void GoFrameReqPacket::marshal(ZQPack& p) const {
    p.pushVarstr(session_id);
    p.pushUint32(subchannel_id);
    p.pushVarstr(frame_id);
    p.pushUint32(kept1);
    p.pushUint64(msec);
    p.pushUint64(seq_id);
    p.pushUint16(terminal_id);
    p.pushUint32(from_uid);
}

void GoFrameReqPacket::unmarshal(ZQUnPack& up) {
    up.popVarstr(session_id);
    subchannel_id = up.popUint32();
    up.popVarstr(frame_id);
    kept1 = up.popUint32();
    // If nothing follows kept1, then msec, seq_id, terminal_id and from_uid all keep their earlier
    // values.
    if (!hasTail(up)) return;
    msec = up.popUint64();
    seq_id = up.popUint64();
    terminal_id = up.popUint16();
    from_uid = up.popUint32();
}

void AddFrameReqPacket::marshal(ZQPack& p) const {
    p.pushVarstr(session_id);
    p.pushUint32(subchannel_id);
    p.pushVarstr(frame_id);
    p.pushVarstr(frame_opaque);
    p.pushUint64(seq_id);
    p.pushUint16(terminal_id);
    p.pushUint32(from_uid);
}

void AddFrameReqPacket::unmarshal(ZQUnPack& up) {
    up.popVarstr(session_id);
    subchannel_id = up.popUint32();
    up.popVarstr(frame_id);
    up.popVarstr(frame_opaque);
    // frame_opaque is the last required field; seq_id, terminal_id and from_uid are read only when
    // bytes remain after it.
    if (!hasTail(up)) return;
    seq_id = up.popUint64();
    terminal_id = up.popUint16();
    from_uid = up.popUint32();
}

void PaintReqPacket::marshal(ZQPack& p) const {
    p.pushVarstr(session_id);
    p.pushUint32(subchannel_id);
    p.pushVarstr(frame_id);
    // paint is nested with pushMarshal, so its bytes sit between frame_id and paint_number. The
    // matching popMarshal must consume them exactly for paint_number and the fields after it to
    // line up.
    p.pushMarshal(paint);
    p.pushUint32(paint_number);
    p.pushUint64(server_time);
    p.pushUint64(seq_id);
    p.pushUint16(terminal_id);
    p.pushUint32(kept1);
}

void PaintReqPacket::unmarshal(ZQUnPack& up) {
    up.popVarstr(session_id);
    subchannel_id = up.popUint32();
    up.popVarstr(frame_id);
    up.popMarshal(paint);
    paint_number = up.popUint32();
    server_time = up.popUint64();
    seq_id = up.popUint64();
    terminal_id = up.popUint16();
    kept1 = up.popUint32();
}

// The paint_ids list follows uid, and terminal_id precedes seq_id here.
void UndoRedoReqPacket::marshal(ZQPack& p) const {
    p.pushVarstr(session_id);
    p.pushUint32(subchannel_id);
    p.pushVarstr(frame_id);
    p.pushUint32(kept1);
    p.pushUint64(server_time);
    p.pushUint32(uid);
    p.pushContainer(paint_ids);
    p.pushUint16(terminal_id);
    p.pushUint64(seq_id);
}

void UndoRedoReqPacket::unmarshal(ZQUnPack& up) {
    up.popVarstr(session_id);
    subchannel_id = up.popUint32();
    up.popVarstr(frame_id);
    kept1 = up.popUint32();
    server_time = up.popUint64();
    uid = up.popUint32();
    up.popContainer(paint_ids);
    terminal_id = up.popUint16();
    seq_id = up.popUint64();
}

// Same order as UndoRedoReqPacket with cleared_uid in place of uid and no id list.
void ClearPaintReqPacket::marshal(ZQPack& p) const {
    p.pushVarstr(session_id);
    p.pushUint32(subchannel_id);
    p.pushVarstr(frame_id);
    p.pushUint32(kept1);
    p.pushUint64(server_time);
    p.pushUint32(cleared_uid);
    p.pushUint16(terminal_id);
    p.pushUint64(seq_id);
}

void ClearPaintReqPacket::unmarshal(ZQUnPack& up) {
    up.popVarstr(session_id);
    subchannel_id = up.popUint32();
    up.popVarstr(frame_id);
    kept1 = up.popUint32();
    server_time = up.popUint64();
    cleared_uid = up.popUint32();
    terminal_id = up.popUint16();
    seq_id = up.popUint64();
}

void StopClassAckReqPacket::marshal(ZQPack& p) const {
    p.pushVarstr(session_id);
    p.pushUint32(subchannel_id);
    p.pushUint32(to_uid);
    // ack_type is a single byte placed before the two strings ack and req_id.
    p.pushUint8(ack_type);
    p.pushVarstr(ack);
    p.pushVarstr(req_id);
    p.pushUint64(seq_id);
}

void StopClassAckReqPacket::unmarshal(ZQUnPack& up) {
    up.popVarstr(session_id);
    subchannel_id = up.popUint32();
    to_uid = up.popUint32();
    ack_type = up.popUint8();
    up.popVarstr(ack);
    up.popVarstr(req_id);
    seq_id = up.popUint64();
}

// reason is a u32 here, and the message ends with wb_seq_id rather than seq_id.
void StopClassReqPacket::marshal(ZQPack& p) const {
    p.pushVarstr(session_id);
    p.pushUint32(subchannel_id);
    p.pushUint32(reason);
    p.pushVarstr(reason_msg);
    p.pushVarstr(req_id);
    p.pushUint64(wb_seq_id);
}

void StopClassReqPacket::unmarshal(ZQUnPack& up) {
    up.popVarstr(session_id);
    subchannel_id = up.popUint32();
    reason = up.popUint32();
    up.popVarstr(reason_msg);
    up.popVarstr(req_id);
    wb_seq_id = up.popUint64();
}

void StartClassBreakReqPacket::marshal(ZQPack& p) const {
    p.pushVarstr(session_id);
    p.pushUint32(subchannel_id);
    p.pushUint32(uid);
    p.pushUint16(terminal_id);
    p.pushUint64(server_time);
    p.pushUint64(seq_id);
}

void StartClassBreakReqPacket::unmarshal(ZQUnPack& up) {
    up.popVarstr(session_id);
    subchannel_id = up.popUint32();
    uid = up.popUint32();
    terminal_id = up.popUint16();
    server_time = up.popUint64();
    seq_id = up.popUint64();
}

// Carries no session_id; subchannel_id is first, as in the login request.
void UserInfoChangeReqPacket::marshal(ZQPack& p) const {
    p.pushUint32(subchannel_id);
    p.pushVarstr(status);
    p.pushUint64(seq_id);
}

void UserInfoChangeReqPacket::unmarshal(ZQUnPack& up) {
    subchannel_id = up.popUint32();
    up.popVarstr(status);
    seq_id = up.popUint64();
}

void UserMessageReqPacket::marshal(ZQPack& p) const {
    p.pushVarstr(session_id);
    p.pushUint32(subchannel_id);
    // The to_uids list comes before the type and message strings.
    p.pushContainer(to_uids);
    p.pushVarstr(type);
    p.pushVarstr(message);
    p.pushUint64(seq_id);
}

void UserMessageReqPacket::unmarshal(ZQUnPack& up) {
    up.popVarstr(session_id);
    subchannel_id = up.popUint32();
    up.popContainer(to_uids);
    up.popVarstr(type);
    up.popVarstr(message);
    seq_id = up.popUint64();
}

// The kept fields are passed through unchanged, but their widths must be kept exactly. Two
// strings, two containers, a u16 and a u8 lie between subchannel_id and flag_bit, and two u32
// between flag_bit and wb_seq_id.
void SessionRespPacket::marshal(ZQPack& p) const {
    p.pushUint16(resp_code);
    p.pushVarstr(session_id);
    p.pushUint32(heartbeat_interval);
    p.pushUint32(subchannel_id);
    p.pushVarstr(kept1);
    p.pushVarstr(kept2);
    p.pushContainer(kept3);
    p.pushContainer(kept4);
    p.pushUint16(kept5);
    p.pushUint8(kept6);
    p.pushUint32(flag_bit);
    p.pushUint32(kept7);
    p.pushUint32(kept8);
    p.pushUint64(wb_seq_id);
}

void SessionRespPacket::unmarshal(ZQUnPack& up) {
    resp_code = up.popUint16();
    up.popVarstr(session_id);
    heartbeat_interval = up.popUint32();
    subchannel_id = up.popUint32();
    up.popVarstr(kept1);
    up.popVarstr(kept2);
    up.popContainer(kept3);
    up.popContainer(kept4);
    kept5 = up.popUint16();
    kept6 = up.popUint8();
    flag_bit = up.popUint32();
    kept7 = up.popUint32();
    kept8 = up.popUint32();
    wb_seq_id = up.popUint64();
}

// The bare response head; ReplyKeptPacket is this plus one u64.
void ReplyHeadPacket::marshal(ZQPack& p) const {
    p.pushUint16(resp_code);
    p.pushVarstr(session_id);
}

void ReplyHeadPacket::unmarshal(ZQUnPack& up) {
    resp_code = up.popUint16();
    up.popVarstr(session_id);
}

void ReplyKeptPacket::marshal(ZQPack& p) const {
    p.pushUint16(resp_code);
    p.pushVarstr(session_id);
    p.pushUint64(kept1);
}

void ReplyKeptPacket::unmarshal(ZQUnPack& up) {
    resp_code = up.popUint16();
    up.popVarstr(session_id);
    kept1 = up.popUint64();
}

// reason is one byte, followed by one u32 and two u64 kept fields.
void EndSessionNoticePacket::marshal(ZQPack& p) const {
    p.pushVarstr(session_id);
    p.pushUint32(subchannel_id);
    p.pushUint8(reason);
    p.pushUint32(kept1);
    p.pushUint64(kept2);
    p.pushUint64(kept3);
}

void EndSessionNoticePacket::unmarshal(ZQUnPack& up) {
    up.popVarstr(session_id);
    subchannel_id = up.popUint32();
    reason = up.popUint8();
    kept1 = up.popUint32();
    kept2 = up.popUint64();
    kept3 = up.popUint64();
}

void LoginRespPacket::marshal(ZQPack& p) const {
    p.pushUint16(resp_code);
    p.pushVarstr(session_id);
    p.pushUint32(heartbeat_interval);
    // kept1 to kept4 are two u32 and two u16, a 12-byte block between heartbeat_interval and
    // subchannel_id.
    p.pushUint32(kept1);
    p.pushUint32(kept2);
    p.pushUint16(kept3);
    p.pushUint16(kept4);
    p.pushUint32(subchannel_id);
    p.pushUint32(flag_bit);
    p.pushUint32(version);
    p.pushUint8(teacher_online_flag);
    p.pushVarstr(current_frameid);
    p.pushUint64(passed_on);
    p.pushUint32(current_teacher_uid);
    p.pushUint64(wb_seq_id);
}

void LoginRespPacket::unmarshal(ZQUnPack& up) {
    resp_code = up.popUint16();
    up.popVarstr(session_id);
    heartbeat_interval = up.popUint32();
    kept1 = up.popUint32();
    kept2 = up.popUint32();
    kept3 = up.popUint16();
    kept4 = up.popUint16();
    subchannel_id = up.popUint32();
    flag_bit = up.popUint32();
    version = up.popUint32();
    teacher_online_flag = up.popUint8();
    up.popVarstr(current_frameid);
    passed_on = up.popUint64();
    current_teacher_uid = up.popUint32();
    wb_seq_id = up.popUint64();
    // Only the reader knows extra. marshal stops at wb_seq_id, so extra is filled only when a peer
    // appends a string after it.
    if (!hasTail(up)) return;
    up.popVarstr(extra);
}

void LogoutRespPacket::marshal(ZQPack& p) const {
    p.pushUint16(resp_code);
    p.pushVarstr(session_id);
    p.pushUint32(kept1);
    p.pushUint64(kept2);
}

void LogoutRespPacket::unmarshal(ZQUnPack& up) {
    resp_code = up.popUint16();
    up.popVarstr(session_id);
    kept1 = up.popUint32();
    kept2 = up.popUint64();
}

void SyncTimeRespPacket::marshal(ZQPack& p) const {
    p.pushUint16(resp_code);
    p.pushVarstr(session_id);
    // Two timestamps, each seconds then sub_seconds, 16 bytes in all before wb_seq_id.
    p.pushUint32(first.seconds).pushUint32(first.sub_seconds);
    p.pushUint32(second.seconds).pushUint32(second.sub_seconds);
    p.pushUint64(wb_seq_id);
}

void SyncTimeRespPacket::unmarshal(ZQUnPack& up) {
    resp_code = up.popUint16();
    up.popVarstr(session_id);
    first.seconds = up.popUint32();
    first.sub_seconds = up.popUint32();
    second.seconds = up.popUint32();
    second.sub_seconds = up.popUint32();
    // wb_seq_id is optional on read even though marshal always writes it.
    if (!hasTail(up)) return;
    wb_seq_id = up.popUint64();
}

void HeartbeatRespPacket::marshal(ZQPack& p) const {
    p.pushUint16(resp_code);
    p.pushVarstr(session_id);
    p.pushUint32(kept1);
    p.pushUint64(heartbeat_id);
    p.pushUint8(class_status);
}

void HeartbeatRespPacket::unmarshal(ZQUnPack& up) {
    resp_code = up.popUint16();
    up.popVarstr(session_id);
    kept1 = up.popUint32();
    heartbeat_id = up.popUint64();
    // A stream that ends after heartbeat_id leaves class_status as it was; marshal always writes
    // it.
    if (!hasTail(up)) return;
    class_status = up.popUint8();
}

void ClassReqRespPacket::marshal(ZQPack& p) const {
    p.pushUint16(resp_code);
    p.pushVarstr(session_id);
    p.pushVarstr(req_id);
    p.pushUint64(kept1);
}

void ClassReqRespPacket::unmarshal(ZQUnPack& up) {
    resp_code = up.popUint16();
    up.popVarstr(session_id);
    up.popVarstr(req_id);
    kept1 = up.popUint64();
}

void BeginClassMulticastPacket::marshal(ZQPack& p) const {
    p.pushVarstr(session_id);
    p.pushUint32(subchannel_id);
    p.pushUint32(from_uid);
    p.pushVarstr(msg);
    p.pushVarstr(req_id);
    p.pushUint64(kept1);
    p.pushUint16(kept2);
}

void BeginClassMulticastPacket::unmarshal(ZQUnPack& up) {
    up.popVarstr(session_id);
    subchannel_id = up.popUint32();
    from_uid = up.popUint32();
    up.popVarstr(msg);
    up.popVarstr(req_id);
    kept1 = up.popUint64();
    // The trailing u16 kept2 is optional on read here and in the stop and ack multicasts below,
    // while marshal writes it in all three.
    if (!hasTail(up)) return;
    kept2 = up.popUint16();
}

void StopClassMulticastPacket::marshal(ZQPack& p) const {
    p.pushVarstr(session_id);
    p.pushUint32(subchannel_id);
    p.pushUint32(from_uid);
    p.pushUint32(reason);
    p.pushVarstr(msg);
    p.pushVarstr(req_id);
    p.pushUint64(kept1);
    p.pushUint16(kept2);
}

void StopClassMulticastPacket::unmarshal(ZQUnPack& up) {
    up.popVarstr(session_id);
    subchannel_id = up.popUint32();
    from_uid = up.popUint32();
    reason = up.popUint32();
    up.popVarstr(msg);
    up.popVarstr(req_id);
    kept1 = up.popUint64();
    if (!hasTail(up)) return;
    kept2 = up.popUint16();
}

void ClassAckMulticastPacket::marshal(ZQPack& p) const {
    p.pushVarstr(session_id);
    p.pushUint32(subchannel_id);
    p.pushUint32(from_uid);
    p.pushUint8(ack_type);
    p.pushVarstr(msg);
    p.pushVarstr(req_id);
    p.pushUint64(kept1);
    p.pushUint16(kept2);
}

void ClassAckMulticastPacket::unmarshal(ZQUnPack& up) {
    up.popVarstr(session_id);
    subchannel_id = up.popUint32();
    from_uid = up.popUint32();
    ack_type = up.popUint8();
    up.popVarstr(msg);
    up.popVarstr(req_id);
    kept1 = up.popUint64();
    if (!hasTail(up)) return;
    kept2 = up.popUint16();
}

void ClassDurationBroadcastPacket::marshal(ZQPack& p) const {
    p.pushVarstr(session_id);
    p.pushUint32(subchannel_id);
    p.pushUint32(flag_bit);
    // early is the only single byte, between flag_bit and the three u32 duration fields.
    p.pushUint8(early);
    p.pushUint32(duration);
    p.pushUint32(left_duration);
    p.pushUint32(extra);
    p.pushVarstr(reserve);
    p.pushUint64(kept1);
}

void ClassDurationBroadcastPacket::unmarshal(ZQUnPack& up) {
    up.popVarstr(session_id);
    subchannel_id = up.popUint32();
    flag_bit = up.popUint32();
    early = up.popUint8();
    duration = up.popUint32();
    left_duration = up.popUint32();
    extra = up.popUint32();
    up.popVarstr(reserve);
    kept1 = up.popUint64();
}

void ClassStatusChangeBroadcastPacket::marshal(ZQPack& p) const {
    p.pushVarstr(session_id);
    p.pushUint32(subchannel_id);
    p.pushUint32(kept1);
    p.pushUint16(kept2);
    p.pushUint64(kept3);
    p.pushUint64(kept4);
    // class_status is a byte, and the breaks list comes last; the four kept fields before them
    // take 4+2+8+8 = 22 bytes.
    p.pushUint8(class_status);
    p.pushContainer(breaks);
}

void ClassStatusChangeBroadcastPacket::unmarshal(ZQUnPack& up) {
    up.popVarstr(session_id);
    subchannel_id = up.popUint32();
    kept1 = up.popUint32();
    kept2 = up.popUint16();
    kept3 = up.popUint64();
    kept4 = up.popUint64();
    class_status = up.popUint8();
    up.popContainer(breaks);
}

void ClassBreakInfoRespPacket::marshal(ZQPack& p) const {
    p.pushUint16(resp_code);
    p.pushVarstr(session_id);
    p.pushUint64(kept1);
    // Same tail as the status broadcast: a class_status byte, then the breaks list.
    p.pushUint8(class_status);
    p.pushContainer(breaks);
}

void ClassBreakInfoRespPacket::unmarshal(ZQUnPack& up) {
    resp_code = up.popUint16();
    up.popVarstr(session_id);
    kept1 = up.popUint64();
    class_status = up.popUint8();
    up.popContainer(breaks);
}

void UserInOutBroadcastPacket::marshal(ZQPack& p) const {
    p.pushVarstr(session_id);
    p.pushUint32(subchannel_id);
    p.pushUint32(uid);
    p.pushUint8(action_type);
    // The users list sits between action_type and kept1. terminal_id comes last and, unlike in
    // UserInfoChangeBroadcastPacket, is required on read.
    p.pushContainer(users);
    p.pushUint64(kept1);
    p.pushUint16(terminal_id);
}

void UserInOutBroadcastPacket::unmarshal(ZQUnPack& up) {
    up.popVarstr(session_id);
    subchannel_id = up.popUint32();
    uid = up.popUint32();
    action_type = up.popUint8();
    up.popContainer(users);
    kept1 = up.popUint64();
    terminal_id = up.popUint16();
}

void UserListRespPacket::marshal(ZQPack& p) const {
    p.pushUint16(resp_code);
    p.pushVarstr(session_id);
    // The users list comes between session_id and wb_seq_id.
    p.pushContainer(users);
    p.pushUint64(wb_seq_id);
}

void UserListRespPacket::unmarshal(ZQUnPack& up) {
    resp_code = up.popUint16();
    up.popVarstr(session_id);
    up.popContainer(users);
    wb_seq_id = up.popUint64();
}

void UserInfoChangeBroadcastPacket::marshal(ZQPack& p) const {
    p.pushVarstr(session_id);
    p.pushUint32(subchannel_id);
    p.pushUint32(uid);
    p.pushVarstr(status);
    p.pushUint64(kept1);
    p.pushUint16(terminal_id);
}

void UserInfoChangeBroadcastPacket::unmarshal(ZQUnPack& up) {
    up.popVarstr(session_id);
    subchannel_id = up.popUint32();
    uid = up.popUint32();
    up.popVarstr(status);
    kept1 = up.popUint64();
    // terminal_id is optional on read here.
    if (!hasTail(up)) return;
    terminal_id = up.popUint16();
}

void UserMessageRespPacket::marshal(ZQPack& p) const {
    p.pushUint16(resp_code);
    p.pushVarstr(session_id);
    p.pushContainer(to_uids);
    p.pushUint64(kept1);
}

void UserMessageRespPacket::unmarshal(ZQUnPack& up) {
    resp_code = up.popUint16();
    up.popVarstr(session_id);
    up.popContainer(to_uids);
    // kept1 is optional on read, and the to_uids list must decode fully for the check to land at
    // the right place.
    if (!hasTail(up)) return;
    kept1 = up.popUint64();
}

void UserMessageNoticePacket::marshal(ZQPack& p) const {
    p.pushVarstr(session_id);
    p.pushUint32(subchannel_id);
    // fromuid is a u32 placed between subchannel_id and the two strings.
    p.pushUint32(fromuid);
    p.pushVarstr(type);
    p.pushVarstr(message);
    p.pushUint64(kept1);
}

void UserMessageNoticePacket::unmarshal(ZQUnPack& up) {
    up.popVarstr(session_id);
    subchannel_id = up.popUint32();
    fromuid = up.popUint32();
    up.popVarstr(type);
    up.popVarstr(message);
    kept1 = up.popUint64();
}

void WhiteboardInfoPacket::marshal(ZQPack& p) const {
    p.pushVarstr(session_id);
    p.pushUint32(subchannel_id);
    p.pushVarstr(kept1);
    p.pushVarstr(frame_id);
    p.pushUint32(kept2);
    p.pushUint64(kept3);
    p.pushUint32(flag_bit);
    p.pushUint16(kept4);
}

void WhiteboardInfoPacket::unmarshal(ZQUnPack& up) {
    up.popVarstr(session_id);
    subchannel_id = up.popUint32();
    up.popVarstr(kept1);
    up.popVarstr(frame_id);
    // Everything after frame_id is one optional group: kept2, kept3, flag_bit and kept4, which
    // take 4+8+4+2 = 18 bytes.
    if (!hasTail(up)) return;
    kept2 = up.popUint32();
    kept3 = up.popUint64();
    flag_bit = up.popUint32();
    kept4 = up.popUint16();
}

void WhiteboardInfoExtendPacket::marshal(ZQPack& p) const {
    p.pushVarstr(session_id);
    p.pushUint32(subchannel_id);
    p.pushVarstr(kept1);
    p.pushVarstr(frame_id);
    p.pushUint32(kept2);
    p.pushUint64(kept3);
    p.pushUint32(flag_bit);
    p.pushUint16(kept4);
    p.pushContainer(frame_ids);
    p.pushMarshal(current_frame);
}

void WhiteboardInfoExtendPacket::unmarshal(ZQUnPack& up) {
    up.popVarstr(session_id);
    subchannel_id = up.popUint32();
    up.popVarstr(kept1);
    up.popVarstr(frame_id);
    // Three optional stages, each reached only after the one before it: the 18-byte group shared
    // with WhiteboardInfoPacket, then frame_ids, then current_frame. For example, a stream that
    // ends after kept4 fills that group and leaves frame_ids and current_frame unchanged.
    if (!hasTail(up)) return;
    kept2 = up.popUint32();
    kept3 = up.popUint64();
    flag_bit = up.popUint32();
    kept4 = up.popUint16();
    if (!hasTail(up)) return;
    up.popContainer(frame_ids);
    if (!hasTail(up)) return;
    up.popMarshal(current_frame);
}

void FrameInfoPacket::marshal(ZQPack& p) const {
    p.pushVarstr(session_id);
    p.pushUint32(subchannel_id);
    p.pushMarshal(frame);
    p.pushUint32(kept1);
    p.pushUint64(kept2);
    p.pushUint16(kept3);
}

void FrameInfoPacket::unmarshal(ZQUnPack& up) {
    up.popVarstr(session_id);
    subchannel_id = up.popUint32();
    up.popMarshal(frame);
    // The three kept fields after the nested frame form one optional group.
    if (!hasTail(up)) return;
    kept1 = up.popUint32();
    kept2 = up.popUint64();
    kept3 = up.popUint16();
}

void FrameInfoRespPacket::marshal(ZQPack& p) const {
    p.pushUint16(resp_code);
    p.pushVarstr(session_id);
    p.pushMarshal(frame);
    // clear_happened is a u16 here and in RebuildNoticePacket.
    p.pushUint16(clear_happened);
    p.pushUint64(kept1);
    p.pushUint64(kept2);
}

void FrameInfoRespPacket::unmarshal(ZQUnPack& up) {
    resp_code = up.popUint16();
    up.popVarstr(session_id);
    up.popMarshal(frame);
    clear_happened = up.popUint16();
    kept1 = up.popUint64();
    kept2 = up.popUint64();
}

void RebuildNoticePacket::marshal(ZQPack& p) const {
    p.pushVarstr(session_id);
    p.pushUint32(subchannel_id);
    p.pushMarshal(frame);
    p.pushUint16(clear_happened);
    p.pushUint32(kept1);
    p.pushUint64(kept2);
}

void RebuildNoticePacket::unmarshal(ZQUnPack& up) {
    up.popVarstr(session_id);
    subchannel_id = up.popUint32();
    up.popMarshal(frame);
    clear_happened = up.popUint16();
    kept1 = up.popUint32();
    kept2 = up.popUint64();
}

void FrameRespPacket::marshal(ZQPack& p) const {
    p.pushUint16(resp_code);
    p.pushVarstr(session_id);
    p.pushVarstr(frame_id);
    p.pushUint64(kept1);
}

void FrameRespPacket::unmarshal(ZQUnPack& up) {
    resp_code = up.popUint16();
    up.popVarstr(session_id);
    up.popVarstr(frame_id);
    kept1 = up.popUint64();
}

void ClearPaintRespPacket::marshal(ZQPack& p) const {
    p.pushUint16(resp_code);
    p.pushVarstr(session_id);
    p.pushVarstr(frame_id);
    p.pushUint64(kept1);
}

void ClearPaintRespPacket::unmarshal(ZQUnPack& up) {
    resp_code = up.popUint16();
    up.popVarstr(session_id);
    up.popVarstr(frame_id);
    // kept1 is optional here, while FrameRespPacket, which has the same layout, always reads it.
    if (!hasTail(up)) return;
    kept1 = up.popUint64();
}

void AddFramesAfterRespPacket::marshal(ZQPack& p) const {
    p.pushUint16(resp_code);
    p.pushVarstr(session_id);
    // The frames list comes between session_id and kept1.
    p.pushContainer(frames);
    p.pushUint64(kept1);
}

void AddFramesAfterRespPacket::unmarshal(ZQUnPack& up) {
    resp_code = up.popUint16();
    up.popVarstr(session_id);
    up.popContainer(frames);
    kept1 = up.popUint64();
}

void PaintRespPacket::marshal(ZQPack& p) const {
    p.pushUint16(resp_code);
    p.pushVarstr(session_id);
    p.pushVarstr(frame_id);
    // A second string follows frame_id before the u64 kept1.
    p.pushVarstr(second_id);
    p.pushUint64(kept1);
}

void PaintRespPacket::unmarshal(ZQUnPack& up) {
    resp_code = up.popUint16();
    up.popVarstr(session_id);
    up.popVarstr(frame_id);
    up.popVarstr(second_id);
    kept1 = up.popUint64();
}

void CursorBroadcastPacket::marshal(ZQPack& p) const {
    p.pushVarstr(session_id);
    p.pushUint32(subchannel_id);
    p.pushUint32(uid);
    p.pushUint8(cursor_type);
    p.pushUint32(kept1);
    p.pushUint64(kept2);
    p.pushVarstr(frame_id);
    // The points list follows frame_id, after a cursor_type byte and the u32 and u64 kept fields;
    // kept3 closes the message.
    p.pushContainer(points);
    p.pushUint64(kept3);
}

void CursorBroadcastPacket::unmarshal(ZQUnPack& up) {
    up.popVarstr(session_id);
    subchannel_id = up.popUint32();
    uid = up.popUint32();
    cursor_type = up.popUint8();
    kept1 = up.popUint32();
    kept2 = up.popUint64();
    up.popVarstr(frame_id);
    up.popContainer(points);
    kept3 = up.popUint64();
}
