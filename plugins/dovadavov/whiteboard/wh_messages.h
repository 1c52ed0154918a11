/*
 * Declares the whiteboard wire messages as Marshallable structs. Each struct's marshal writes its
 * fields into a ZQPack, and its unmarshal reads them back from a ZQUnPack in the order the fields
 * are declared. Element structs (FrameInfo, WHBreakItem and CursorPoint, plus PaintData and
 * WHUserItem from the included headers) sit inside messages, singly or in lists and vectors, and
 * travel inline in the outer message's bytes. The whmsg numbers name the client requests; server
 * replies and notices are known only by the numbers in each struct's comment.
 * WHNetWork::readMessage fills a struct and drops it when the unpacker's error flag is set
 * afterwards.
 */
#pragma once
// The whiteboard messages, one class per layout. A request and the server's
// relay of it share one class; so do the replies of one layout. Fields are
// listed in wire order and named as on the wire; fields the classroom only
// carries are called keptN.
//
// Defaults: numbers 0, terminal ids 3000, reply result codes 65535, texts
// and containers empty. A reader stops quietly before an optional tail when
// no byte is left at its start; a tail cut part-way sets the reader's error
// flag like any short field.
#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "plugins/dovadavov/core/wh_data_types.h"
#include "plugins/dovadavov/whiteboard/paint_data.h"
#include "plugins/dovadavov/whiteboard/zq_pack.h"

// Every terminal_id field starts at this value, and so does WhiteboardInfoExtendPacket's kept4, so
// a relay or notice read without that field keeps it.
inline constexpr std::uint16_t kWHDefaultTerminalId = 3000;
// This is the starting resp_code of every reply struct. 0xFFFF is 65535, the largest 16-bit value,
// so a struct that was never read still holds it.
inline constexpr std::uint16_t kWHNoRespCode = 0xFFFF;

// Message numbers (uri = number << 8 | 88).
namespace whmsg {
// Worked uri: 1850 << 8 is 473600, and | 88 fills the low byte, giving 473688; the shift leaves
// the low eight bits free, so the number and the 88 never overlap.
inline constexpr std::uint32_t kCreateSession = 1850;
inline constexpr std::uint32_t kEndSession = 1852;
// Several replies take the request's number plus one, as the server-message comments show: 1856
// login and 1857 LoginResp, 1858 logout and 1859 LogoutResp, 1924 syncTime and 1925 SyncTimeResp.
inline constexpr std::uint32_t kLogin = 1856;
inline constexpr std::uint32_t kLogout = 1858;
inline constexpr std::uint32_t kKeepAlive = 1862;
// The server relays goFrame, paint, undo, redo, clear and addFrame under the request's own number
// (odd numbers 1865 to 1875), and WHNetWork's dispatch table maps those numbers to relay handlers;
// each reply takes the next number up.
inline constexpr std::uint32_t kGoFrame = 1865;
inline constexpr std::uint32_t kPaint = 1867;
inline constexpr std::uint32_t kUndo = 1869;
inline constexpr std::uint32_t kRedo = 1871;
inline constexpr std::uint32_t kClearPaint = 1873;
inline constexpr std::uint32_t kAddFrame = 1875;
inline constexpr std::uint32_t kGetFrameInfo = 1910;
inline constexpr std::uint32_t kSyncTime = 1924;
inline constexpr std::uint32_t kRestoreSession = 1930;
inline constexpr std::uint32_t kUserInfoChange = 1944;
inline constexpr std::uint32_t kUserMessage = 1947;
inline constexpr std::uint32_t kGetUserList = 1991;
// This is sent with StopClassAckReqPacket and ack_type 3, and it is answered by 2005
// BeginClassAckResp in the ClassReqRespPacket layout.
inline constexpr std::uint32_t kBeginClassAck = 2004;
inline constexpr std::uint32_t kStopClass = 2008;
inline constexpr std::uint32_t kStopClassAck = 2010;
// Answered by 2025 StartClassBreakResp in the ReplyKeptPacket layout.
inline constexpr std::uint32_t kStartClassBreak = 2024;
inline constexpr std::uint32_t kGetClassBreakInfo = 2029;
}  // namespace whmsg

