// Server messages of frames and paint: the teacher's pages, paints, undo,
// redo and clear relayed to this client, and the answers to its own.
#include <memory>

#include "plugins/dovadavov/paint/vectogram_data.h"
#include "plugins/dovadavov/whiteboard/wh_network.h"
#include "plugins/dovadavov/whiteboard/wh_network_log.h"

using namespace whnet;

namespace {

// Converts the ids one by one in their order, keeping duplicates and empty ids, so sigUndo and
// sigRedo receive exactly one QString for each paint id the server sent.
std::vector<QString> toQStrings(const std::vector<std::string>& ids) {
    std::vector<QString> out;
    out.reserve(ids.size());
    for (const auto& id : ids) out.push_back(wide(id));
    return out;
}

// Used only in log lines; an empty list gives an empty string, which avoids calling front() on an
// empty vector.
std::string firstOf(const std::vector<std::string>& ids) {
    return ids.empty() ? std::string() : ids.front();
}

}  // namespace

// Unlike most handlers here, this one applies the frame without checking the session or the
// subchannel.
void WHNetWork::s2c_FrameInfo(ZQUnPack& up) {
    FrameInfoPacket m;
    if (!readMessage(up, m, "s2c_FrameInfo")) return;
    const QString current = owner_->currentPageId();
    // The client jumps to the frame only when it shows no page at all, meaning there is no current
    // page id and the page count is 0. For example, an empty current id with 3 loaded pages gives
    // false, so the frame's data is applied and the view stays where it is.
    const bool go = current.isEmpty() && owner_->pageCount() == 0;
    if (go)
        WHLOG(kTag) << "s2c_FrameInfo:  CurrentFrameID is NULL, frameid = " << m.frame.frame_id
                    << ",frameOpaque = " << m.frame.frame_opaque;
    else
        WHLOG(kTag) << "s2c_FrameInfo:  CurrentFrameID =" << narrow(current)
                    << ", frameid = " << m.frame.frame_id
                    << ",frameOpaque = " << m.frame.frame_opaque;
    applyFrameInfo(m.frame, go);
}

// This is the reply to c2s_getFrameInfo. The frame is applied with go set to true, so the view
// moves to it, but only for the current session and a zero resp_code. A nonzero code is logged but
// not reported through notifyStatus.
void WHNetWork::s2c_GetFrameInfoResp(ZQUnPack& up) {
    FrameInfoRespPacket m;
    if (!readMessage(up, m, "s2c_GetFrameInfoResp")) return;
    WHLOG(kTag) << "s2c_GetFrameInfoResp: frameid " << m.frame.frame_id << " size "
                << static_cast<unsigned>(m.frame.redo_list.size());
    WHLOG(kTag) << "s2c_GetFrameInfoResp resp_code=" << m.resp_code
                << " session_id=" << m.session_id << " frame_id=" << m.frame.frame_id
                << " frame_opaque=" << m.frame.frame_opaque
                << " redo_list_size=" << static_cast<unsigned>(m.frame.redo_list.size())
                << " undo_list_size=" << static_cast<unsigned>(m.frame.undo_list.size())
                << " clear_happened=" << m.clear_happened;
    // A reply for another session, such as one sent before a reset or a restore, is dropped before
    // any of its frame data is applied.
    if (!isCurrentSession(m.session_id)) {
        WHLOG(kTag) << "_onGetFrameInfoResp: session is !=";
        return;
    }
    if (m.resp_code == 0) applyFrameInfo(m.frame, true);
}

