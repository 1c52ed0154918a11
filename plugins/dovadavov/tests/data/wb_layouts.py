#!/usr/bin/env python3
"""Whiteboard packets built with Python's struct module, as the outside
reference of the classroom's tests.

Every builder returns a whole frame (u32 length, u32 uri, u16 200, body);
`tails` (body offsets where an optional tail starts) is kept per builder
in TAILS for the truncation tests.

  python3 wb_layouts.py --layouts F  # reads "name<TAB>expression" lines
                                     # from F, prints "name hex" lines
  python3 wb_layouts.py --all        # every server message with sample
                                     # values: "number hex tail,tail"
  python3 wb_layouts.py --corpus D   # the same samples as fuzz seeds in D
"""
import os
import struct
import sys


def u8(v): return struct.pack('<B', v)
def u16(v): return struct.pack('<H', v)
def u32(v): return struct.pack('<I', v)
def u64(v): return struct.pack('<Q', v)


def s(b):
    if isinstance(b, str):
        b = b.encode('utf-8')
    return u16(len(b)) + b


def strs(items): return u32(len(items)) + b''.join(s(i) for i in items)
def u32s(items): return u32(len(items)) + b''.join(u32(i) for i in items)
def head(session_id, subchannel_id): return s(session_id) + u32(subchannel_id)
def reply(resp_code, session_id): return u16(resp_code) + s(session_id)


def frame(number, body):
    return struct.pack('<IIH', 10 + len(body), number << 8 | 88, 200) + body


def paint_data(paint_id, paint_stream): return s(paint_id) + s(paint_stream)


def frame_record(frame_id=b'p1', frame_opaque=b'{}', redo=(), undo=()):
    return (s(frame_id) + s(frame_opaque) + u32(len(redo)) +
            b''.join(paint_data(*p) for p in redo) + u32(len(undo)) +
            b''.join(paint_data(*p) for p in undo))


# ---- requests (the client's own bytes) ----

def LoginReq(sub, term, app, topic, role, seq):
    return frame(1856, u32(sub) + u16(term) + s(app) + s(topic) + u8(role) + u64(seq) + u8(0))


def LogoutReq(sub): return frame(1858, u32(sub) + u64(0))


def SessionReq(number, sub, server_time, topic, begin_ms, end_ms, appid, seq):
    return frame(number, u32(sub) + u64(server_time) + s(topic) + u64(begin_ms) + u64(end_ms) +
                 s(appid) + s(b'') + u64(seq))


def KeepAliveReq(sub, session, frame_id, term, app, topic, paint_count, role, seq):
    return frame(1862, u32(sub) + s(session) + s(frame_id) + u16(term) + s(app) + s(topic) +
                 u32(paint_count) + u8(role) + u64(seq))