// ---- elements ----

// A frame with its paint history.
struct FrameInfo : Marshallable {
    // frame_id may be empty. WHNetWork::applyFrameInfo still announces such a frame and its two
    // histories, but it never navigates to it.
    std::string frame_id;
    std::string frame_opaque;
    // Each list holds whole PaintData records inline, one after another. applyFrameInfo hands
    // redo_list and undo_list to separate signals, so they must not be mixed up when filling a
    // frame.
    std::list<PaintData> redo_list;
    std::list<PaintData> undo_list;

    void marshal(ZQPack& p) const override;
    void unmarshal(ZQUnPack& up) override;
};

struct WHBreakItem : Marshallable {
    // A break is two 64-bit times, begin first. ClassStatusChangeBroadcastPacket and
    // ClassBreakInfoRespPacket carry vectors of them.
    std::uint64_t break_begintime = 0;
    std::uint64_t break_endtime = 0;

    void marshal(ZQPack& p) const override;
    void unmarshal(ZQUnPack& up) override;
};

struct CursorPoint : Marshallable {
    // Each coordinate is an unsigned 16-bit value from 0 to 65535. CursorBroadcastPacket carries a
    // vector of these points.
    std::uint16_t x = 0;
    std::uint16_t y = 0;
    std::uint16_t z = 0;

    void marshal(ZQPack& p) const override;
    void unmarshal(ZQUnPack& up) override;
};

// Seconds and sub-seconds: the request writes milliseconds, the replies
// carry microseconds.
struct TimePair {
    // TimePair is not Marshallable, so the message that holds it writes its two fields inline,
    // seconds then sub_seconds. Worked example: 1.25 s goes into a request as seconds 1 and
    // sub_seconds 250, and would be 1 and 250000 in a reply.
    std::uint32_t seconds = 0;
    std::uint32_t sub_seconds = 0;
};

// ---- requests (and their relays) ----

// login 1856.
struct LoginReqPacket : Marshallable {
    // This is a 32-bit field; WHNetWork::subChannel32 supplies the low half of the class's 64-bit
    // sub-channel for fields like it.
    std::uint32_t subchannel_id = 0;
    std::uint16_t terminal_id = kWHDefaultTerminalId;
    std::string app_name;
    std::string topic;
    std::uint8_t role = 0;
    // WHNetWork::nextSeqId numbers each uri from 1 upward, and CheckSeqId compares a number
    // against the last one issued for that uri.
    std::uint64_t seq_id = 0;
    std::uint8_t reserved = 0;

    void marshal(ZQPack& p) const override;
    void unmarshal(ZQUnPack& up) override;
};

// logout 1858, getUserList 1991.
struct ChannelSeqPacket : Marshallable {
    // One layout serves both logout and getUserList, so only the message number tells them apart.
    std::uint32_t subchannel_id = 0;
    std::uint64_t seq_id = 0;

    void marshal(ZQPack& p) const override;
    void unmarshal(ZQUnPack& up) override;
};

// createSession 1850, restoreSession 1930 (the session id in topic's place).
struct SessionReqPacket : Marshallable {
    std::uint32_t subchannel_id = 0;
    std::uint64_t server_time = 0;
    // This holds a topic for createSession and a session id for restoreSession; both are plain
    // texts, so only the message number says which one it is.
    std::string topic;
    std::uint64_t order_begin_time = 0;
    std::uint64_t order_end_time = 0;
    std::string appid;
    std::string ext;
    std::uint64_t seq_id = 0;

    void marshal(ZQPack& p) const override;
    void unmarshal(ZQUnPack& up) override;
};