// This message is filtered by subchannel, not by session id. The class status flags are set before
// the jump, so the page switch already sees them. An explicit frame_id wins over the first entry
// of frame_ids. If both are empty, only the flags change. current_frame is only logged.
void WHNetWork::s2c_WhiteboardInfoExtend(ZQUnPack& up) {
    WhiteboardInfoExtendPacket m;
    if (!readMessage(up, m, "s2c_WhiteboardInfoExtend")) return;
    WHLOG(kTag) << "s2c_WhiteboardInfoExtend session_id=" << m.session_id
                << " frame_size=" << static_cast<unsigned>(m.frame_ids.size())
                << " first_frameid=" << firstOf(m.frame_ids)
                << " current_frame_id=" << m.current_frame.frame_id
                << " current_frame_opaque=" << m.current_frame.frame_opaque
                << " subchannel_id=" << m.subchannel_id << " frame_id=" << m.frame_id
                << " flag_bit=" << m.flag_bit;
    if (!checkChannelId(m.subchannel_id)) return;
    owner_->setClassStatusFlags(m.flag_bit);
    if (!m.frame_id.empty())
        emit sigGo2Frame(wide(m.frame_id), true);
    else if (!m.frame_ids.empty())
        emit sigGo2Frame(wide(m.frame_ids.front()), true);
}

// Only logged; it does not change the session, the pages or the flags.
void WHNetWork::s2c_WhiteboardInfo(ZQUnPack& up) {
    WhiteboardInfoPacket m;
    if (!readMessage(up, m, "s2c_WhiteboardInfo")) return;
    WHLOG(kTag) << "s2c_WhiteboardInfo session_id=" << m.session_id
                << " subchannel_id=" << m.subchannel_id << " frame_id=" << m.frame_id
                << " flag_bit=" << m.flag_bit;
}

// Only logged; the rebuilt frame's undo and redo lists are not applied here.
void WHNetWork::s2c_BroadCastRebuildNotice(ZQUnPack& up) {
    RebuildNoticePacket m;
    if (!readMessage(up, m, "s2c_BroadCastRebuildNotice")) return;
    WHLOG(kTag) << "s2c_BroadCastRebuildNotice session_id=" << m.session_id
                << " subchannel_id=" << m.subchannel_id << " frame_id=" << m.frame.frame_id
                << " redo_list_size=" << static_cast<unsigned>(m.frame.redo_list.size())
                << " undo_list_size=" << static_cast<unsigned>(m.frame.undo_list.size())
                << " clear_happened=" << m.clear_happened;
}

// Only logged; no frames are added from this reply.
void WHNetWork::s2c_AddFramesAfterResp(ZQUnPack& up) {
    AddFramesAfterRespPacket m;
    if (!readMessage(up, m, "s2c_AddFramesAfterResp")) return;
    WHLOG(kTag) << "s2c_AddFramesAfterResp resp_code=" << m.resp_code
                << " session_id=" << m.session_id
                << " frames_size=" << static_cast<unsigned>(m.frames.size());
}

// Only logged; the cursor points are not forwarded to any signal.
void WHNetWork::s2c_CursorBroadcast(ZQUnPack& up) {
    CursorBroadcastPacket m;
    if (!readMessage(up, m, "s2c_CursorBroadcast")) return;
    WHLOG(kTag) << "s2c_CursorBroadcast session_id=" << m.session_id << " uid=" << m.uid
                << " cursor_type=" << m.cursor_type << " frame_id=" << m.frame_id
                << " point_size=" << static_cast<unsigned>(m.points.size());
}

// This is a page switch pushed by the server for the current session. It always asks for a real
// jump (true), and msec is only logged.
void WHNetWork::s2c_GoFrameReq(ZQUnPack& up) {
    GoFrameReqPacket m;
    if (!readMessage(up, m, "s2c_GoFrameReq")) return;
    if (!isCurrentSession(m.session_id)) {
        WHLOG(kTag) << "s2c_GoFrameReq: session is !=";
        return;
    }
    WHLOG(kTag) << "s2c_GoFrameReq: " << m.frame_id << " msec " << m.msec;
    emit sigGo2Frame(wide(m.frame_id), true);
}