def SyncTimeReq(sub, wall_ms, seq):
    return frame(1924, head(b'', sub) + u32(wall_ms // 1000) + u32(wall_ms % 1000) + u64(seq))


def EndSessionReq(session, sub, reason):
    return frame(1852, head(session, sub) + u8(reason) + u64(0))


def GetUserListReq(sub, seq): return frame(1991, u32(sub) + u64(seq))


def ClassBreakInfoReq(session, sub, server_time, seq):
    return frame(2029, head(session, sub) + u64(server_time) + u64(seq))


def GetFrameInfoReq(session, sub, frame_id):
    return frame(1910, head(session, sub) + s(frame_id) + u64(0))


def GoFrameReq(session, sub, frame_id, msec=0, seq=0, term=3000, from_uid=0, tail=True):
    body = head(session, sub) + s(frame_id) + u32(0)
    if tail:
        body += u64(msec) + u64(seq) + u16(term) + u32(from_uid)
    return frame(1865, body)


def AddFrameReq(session, sub, frame_id, opaque, seq=0, term=3000, from_uid=0, tail=True):
    body = head(session, sub) + s(frame_id) + s(opaque)
    if tail:
        body += u64(seq) + u16(term) + u32(from_uid)
    return frame(1875, body)


def PaintReq(session, sub, frame_id, paint_id, stream, number, server_time, seq, term=3000):
    return frame(1867, head(session, sub) + s(frame_id) + paint_data(paint_id, stream) +
                 u32(number) + u64(server_time) + u64(seq) + u16(term) + u32(0))


def UndoRedoReq(number, session, sub, frame_id, server_time, uid, ids, seq, term=3000):
    return frame(number, head(session, sub) + s(frame_id) + u32(0) + u64(server_time) + u32(uid) +
                 strs(ids) + u16(term) + u64(seq))


def ClearReq(session, sub, frame_id, server_time, uid, seq, term=3000):
    return frame(1873, head(session, sub) + s(frame_id) + u32(0) + u64(server_time) + u32(uid) +
                 u16(term) + u64(seq))


def ClassAckReq(number, session, sub, to_uid, ack_type, ack, req_id, seq):
    return frame(number, head(session, sub) + u32(to_uid) + u8(ack_type) + s(ack) + s(req_id) +
                 u64(seq))


def StopClassReq(session, sub, reason, msg, req_id, seq):
    return frame(2008, head(session, sub) + u32(reason) + s(msg) + s(req_id) + u64(seq))


def StartClassBreakReq(session, sub, uid, server_time, seq):
    return frame(2024, head(session, sub) + u32(uid) + u16(3000) + u64(server_time) + u64(seq))


def UserInfoChangeReq(sub, status, seq): return frame(1944, u32(sub) + s(status) + u64(seq))


def UserMessageReq(session, sub, to_uids, type_, message, seq):
    return frame(1947, head(session, sub) + u32s(to_uids) + s(type_) + s(message) + u64(seq))


# ---- server messages ----

def SessionResp(number=1851, resp_code=0, session_id=b'a-b-70', heartbeat_interval=4000,
                subchannel_id=66, flag_bit=2, wb_seq_id=1):
    return frame(number, reply(resp_code, session_id) + u32(heartbeat_interval) +
                 u32(subchannel_id) + s(b'k1') + s(b'k2') + strs([b'x']) + strs([]) + u16(7) +
                 u8(1) + u32(flag_bit) + u32(0) + u32(0) + u64(wb_seq_id))


def EndSessionResp(resp_code=0, session_id=b'a-b-70'):
    return frame(1853, reply(resp_code, session_id))


def EndSessionNotice(session_id=b'a-b-70', subchannel_id=66, reason=1):
    return frame(1886, head(session_id, subchannel_id) + u8(reason) + u32(0) + u64(0) + u64(0))


def LoginResp(resp_code=0, session_id=b'', heartbeat_interval=4000, subchannel_id=66, flag_bit=2,
              version=9, teacher_online_flag=ord('1'), current_frameid=b'p1',
              passed_on=0xABCDEF0123, current_teacher_uid=9, wb_seq_id=1, extra=None):
    body = (u16(resp_code) + s(session_id) + u32(heartbeat_interval) + u32(0) + u32(0) + u16(0) +
            u16(0) + u32(subchannel_id) + u32(flag_bit) + u32(version) + u8(teacher_online_flag) +
            s(current_frameid) + u64(passed_on) + u32(current_teacher_uid) + u64(wb_seq_id))
    if extra is not None:
        body += s(extra)
    return frame(1857, body)


def LogoutResp(resp_code=0, session_id=b'a-b-70'):
    return frame(1859, reply(resp_code, session_id) + u32(0) + u64(0))


def SyncTimeResp(resp_code=0, session_id=b'', first=(40, 0), second=(90, 0), wb_seq_id=None):
    body = reply(resp_code, session_id) + u32(first[0]) + u32(first[1]) + u32(second[0]) + \
        u32(second[1])
    if wb_seq_id is not None:
        body += u64(wb_seq_id)
    return frame(1925, body)


def HeartbeatResp(resp_code=0, session_id=b'a-b-70', heartbeat_id=1, class_status=None):
    body = reply(resp_code, session_id) + u32(0) + u64(heartbeat_id)
    if class_status is not None:
        body += u8(class_status)
    return frame(2022, body)


def ClassReqResp(number=2009, resp_code=0, session_id=b'a-b-70', req_id=b'1'):
    return frame(number, reply(resp_code, session_id) + s(req_id) + u64(0))


def BeginClassMulticast(session_id=b'a-b-70', subchannel_id=66, from_uid=9, msg=b'begin',
                        req_id=b'r1', tail=True):
    body = head(session_id, subchannel_id) + u32(from_uid) + s(msg) + s(req_id) + u64(0)
    if tail:
        body += u16(0)
    return frame(2006, body)


def StopClassMulticast(session_id=b'a-b-70', subchannel_id=66, from_uid=9, reason=4, msg=b'stop',
                       req_id=b'r2', tail=True):
    body = head(session_id, subchannel_id) + u32(from_uid) + u32(reason) + s(msg) + s(req_id) + \
        u64(0)
    if tail:
        body += u16(0)
    return frame(2012, body)


def ClassAckMulticast(number=2007, session_id=b'a-b-70', subchannel_id=66, from_uid=9, ack_type=1,
                      msg=b'ok', req_id=b'r3', tail=True):
    body = head(session_id, subchannel_id) + u32(from_uid) + u8(ack_type) + s(msg) + s(req_id) + \
        u64(0)
    if tail:
        body += u16(0)
    return frame(number, body)


def ClassDurationBroadcast(session_id=b'a-b-70', subchannel_id=66, flag_bit=2, early=ord('0'),
                           duration=3600, left_duration=1800, extra=5, reserve=b'rs'):
    return frame(2014, head(session_id, subchannel_id) + u32(flag_bit) + u8(early) + u32(duration) +
                 u32(left_duration) + u32(extra) + s(reserve) + u64(0))


def ReplyKept(number=1945, resp_code=0, session_id=b'a-b-70'):
    return frame(number, reply(resp_code, session_id) + u64(0))


def ClassStatusChangeBroadcast(session_id=b'a-b-70', subchannel_id=66, class_status=2,
                               breaks=((100, 200),)):
    return frame(2028, head(session_id, subchannel_id) + u32(0) + u16(0) + u64(0) + u64(0) +
                 u8(class_status) + u32(len(breaks)) +
                 b''.join(u64(b) + u64(e) for b, e in breaks))


def ClassBreakInfoResp(resp_code=0, session_id=b'a-b-70', class_status=2, breaks=((100, 200),)):
    return frame(2030, reply(resp_code, session_id) + u64(0) + u8(class_status) +
                 u32(len(breaks)) + b''.join(u64(b) + u64(e) for b, e in breaks))


def user(uid, role, terminal_id, status): return u32(uid) + u8(role) + u16(terminal_id) + s(status)


def UserInOutBroadcast(session_id=b'a-b-70', subchannel_id=66, uid=9, action_type=0,
                       users=((9, 3, 7, b'{}'),), terminal_id=7):
    return frame(1990, head(session_id, subchannel_id) + u32(uid) + u8(action_type) +
                 u32(len(users)) + b''.join(user(*x) for x in users) + u64(0) + u16(terminal_id))


def UserListResp(resp_code=0, session_id=b'a-b-70', users=((9, 3, 7, b'{}'),), wb_seq_id=1):
    return frame(1992, reply(resp_code, session_id) + u32(len(users)) +
                 b''.join(user(*x) for x in users) + u64(wb_seq_id))


def UserInfoChangeBroadcast(session_id=b'a-b-70', subchannel_id=66, uid=9, status=b'{}',
                            terminal_id=None):
    body = head(session_id, subchannel_id) + u32(uid) + s(status) + u64(0)
    if terminal_id is not None:
        body += u16(terminal_id)
    return frame(1946, body)


def UserMessageResp(resp_code=0, session_id=b'a-b-70', to_uids=(5, 6), tail=True):
    body = reply(resp_code, session_id) + u32s(to_uids)
    if tail:
        body += u64(0)
    return frame(1948, body)


def UserMessageNotice(session_id=b'a-b-70', subchannel_id=66, fromuid=9, type_=b'msg.addTag',
                      message=b'{"counts":3,"tags":"good"}'):
    return frame(1949, head(session_id, subchannel_id) + u32(fromuid) + s(type_) + s(message) +
                 u64(0))


def BroadCastOpaqueReq(): return frame(1903, b'')


def WhiteboardInfo(session_id=b'a-b-70', subchannel_id=66, frame_id=b'p1', flag_bit=2, tail=True):
    body = head(session_id, subchannel_id) + s(b'k') + s(frame_id)
    if tail:
        body += u32(0) + u64(0) + u32(flag_bit) + u16(0)
    return frame(1863, body)


def WhiteboardInfoExtend(session_id=b'a-b-70', subchannel_id=66, frame_id=b'', flag_bit=2,
                         frame_ids=None, current=None, tail=True):
    body = head(session_id, subchannel_id) + s(b'k') + s(frame_id)
    if tail:
        body += u32(0) + u64(0) + u32(flag_bit) + u16(3000)
        if frame_ids is not None:
            body += strs(frame_ids)
            if current is not None:
                body += frame_record(*current)
    return frame(2023, body)


def FrameInfo(session_id=b'a-b-70', subchannel_id=66, record=(b'p1', b'{"n":1}', (), ()),
              tail=True):
    body = head(session_id, subchannel_id) + frame_record(*record)
    if tail:
        body += u32(0) + u64(0) + u16(0)
    return frame(1864, body)


def GetFrameInfoResp(resp_code=0, session_id=b'a-b-70', record=(b'p1', b'{}', (), ())):
    return frame(1911, reply(resp_code, session_id) + frame_record(*record) + u16(0) + u64(0) +
                 u64(0))


def RebuildNotice(session_id=b'a-b-70', subchannel_id=66, record=(b'p1', b'{}', (), ())):
    return frame(1909, head(session_id, subchannel_id) + frame_record(*record) + u16(1) + u32(0) +
                 u64(0))


def FrameResp(number=1866, resp_code=0, session_id=b'a-b-70', frame_id=b'p1'):
    return frame(number, reply(resp_code, session_id) + s(frame_id) + u64(0))


def ClearPaintResp(resp_code=0, session_id=b'a-b-70', frame_id=b'p1', tail=True):
    body = reply(resp_code, session_id) + s(frame_id)
    if tail:
        body += u64(0)
    return frame(1874, body)


def AddFramesAfterResp(resp_code=0, session_id=b'a-b-70', frames=((b'p2', b'{}'),)):
    return frame(1939, reply(resp_code, session_id) + u32(len(frames)) +
                 b''.join(paint_data(*f) for f in frames) + u64(0))


def PaintResp(resp_code=0, session_id=b'a-b-70', frame_id=b'p1', second_id=b'x'):
    return frame(1868, reply(resp_code, session_id) + s(frame_id) + s(second_id) + u64(0))


def CursorBroadcast(session_id=b'a-b-70', subchannel_id=66, uid=9, frame_id=b'p1',
                    points=((1, 2, 3),)):
    return frame(1916, head(session_id, subchannel_id) + u32(uid) + u8(1) + u32(0) + u64(0) +
                 s(frame_id) + u32(len(points)) + b''.join(u16(a) + u16(b) + u16(c)
                                                           for a, b, c in points) + u64(0))


def body_len(f): return len(f) - 10


# Every server message with sample values, and the body offsets where an
# optional tail may end the message.
def all_server_messages():
    out = []

    def add(f, tails=()):
        out.append((f, list(tails)))

    add(SessionResp(1851))
    add(SessionResp(1931))
    add(EndSessionResp())
    add(EndSessionNotice())
    lr = LoginResp(extra=b'x')
    add(lr, [body_len(LoginResp())])
    add(LogoutResp())
    add(SyncTimeResp(wb_seq_id=1), [body_len(SyncTimeResp())])
    add(HeartbeatResp(class_status=1), [body_len(HeartbeatResp())])
    for n in (2003, 2005, 2009, 2011):
        add(ClassReqResp(n))
    add(BeginClassMulticast(), [body_len(BeginClassMulticast(tail=False))])
    add(StopClassMulticast(), [body_len(StopClassMulticast(tail=False))])
    for n in (2007, 2013):
        add(ClassAckMulticast(n), [body_len(ClassAckMulticast(n, tail=False))])
    add(ClassDurationBroadcast())
    for n in (1945, 2025, 2027):
        add(ReplyKept(n))
    add(ClassStatusChangeBroadcast())
    add(ClassBreakInfoResp())
    add(UserInOutBroadcast())
    add(UserListResp())
    add(UserInfoChangeBroadcast(terminal_id=5), [body_len(UserInfoChangeBroadcast())])
    add(UserMessageResp(), [body_len(UserMessageResp(tail=False))])
    add(UserMessageNotice())
    add(BroadCastOpaqueReq())
    add(WhiteboardInfo(), [body_len(WhiteboardInfo(tail=False))])
    wx = WhiteboardInfoExtend(frame_ids=[b'p1', b'p2'],
                              current=(b'p1', b'{}', ((b'i1', b'z'),), ()))
    add(wx, [body_len(WhiteboardInfoExtend(tail=False)), body_len(WhiteboardInfoExtend()),
             body_len(WhiteboardInfoExtend(frame_ids=[b'p1', b'p2']))])
    add(FrameInfo(record=(b'p1', b'{}', ((b'i1', b'z'),), ((b'i2', b'y'),))),
        [body_len(FrameInfo(record=(b'p1', b'{}', ((b'i1', b'z'),), ((b'i2', b'y'),)),
                            tail=False))])
    add(GetFrameInfoResp())
    add(RebuildNotice())
    add(GoFrameReq(b'a-b-70', 66, b'p1', 5, 0, 3000, 9),
        [body_len(GoFrameReq(b'a-b-70', 66, b'p1', tail=False))])
    for n in (1866, 1876, 1870, 1872):
        add(FrameResp(n))
    add(AddFrameReq(b'a-b-70', 66, b'p2', b'{}', 3, 3000, 9),
        [body_len(AddFrameReq(b'a-b-70', 66, b'p2', b'{}', tail=False))])
    add(AddFramesAfterResp())
    add(PaintReq(b'a-b-70', 66, b'p1', b'wb_9_1_0', b'zz', 0, 5, 1, 3001))
    add(PaintResp())
    add(UndoRedoReq(1869, b'a-b-70', 66, b'p1', 5, 9, [b'wb_9_1_0'], 1))
    add(UndoRedoReq(1871, b'a-b-70', 66, b'p1', 5, 9, [b'wb_9_1_0'], 1))
    add(ClearReq(b'a-b-70', 66, b'p1', 5, 9, 1))
    add(ClearPaintResp(), [body_len(ClearPaintResp(tail=False))])
    add(CursorBroadcast())
    return out


def main():
    if len(sys.argv) > 1 and sys.argv[1] == '--all':
        for f, tails in all_server_messages():
            number = struct.unpack('<I', f[4:8])[0] >> 8
            print(number, f.hex(), ','.join(str(t) for t in tails))
        return
    if len(sys.argv) > 2 and sys.argv[1] == '--corpus':
        os.makedirs(sys.argv[2], exist_ok=True)
        for i, (f, _) in enumerate(all_server_messages()):
            number = struct.unpack('<I', f[4:8])[0] >> 8
            with open(os.path.join(sys.argv[2], 'seed_%02d_%d' % (i, number)), 'wb') as out:
                out.write(f)
        # A lesson's opening: the login reply with a session, then a paint.
        with open(os.path.join(sys.argv[2], 'seed_login_paint'), 'wb') as out:
            out.write(LoginResp(session_id=b'a-b-70') +
                      PaintReq(b'a-b-70', 66, b'p1', b'wb_9_1_0', b'zz', 0, 5, 1, 3001))
        return
    if len(sys.argv) <= 2 or sys.argv[1] != '--layouts':
        sys.exit('usage: wb_layouts.py --layouts F | --all | --corpus D')
    with open(sys.argv[2]) as f:
        lines = f.read().split('\n')
    for line in lines:
        if not line:
            continue
        name, expr = line.split('\t', 1)
        print(name, eval(expr).hex())


if __name__ == '__main__':
    main()