// keepAlive 1862.
struct KeepAliveReqPacket : Marshallable {
    std::uint32_t subchannel_id = 0;
    std::string session_id;
    std::string frame_id;
    std::uint16_t terminal_id = kWHDefaultTerminalId;
    std::string app_name;
    std::string topic;
    std::uint32_t paint_count = 0;
    std::uint8_t role = 0;
    std::uint64_t seq_id = 0;

    void marshal(ZQPack& p) const override;
    void unmarshal(ZQUnPack& up) override;
};

// syncTime 1924.
struct SyncTimeReqPacket : Marshallable {
    std::string session_id;
    std::uint32_t subchannel_id = 0;
    TimePair time;
    std::uint64_t seq_id = 0;

    void marshal(ZQPack& p) const override;
    void unmarshal(ZQUnPack& up) override;
};

// endSession 1852.
struct EndSessionReqPacket : Marshallable {
    std::string session_id;
    std::uint32_t subchannel_id = 0;
    std::uint8_t reason = 0;
    std::uint64_t seq_id = 0;

    void marshal(ZQPack& p) const override;
    void unmarshal(ZQUnPack& up) override;
};

// getClassBreakInfoReq 2029.
struct ClassBreakInfoReqPacket : Marshallable {
    std::string session_id;
    std::uint32_t subchannel_id = 0;
    std::uint64_t server_time = 0;
    std::uint64_t seq_id = 0;

    void marshal(ZQPack& p) const override;
    void unmarshal(ZQUnPack& up) override;
};

// getFrameInfo 1910.
struct GetFrameInfoReqPacket : Marshallable {
    std::string session_id;
    std::uint32_t subchannel_id = 0;
    std::string frame_id;
    std::uint64_t seq_id = 0;

    void marshal(ZQPack& p) const override;
    void unmarshal(ZQUnPack& up) override;
};

// goFrame 1865 and its relay; the relay's fields from msec on are optional.
struct GoFrameReqPacket : Marshallable {
    std::string session_id;
    std::uint32_t subchannel_id = 0;
    std::string frame_id;
    std::uint32_t kept1 = 0;
    // A relay that ends after kept1 stops the reader here quietly, leaving msec 0, seq_id 0,
    // terminal_id 3000 and from_uid 0. A relay cut inside msec sets the error flag instead.
    std::uint64_t msec = 0;
    std::uint64_t seq_id = 0;
    std::uint16_t terminal_id = kWHDefaultTerminalId;
    std::uint32_t from_uid = 0;

    void marshal(ZQPack& p) const override;
    void unmarshal(ZQUnPack& up) override;
};

// addFrame 1875 and its relay; the relay's fields from seq_id on are
// optional.
struct AddFrameReqPacket : Marshallable {
    std::string session_id;
    std::uint32_t subchannel_id = 0;
    std::string frame_id;
    std::string frame_opaque;
    // A relay that ends after frame_opaque leaves seq_id 0, terminal_id 3000 and from_uid 0
    // without error.
    std::uint64_t seq_id = 0;
    std::uint16_t terminal_id = kWHDefaultTerminalId;
    std::uint32_t from_uid = 0;

    void marshal(ZQPack& p) const override;
    void unmarshal(ZQUnPack& up) override;
};

// paintReq 1867 and its relay.
struct PaintReqPacket : Marshallable {
    std::string session_id;
    std::uint32_t subchannel_id = 0;
    std::string frame_id;
    // The whole PaintData record sits inline between frame_id and paint_number, so its layout
    // decides where every later field starts.
    PaintData paint;
    std::uint32_t paint_number = 0;
    std::uint64_t server_time = 0;
    std::uint64_t seq_id = 0;
    std::uint16_t terminal_id = kWHDefaultTerminalId;
    std::uint32_t kept1 = 0;

    void marshal(ZQPack& p) const override;
    void unmarshal(ZQUnPack& up) override;
};