// The reply is reported against pendingGoFrame_, the go request that is waiting. It counts as
// failed (1) for a session mismatch or a nonzero code. It is reported only when its frame id
// equals the pending one, so a stale-session reply for that frame is still reported as a failure.
void WHNetWork::s2c_GoFrameResp(ZQUnPack& up) {
    FrameRespPacket m;
    if (!readMessage(up, m, "s2c_GoFrameResp")) return;
    std::string detail = "s2c_GoFrameResp resp_code=" + dec(m.resp_code) +
                         " frame_id=" + m.frame_id + " session_id=" + m.session_id;
    WHLOG(kTag) << detail;
    bool failed = false;
    if (!isCurrentSession(m.session_id)) {
        WHLOG(kTag) << "s2c_GoFrameResp: session is !=";
        detail += " session mismatch ";
        failed = true;
    } else {
        WHLOG(kTag) << "s2c_GoFrameResp: code " << m.resp_code << " id " << m.frame_id;
        // notifyStatus is called only for an error code in the current session; a mismatched
        // session is reported only through the upElk detail.
        if (m.resp_code != 0) {
            detail += "resp code err";
            failed = true;
            owner_->notifyStatus(31007, m.resp_code);
        }
    }
    // pendingGoFrame_ is not cleared here, so a second reply for the same frame is reported again
    // against the same send tick.
    if (m.frame_id == pendingGoFrame_.frameId) {
        owner_->upElk(pendingGoFrame_.sendTick, "goframe", detail, "WHNetWork::s2c_GoFrameResp",
                      failed ? 1 : 0);
    } else {
        WHLOG(kTagElk) << "s2c_GoFrameResp "
                       << "bug!!!frameid " << m.frame_id << " mismatch with wbaction_ "
                       << pendingGoFrame_.frameId;
    }
}

// This is a page added by the server for the current session. If this client has an addFrame
// pending for the same id, this message is taken as its answer. It is reported with that request's
// send tick and ext, then erased from pendingAddFrames_.
void WHNetWork::s2c_AddFrameReq(ZQUnPack& up) {
    AddFrameReqPacket m;
    if (!readMessage(up, m, "s2c_AddFrameReq")) return;
    const std::string trace = "s2c_AddFrameReq session_id=" + m.session_id +
                              " subchannel_id=" + dec(m.subchannel_id) + " frame_id=" + m.frame_id;
    WHLOG(kTag) << trace;
    if (!isCurrentSession(m.session_id)) {
        WHLOG(kTag) << "s2c_AddFrameReq: session is !=";
        return;
    }
    const auto it = pendingAddFrames_.find(m.frame_id);
    if (it != pendingAddFrames_.end()) {
        owner_->upElk(it.value().sendTick, "addframe",
                      "[s2c_AddFrameReq check retrans] " + trace + "[Ext:]" + it.value().ext, "",
                      0);
        pendingAddFrames_.erase(it);
    }
    WHLOG(kTag) << "s2c_AddFrameReq " << m.frame_id << " opaque " << m.frame_opaque;
    const QString frameId = wide(m.frame_id);
    // The page is announced, with code 0 and its opaque data, before the jump to it, so the page
    // exists when sigGo2Frame is handled.
    emit sigAddFrame(0, frameId, wide(m.frame_opaque));
    emit sigGo2Frame(frameId, true);
}

// This is the reply to this client's own c2s_addFrame. A nonzero code reports a status and keeps
// the pending entry. A zero code for a frame that is not pending changes nothing but the signal.
void WHNetWork::s2c_AddFrameResp(ZQUnPack& up) {
    FrameRespPacket m;
    if (!readMessage(up, m, "s2c_AddFrameResp")) return;
    if (!isCurrentSession(m.session_id)) {
        WHLOG(kTag) << "s2c_AddFrameResp: session is !=";
        return;
    }
    WHLOG(kTag) << "s2c_AddFrameResp: err code " << m.resp_code << " id " << m.frame_id;
    if (m.resp_code != 0) {
        owner_->notifyStatus(31011, m.resp_code);
    } else if (pendingAddFrames_.contains(m.frame_id)) {
        // A nonzero flag on the pending request means the client should move to the new page. The
        // goFrame request is sent before the entry is removed, because value() returns a copy read
        // while the entry still exists.
        if (pendingAddFrames_.value(m.frame_id).flag) c2s_goFrame(m.frame_id);
        pendingAddFrames_.remove(m.frame_id);
    }
    // This is emitted for every reply in the current session, success or not, with an empty
    // opaque. Listeners tell the cases apart by the code.
    emit sigAddFrame(m.resp_code, wide(m.frame_id), QString());
}