// undo 1869, redo 1871 and their relays.
struct UndoRedoReqPacket : Marshallable {
    std::string session_id;
    std::uint32_t subchannel_id = 0;
    std::string frame_id;
    std::uint32_t kept1 = 0;
    std::uint64_t server_time = 0;
    std::uint32_t uid = 0;
    // Each id is a text. WHNetWork's getUidFromPaintId reads the number after the first
    // underscore, so p_42_7 gives uid 42, and an id without an underscore gives 0.
    std::vector<std::string> paint_ids;
    std::uint16_t terminal_id = kWHDefaultTerminalId;
    std::uint64_t seq_id = 0;

    void marshal(ZQPack& p) const override;
    void unmarshal(ZQUnPack& up) override;
};

// clear 1873 and its relay.
struct ClearPaintReqPacket : Marshallable {
    std::string session_id;
    std::uint32_t subchannel_id = 0;
    std::string frame_id;
    std::uint32_t kept1 = 0;
    std::uint64_t server_time = 0;
    std::uint32_t cleared_uid = 0;
    std::uint16_t terminal_id = kWHDefaultTerminalId;
    std::uint64_t seq_id = 0;

    void marshal(ZQPack& p) const override;
    void unmarshal(ZQUnPack& up) override;
};

// beginClassAckReq 2004 (ack_type 3) and stopClassAckReq 2010 (1, or 2 with
// a complaint).
struct StopClassAckReqPacket : Marshallable {
    std::string session_id;
    std::uint32_t subchannel_id = 0;
    std::uint32_t to_uid = 0;
    std::uint8_t ack_type = 0;
    std::string ack;
    std::string req_id;
    std::uint64_t seq_id = 0;

    void marshal(ZQPack& p) const override;
    void unmarshal(ZQUnPack& up) override;
};

// stopClass 2008.
struct StopClassReqPacket : Marshallable {
    std::string session_id;
    std::uint32_t subchannel_id = 0;
    std::uint32_t reason = 0;
    std::string reason_msg;
    std::string req_id;
    std::uint64_t wb_seq_id = 0;

    void marshal(ZQPack& p) const override;
    void unmarshal(ZQUnPack& up) override;
};

// startClassBreakReq 2024.
struct StartClassBreakReqPacket : Marshallable {
    std::string session_id;
    std::uint32_t subchannel_id = 0;
    std::uint32_t uid = 0;
    std::uint16_t terminal_id = kWHDefaultTerminalId;
    std::uint64_t server_time = 0;
    std::uint64_t seq_id = 0;

    void marshal(ZQPack& p) const override;
    void unmarshal(ZQUnPack& up) override;
};

// userInfoChange 1944.
struct UserInfoChangeReqPacket : Marshallable {
    std::uint32_t subchannel_id = 0;
    std::string status;
    std::uint64_t seq_id = 0;

    void marshal(ZQPack& p) const override;
    void unmarshal(ZQUnPack& up) override;
};

// userMessageReq 1947.
struct UserMessageReqPacket : Marshallable {
    std::string session_id;
    std::uint32_t subchannel_id = 0;
    std::vector<std::uint32_t> to_uids;
    std::string type;
    std::string message;
    std::uint64_t seq_id = 0;

    void marshal(ZQPack& p) const override;
    void unmarshal(ZQUnPack& up) override;
};

// ---- server messages ----

// 1851 CreateSessionResp, 1931 RestoreSessionResp.
struct SessionRespPacket : Marshallable {
    std::uint16_t resp_code = kWHNoRespCode;
    std::string session_id;
    std::uint32_t heartbeat_interval = 0;
    std::uint32_t subchannel_id = 0;
    std::string kept1;
    std::string kept2;
    std::vector<std::string> kept3;
    std::vector<std::string> kept4;
    std::uint16_t kept5 = 0;
    std::uint8_t kept6 = 0;
    std::uint32_t flag_bit = 0;
    std::uint32_t kept7 = 0;
    std::uint32_t kept8 = 0;
    std::uint64_t wb_seq_id = 0;