// The checks run in this order: subchannel, session, then this client's own echo. A paint is
// treated as an echo only when both conditions hold: the uid parsed from its paint id equals the
// owner's uid, and it came from the default terminal. The same uid on another terminal is still
// drawn.
void WHNetWork::s2c_PaintReq(ZQUnPack& up) {
    PaintReqPacket m;
    if (!readMessage(up, m, "s2c_PaintReq")) return;
    WHLOG(kTag) << "s2c_PaintReq session_id=" << m.session_id
                << " subchannel_id=" << m.subchannel_id << " frame_id=" << m.frame_id
                << " paint_id=" << m.paint.paint_id << " terminal_id=" << m.terminal_id;
    if (!checkChannelId(m.subchannel_id)) return;
    if (!isCurrentSession(m.session_id)) return;
    // The server echoes this client's own paints.
    if (getUidFromPaintId(m.paint.paint_id) == owner_->uid() &&
        m.terminal_id == kWHDefaultTerminalId)
        return;
    // The decoded packet is owned here and freed when the handler returns. Since the emission is
    // synchronous, slots may use the pointer only during the emit.
    const std::unique_ptr<PaintPacket> packet(unpackPaintData(
        m.paint.paint_stream.data(), m.paint.paint_stream.size(), m.frame_id, m.paint.paint_id));
    // A stream that cannot be decoded is logged and dropped without any signal or report.
    if (!packet) {
        WHLOG(kTag) << "s2c_PaintReq _zipData ZIP fail " << m.frame_id << " paintId "
                    << m.paint.paint_id;
        return;
    }
    emit sigPaintReq(paintReqArgument(packet.get()));
}

// The reply is logged whatever its session; the session check only adds a detail line. It is
// matched to pendingPaint_ by frame id alone, not paint id, so any paint reply for that frame is
// reported against the last paint's send tick.
void WHNetWork::s2c_PaintResp(ZQUnPack& up) {
    PaintRespPacket m;
    if (!readMessage(up, m, "s2c_PaintResp")) return;
    const std::string trace = "s2c_PaintResp resp_code=" + dec(m.resp_code) +
                              " session_id=" + m.session_id + " frameid=" + m.frame_id;
    WHLOG(kTag) << trace;
    if (isCurrentSession(m.session_id))
        WHLOG(kTag) << "s2c_PaintResp,code == " << m.resp_code << "," << m.frame_id << ","
                    << m.second_id;
    if (m.frame_id == pendingPaint_.frameId) {
        const std::uint64_t now = timeGetTime();
        WHLOG(kTagElk) << "MOUSE_RELEASE recv " << m.frame_id << " " << now << " delta "
                       << (now - pendingPaint_.sendTick);
        owner_->upElk(pendingPaint_.sendTick, "paint", " Req:" + pendingPaint_.desc + trace,
                      "WHNetWork::s2c_PaintResp", 0);
    }
}

// This is an undo relayed from another user, filtered by session only. uid is the user whose
// paints are undone. An empty paint_ids list is still emitted.
void WHNetWork::s2c_UndoReq(ZQUnPack& up) {
    UndoRedoReqPacket m;
    if (!readMessage(up, m, "s2c_UndoReq")) return;
    WHLOG(kTag) << "s2c_UndoReq session_id=" << m.session_id << " subchannel_id=" << m.subchannel_id
                << " frame_id=" << m.frame_id << " uid=" << m.uid
                << " paint_id=" << firstOf(m.paint_ids)
                << " paint_size=" << static_cast<unsigned>(m.paint_ids.size());
    if (!isCurrentSession(m.session_id)) {
        WHLOG(kTag) << " s2c_UndoReq: session err :session !=";
        return;
    }
    WHLOG(kTag) << " s2c_UndoReq: packet.frame_id " << m.frame_id;
    emit sigUndo(m.uid, wide(m.frame_id), toQStrings(m.paint_ids));
}