    void marshal(ZQPack& p) const override;
    void unmarshal(ZQUnPack& up) override;
};

// 1853 EndSessionResp: the reply head alone.
struct ReplyHeadPacket : Marshallable {
    // Every reply struct below opens with resp_code then session_id; this struct is that opening
    // with nothing after it.
    std::uint16_t resp_code = kWHNoRespCode;
    std::string session_id;

    void marshal(ZQPack& p) const override;
    void unmarshal(ZQUnPack& up) override;
};

// 1945 UserInfoChangeResp, 2025 StartClassBreakResp, 2027 ResumeClassResp.
struct ReplyKeptPacket : Marshallable {
    std::uint16_t resp_code = kWHNoRespCode;
    std::string session_id;
    std::uint64_t kept1 = 0;

    void marshal(ZQPack& p) const override;
    void unmarshal(ZQUnPack& up) override;
};

// 1886 EndSessionNotice.
struct EndSessionNoticePacket : Marshallable {
    // Like every notice, broadcast and multicast below, this struct opens with session_id and
    // subchannel_id and has no resp_code.
    std::string session_id;
    std::uint32_t subchannel_id = 0;
    std::uint8_t reason = 0;
    std::uint32_t kept1 = 0;
    std::uint64_t kept2 = 0;
    std::uint64_t kept3 = 0;

    void marshal(ZQPack& p) const override;
    void unmarshal(ZQUnPack& up) override;
};

// 1857 LoginResp. The reader takes one text more than the writer writes
// (extra, an optional tail).
struct LoginRespPacket : Marshallable {
    std::uint16_t resp_code = kWHNoRespCode;
    std::string session_id;
    std::uint32_t heartbeat_interval = 0;
    std::uint32_t kept1 = 0;
    std::uint32_t kept2 = 0;
    std::uint16_t kept3 = 0;
    std::uint16_t kept4 = 0;
    std::uint32_t subchannel_id = 0;
    std::uint32_t flag_bit = 0;
    std::uint32_t version = 0;
    std::uint8_t teacher_online_flag = 0;
    std::string current_frameid;
    std::uint64_t passed_on = 0;
    std::uint32_t current_teacher_uid = 0;
    std::uint64_t wb_seq_id = 0;
    // marshal stops after wb_seq_id, so packing a LoginRespPacket and reading it back leaves no
    // byte at extra's start. extra therefore comes back empty, not as an error.
    std::string extra;

    void marshal(ZQPack& p) const override;
    void unmarshal(ZQUnPack& up) override;
};

// 1859 LogoutResp.
struct LogoutRespPacket : Marshallable {
    std::uint16_t resp_code = kWHNoRespCode;
    std::string session_id;
    std::uint32_t kept1 = 0;
    std::uint64_t kept2 = 0;

    void marshal(ZQPack& p) const override;
    void unmarshal(ZQUnPack& up) override;
};

// 1925 SyncTimeResp; wb_seq_id is an optional tail.
struct SyncTimeRespPacket : Marshallable {
    std::uint16_t resp_code = kWHNoRespCode;
    std::string session_id;
    TimePair first;
    TimePair second;
    // A reply that ends right after second leaves wb_seq_id at 0.
    std::uint64_t wb_seq_id = 0;

    void marshal(ZQPack& p) const override;
    void unmarshal(ZQUnPack& up) override;
};

// 2022 HeartbeatResp; class_status is an optional tail.
struct HeartbeatRespPacket : Marshallable {
    std::uint16_t resp_code = kWHNoRespCode;
    std::string session_id;
    std::uint32_t kept1 = 0;
    std::uint64_t heartbeat_id = 0;
    // A reply without this byte keeps class_status at 0, which looks the same as a class_status of
    // 0 that was sent.
    std::uint8_t class_status = 0;

    void marshal(ZQPack& p) const override;
    void unmarshal(ZQUnPack& up) override;
};

// 2003 BeginClassResp, 2005 BeginClassAckResp, 2009 StopClassResp,
// 2011 StopClassAckResp.
struct ClassReqRespPacket : Marshallable {
    // The dispatch table gives each of the four numbers its own handler, and all four handlers
    // read this same layout.
    std::uint16_t resp_code = kWHNoRespCode;
    std::string session_id;
    std::string req_id;
    std::uint64_t kept1 = 0;

    void marshal(ZQPack& p) const override;
    void unmarshal(ZQUnPack& up) override;
};

// 2006 BeginClassMulticast; kept2 is an optional tail.
struct BeginClassMulticastPacket : Marshallable {
    std::string session_id;
    std::uint32_t subchannel_id = 0;
    std::uint32_t from_uid = 0;
    std::string msg;
    std::string req_id;
    std::uint64_t kept1 = 0;
    // When the tail is absent, kept2 stays 0; the next two multicast structs behave the same way.
    std::uint16_t kept2 = 0;

    void marshal(ZQPack& p) const override;
    void unmarshal(ZQUnPack& up) override;
};

// 2012 StopClassMulticast; kept2 is an optional tail.
struct StopClassMulticastPacket : Marshallable {
    std::string session_id;
    std::uint32_t subchannel_id = 0;
    std::uint32_t from_uid = 0;
    std::uint32_t reason = 0;
    std::string msg;
    std::string req_id;
    std::uint64_t kept1 = 0;
    std::uint16_t kept2 = 0;

    void marshal(ZQPack& p) const override;
    void unmarshal(ZQUnPack& up) override;
};

// 2007 BeginClassAckMulticast, 2013 StopClassAckNotice; kept2 is an
// optional tail.
struct ClassAckMulticastPacket : Marshallable {
    std::string session_id;
    std::uint32_t subchannel_id = 0;
    std::uint32_t from_uid = 0;
    // This is one byte, of the same width as ack_type in StopClassAckReqPacket.
    std::uint8_t ack_type = 0;
    std::string msg;
    std::string req_id;
    std::uint64_t kept1 = 0;
    std::uint16_t kept2 = 0;

    void marshal(ZQPack& p) const override;
    void unmarshal(ZQUnPack& up) override;
};

// 2014 ClassDurationBroadcast.
struct ClassDurationBroadcastPacket : Marshallable {
    std::string session_id;
    std::uint32_t subchannel_id = 0;
    std::uint32_t flag_bit = 0;
    std::uint8_t early = 0;
    std::uint32_t duration = 0;
    std::uint32_t left_duration = 0;
    std::uint32_t extra = 0;
    std::string reserve;
    std::uint64_t kept1 = 0;

    void marshal(ZQPack& p) const override;
    void unmarshal(ZQUnPack& up) override;
};

// 2028 ClassStatusChangeBroadcast.
struct ClassStatusChangeBroadcastPacket : Marshallable {
    std::string session_id;
    std::uint32_t subchannel_id = 0;
    std::uint32_t kept1 = 0;
    std::uint16_t kept2 = 0;
    std::uint64_t kept3 = 0;
    std::uint64_t kept4 = 0;
    std::uint8_t class_status = 0;
    // The vector is read after class_status. Each WHBreakItem's fields take 16 bytes.
    std::vector<WHBreakItem> breaks;

    void marshal(ZQPack& p) const override;
    void unmarshal(ZQUnPack& up) override;
};

// 2030 GetClassBreakInfoResp.
struct ClassBreakInfoRespPacket : Marshallable {
    std::uint16_t resp_code = kWHNoRespCode;
    std::string session_id;
    std::uint64_t kept1 = 0;
    std::uint8_t class_status = 0;
    std::vector<WHBreakItem> breaks;

    void marshal(ZQPack& p) const override;
    void unmarshal(ZQUnPack& up) override;
};