// This is a redo relayed from another user, handled the same way as an undo: session check only,
// and an empty paint list is still forwarded.
void WHNetWork::s2c_RedoReq(ZQUnPack& up) {
    UndoRedoReqPacket m;
    if (!readMessage(up, m, "s2c_RedoReq")) return;
    WHLOG(kTag) << "s2c_RedoReq session_id=" << m.session_id << " subchannel_id=" << m.subchannel_id
                << " frame_id=" << m.frame_id << " uid=" << m.uid
                << " paint_id=" << firstOf(m.paint_ids)
                << " paint_size=" << static_cast<unsigned>(m.paint_ids.size());
    if (!isCurrentSession(m.session_id)) {
        WHLOG(kTag) << " s2c_RedoReq: session err :session !=";
        return;
    }
    WHLOG(kTag) << " s2c_RedoReq: frameid " << m.frame_id;
    emit sigRedo(m.uid, wide(m.frame_id), toQStrings(m.paint_ids));
}

// A clear relayed from the server for the current session. cleared_uid tells the listener whose
// paints to remove from the frame.
void WHNetWork::s2c_ClearPaintReq(ZQUnPack& up) {
    ClearPaintReqPacket m;
    if (!readMessage(up, m, "s2c_ClearPaintReq")) return;
    WHLOG(kTag) << "s2c_ClearPaintReq session_id=" << m.session_id
                << " subchannel_id=" << m.subchannel_id << " frame_id=" << m.frame_id
                << " cleared_uid=" << m.cleared_uid;
    if (!isCurrentSession(m.session_id)) {
        WHLOG(kTag) << " s2c_ClearPaintReq:session is !=";
        return;
    }
    WHLOG(kTag) << " s2c_ClearPaintReq:frameid " << m.frame_id;
    emit sigClear(m.cleared_uid, wide(m.frame_id));
}

// For undo, redo and clear replies, success is silent. Only a nonzero code reaches the owner, each
// kind under its own status number.
void WHNetWork::s2c_UndoResp(ZQUnPack& up) {
    FrameRespPacket m;
    if (!readMessage(up, m, "s2c_UndoResp")) return;
    if (!isCurrentSession(m.session_id)) {
        WHLOG(kTag) << " s2c_UndoResp: session err :session !=";
        return;
    }
    WHLOG(kTag) << "s2c_UndoResp code " << m.resp_code << " frameid " << m.frame_id;
    if (m.resp_code != 0) owner_->notifyStatus(31008, m.resp_code);
}

void WHNetWork::s2c_RedoResp(ZQUnPack& up) {
    FrameRespPacket m;
    if (!readMessage(up, m, "s2c_RedoResp")) return;
    if (!isCurrentSession(m.session_id)) {
        WHLOG(kTag) << " s2c_RedoResp:session is !=";
        return;
    }
    WHLOG(kTag) << "s2c_RedoResp code " << m.resp_code << " frameid " << m.frame_id;
    if (m.resp_code != 0) owner_->notifyStatus(31009, m.resp_code);
}

// The clear reply follows the same rule: a stale session is dropped, and only an error code is
// reported to the owner.
void WHNetWork::s2c_ClearPaintResp(ZQUnPack& up) {
    ClearPaintRespPacket m;
    if (!readMessage(up, m, "s2c_ClearPaintResp")) return;
    if (!isCurrentSession(m.session_id)) {
        WHLOG(kTag) << " s2c_ClearPaintResp:session is !=";
        return;
    }
    WHLOG(kTag) << "s2c_ClearPaintResp code " << m.resp_code << " frameid " << m.frame_id;
    if (m.resp_code != 0) owner_->notifyStatus(31010, m.resp_code);
}