// 1990 UserInOutBroadcast2.
struct UserInOutBroadcastPacket : Marshallable {
    std::string session_id;
    std::uint32_t subchannel_id = 0;
    std::uint32_t uid = 0;
    std::uint8_t action_type = 0;
    // Each entry is a WHUserItem from the core data types. kept1 and terminal_id come after the
    // whole vector.
    std::vector<WHUserItem> users;
    std::uint64_t kept1 = 0;
    std::uint16_t terminal_id = kWHDefaultTerminalId;

    void marshal(ZQPack& p) const override;
    void unmarshal(ZQUnPack& up) override;
};

// 1992 UserListResp2.
struct UserListRespPacket : Marshallable {
    std::uint16_t resp_code = kWHNoRespCode;
    std::string session_id;
    std::vector<WHUserItem> users;
    std::uint64_t wb_seq_id = 0;

    void marshal(ZQPack& p) const override;
    void unmarshal(ZQUnPack& up) override;
};

// 1946 UserInfoChangeBroadcast; terminal_id is an optional tail.
struct UserInfoChangeBroadcastPacket : Marshallable {
    std::string session_id;
    std::uint32_t subchannel_id = 0;
    std::uint32_t uid = 0;
    std::string status;
    std::uint64_t kept1 = 0;
    // A broadcast without this field keeps 3000, the same value a default-built struct has.
    std::uint16_t terminal_id = kWHDefaultTerminalId;

    void marshal(ZQPack& p) const override;
    void unmarshal(ZQUnPack& up) override;
};

// 1948 UserMessageResp; kept1 is an optional tail.
struct UserMessageRespPacket : Marshallable {
    std::uint16_t resp_code = kWHNoRespCode;
    std::string session_id;
    std::vector<std::uint32_t> to_uids;
    std::uint64_t kept1 = 0;

    void marshal(ZQPack& p) const override;
    void unmarshal(ZQUnPack& up) override;
};

// 1949 UserMessageNotice.
struct UserMessageNoticePacket : Marshallable {
    std::string session_id;
    std::uint32_t subchannel_id = 0;
    std::uint32_t fromuid = 0;
    std::string type;
    std::string message;
    std::uint64_t kept1 = 0;

    void marshal(ZQPack& p) const override;
    void unmarshal(ZQUnPack& up) override;
};

// 1863 WhiteboardInfo; the fields from kept2 on are an optional tail.
struct WhiteboardInfoPacket : Marshallable {
    std::string session_id;
    std::uint32_t subchannel_id = 0;
    std::string kept1;
    std::string frame_id;
    // A packet that ends at frame_id leaves kept2, kept3, flag_bit and kept4 at 0 without error.
    std::uint32_t kept2 = 0;
    std::uint64_t kept3 = 0;
    std::uint32_t flag_bit = 0;
    std::uint16_t kept4 = 0;

    void marshal(ZQPack& p) const override;
    void unmarshal(ZQUnPack& up) override;
};

// 2023 WhiteboardInfoExtend: nested optional tails after frame_id, then
// after kept4, then after frame_ids.
struct WhiteboardInfoExtendPacket : Marshallable {
    std::string session_id;
    std::uint32_t subchannel_id = 0;
    std::string kept1;
    std::string frame_id;
    std::uint32_t kept2 = 0;
    std::uint64_t kept3 = 0;
    std::uint32_t flag_bit = 0;
    // Unlike kept4 in WhiteboardInfoPacket, this kept4 defaults to 3000, so an absent tail leaves
    // 3000 here but 0 there.
    std::uint16_t kept4 = kWHDefaultTerminalId;
    // Worked reading: bytes that end after frame_id stop there. Bytes that end after kept4 leave
    // frame_ids empty and current_frame default, and bytes that end after frame_ids leave only
    // current_frame default. Each stop needs zero bytes left, and a field cut part-way sets the
    // error flag.
    std::vector<std::string> frame_ids;
    FrameInfo current_frame;

    void marshal(ZQPack& p) const override;
    void unmarshal(ZQUnPack& up) override;
};

// 1864 FrameInfo; the fields after the frame are an optional tail.
struct FrameInfoPacket : Marshallable {
    std::string session_id;
    std::uint32_t subchannel_id = 0;
    // FrameInfoPacket, FrameInfoRespPacket and RebuildNoticePacket each carry one FrameInfo
    // inline, the form that WHNetWork::applyFrameInfo takes.
    FrameInfo frame;
    // A notice that ends right after the frame leaves kept1, kept2 and kept3 at 0.
    std::uint32_t kept1 = 0;
    std::uint64_t kept2 = 0;
    std::uint16_t kept3 = 0;

    void marshal(ZQPack& p) const override;
    void unmarshal(ZQUnPack& up) override;
};

// 1911 GetFrameInfoResp.
struct FrameInfoRespPacket : Marshallable {
    std::uint16_t resp_code = kWHNoRespCode;
    std::string session_id;
    FrameInfo frame;
    std::uint16_t clear_happened = 0;
    std::uint64_t kept1 = 0;
    std::uint64_t kept2 = 0;

    void marshal(ZQPack& p) const override;
    void unmarshal(ZQUnPack& up) override;
};

// 1909 BroadCastRebuildNotice.
struct RebuildNoticePacket : Marshallable {
    std::string session_id;
    std::uint32_t subchannel_id = 0;
    FrameInfo frame;
    std::uint16_t clear_happened = 0;
    std::uint32_t kept1 = 0;
    std::uint64_t kept2 = 0;

    void marshal(ZQPack& p) const override;
    void unmarshal(ZQUnPack& up) override;
};

// 1866 GoFrameResp, 1876 AddFrameResp, 1870 UndoResp, 1872 RedoResp.
struct FrameRespPacket : Marshallable {
    std::uint16_t resp_code = kWHNoRespCode;
    std::string session_id;
    std::string frame_id;
    std::uint64_t kept1 = 0;

    void marshal(ZQPack& p) const override;
    void unmarshal(ZQUnPack& up) override;
};

// 1874 ClearPaintResp; kept1 is an optional tail.
struct ClearPaintRespPacket : Marshallable {
    std::uint16_t resp_code = kWHNoRespCode;
    std::string session_id;
    std::string frame_id;
    // A reply that ends after frame_id leaves kept1 at 0.
    std::uint64_t kept1 = 0;

    void marshal(ZQPack& p) const override;
    void unmarshal(ZQUnPack& up) override;
};

// 1939 AddFramesAfterResp: frame items in the PaintData layout.
struct AddFramesAfterRespPacket : Marshallable {
    std::uint16_t resp_code = kWHNoRespCode;
    std::string session_id;
    // Each entry is read as a full PaintData record even though it describes a frame, so a change
    // to PaintData's layout changes how this reply reads.
    std::vector<PaintData> frames;
    std::uint64_t kept1 = 0;

    void marshal(ZQPack& p) const override;
    void unmarshal(ZQUnPack& up) override;
};

// 1868 PaintResp.
struct PaintRespPacket : Marshallable {
    std::uint16_t resp_code = kWHNoRespCode;
    std::string session_id;
    std::string frame_id;
    std::string second_id;
    std::uint64_t kept1 = 0;

    void marshal(ZQPack& p) const override;
    void unmarshal(ZQUnPack& up) override;
};

// 1916 CursorBroadcast.
struct CursorBroadcastPacket : Marshallable {
    std::string session_id;
    std::uint32_t subchannel_id = 0;
    std::uint32_t uid = 0;
    std::uint8_t cursor_type = 0;
    std::uint32_t kept1 = 0;
    std::uint64_t kept2 = 0;
    std::string frame_id;
    // Each point is three 16-bit values read in order, and kept3 follows the whole vector.
    std::vector<CursorPoint> points;
    std::uint64_t kept3 = 0;

    void marshal(ZQPack& p) const override;
    void unmarshal(ZQUnPack& up) override;
};
