#pragma once
// WHNetWork: the classroom's client of the whiteboard server. It has no
// connection of its own: requests leave through the packet channel (the
// host callback, kind 2) and server messages come back through dispatch()
// (SendData, kind 2), one at a time.
//
// Session: Idle -> login sent (LoggingIn) -> login reply accepted (Online)
// -> a whiteboard session from the reply, or createSession/restoreSession.
// Requests that carry a sequence id take the uri's next one (1 first); a
// reply must echo the last one sent for its request. Logout, and a logout
// reply for the current session, reset the session.
//
// Times: request ticks read win::tickCount64(); the server time and the
// clock sync read win::wallClockMs(), so one win::ManualClock drives both in
// tests. Timers are CounterTimers (children, named after their member).
//
// Thread rules: everything runs on the UI thread that owns the object; the
// signals are emitted synchronously within the call that causes them (a
// request or a dispatch). The heartbeat table alone is locked: entries are
// decided under the lock, reported after it.
#include <QMap>
#include <QObject>
#include <QPoint>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "plugins/dovadavov/paint/vectogram.h"
#include "plugins/dovadavov/whiteboard/paint_packet.h"
#include "plugins/dovadavov/whiteboard/wh_messages.h"
#include "plugins/dovadavov/whiteboard/wh_network_owner.h"

class CounterTimer;
class WHObject;

enum WHNetWorkState { Idle = 0, LoggingIn = 1, Online = 2 };

class IWHNetwork {
public:
    virtual ~IWHNetwork() = default;
    virtual IWHPacketSender* setChannel(IWHPacketSender* sender) = 0;
    virtual int setState(int state) = 0;
};

// Server time: the wall clock plus the offset the last clock sync measured.
std::int64_t getServerTimeMs();
// The third "-" field of a session id as a number; 0 for fewer fields.
std::uint64_t getSessionSerial(const std::string& sessionId);
// The author's uid of a paint id "wb_<uid>_<ms>_<n>"; 0 for fewer fields.
std::uint32_t getUidFromPaintId(const std::string& paintId);

// sigPaintReq keeps its designed parameter type, but what it carries is the
// PaintPacket decoded from the server's paint message, valid only during
// the emission. These two are the only conversions between the two.
inline const VectogramDataBase* paintReqArgument(const PaintPacket* packet) {
    return reinterpret_cast<const VectogramDataBase*>(packet);
}
inline const PaintPacket* paintPacketOf(const VectogramDataBase* argument) {
    return reinterpret_cast<const PaintPacket*>(argument);
}

// An addFrame request waiting for its reply.
struct PendingAddFrame {
    std::string frameId;
    std::string frameOpaque;
    std::uint8_t flag = 0;
    std::uint64_t sendTick = 0;
    std::string ext;
};

class WHNetWork : public QObject, public IWHNetwork {
    Q_OBJECT
public:
    static constexpr int kLoginInterval = 10000;
    static constexpr int kSessionInterval = 5000;
    static constexpr int kSyncTimeInterval = 60000;
    static constexpr int kAddFrameInterval = 10000;
    static constexpr int kGiveUpCount = 5;
    static constexpr std::uint64_t kHeartbeatLostMs = 5000;
    // The keep-alive interval the server may set, and the one used instead
    // of a value outside it.
    static constexpr std::uint32_t kKeepAliveMinInterval = 1000;
    static constexpr std::uint32_t kKeepAliveMaxInterval = 600000;
    static constexpr std::uint32_t kKeepAliveDefaultInterval = 5000;

    // The root's client: class data, class controller, reports and status
    // come from the root.
    explicit WHNetWork(WHObject* owner);
    // A client over another owner (not owned; it outlives the client).
    explicit WHNetWork(IWHNetworkOwner* owner);
    ~WHNetWork() override;
    WHNetWork(const WHNetWork&) = delete;
    WHNetWork& operator=(const WHNetWork&) = delete;

    // IWHNetwork
    IWHPacketSender* setChannel(IWHPacketSender* sender) override;
    int setState(int state) override;
    int getState() const { return state_; }
    IWHPacketSender* channel() const { return channel_; }

    void setLocalMode(const bool& local);
    std::uint8_t getLocalMode() const { return localMode_; }

    bool hasSession() const;
    bool isSessionReady() const;
    bool isCurrentSession(const std::string& sessionId) const;
    void setSession(const std::string& sessionId);
    void resetSession();
    bool checkChannelId(std::uint32_t subchannelId) const;
    bool CheckSeqId(std::uint32_t uri, std::uint64_t seqId);
    void applyFrameInfo(const FrameInfo& frame, bool go);

    void startLoginTimer();
    void startCreateSessionTimer();
    void startRestoreSessionTimer();
    void startKeepAliveTimer();
    void startSyncTimeTimer();

    void addHeartbeat(std::uint64_t id);
    void OnHBRecv(std::uint64_t id);
    void checkHeartbeats();
    // Logs and reports one heartbeat's round trip; true when it counts as
    // lost (waiting more than 5000 ms).
    bool onHBTimeout(std::uint64_t now, std::uint64_t sendTick, std::uint64_t id);

    // Requests: the channel's send result, or -1 when refused, not built or
    // without a channel.
    int c2s_login();
    int c2s_logout();
    int c2s_createSession();
    int c2s_restoreSession(const std::string& sessionId);
    int c2s_keepAlive();
    int c2s_syncTime();
    int c2s_endSession(std::uint8_t reason);
    int c2s_getUserList();
    int c2s_getClassBreakInfoReq();
    int c2s_getFrameInfo(const std::string& frameId);
    int c2s_goFrame(const std::string& frameId);
    int c2s_addFrame(const std::string& frameId, const std::string& frameOpaque, std::uint8_t flag);
    int c2s_paintReq(const std::string& frameId, const std::string& paintId,
                     const std::string& paintStream, int source);
    int c2s_undo(const std::string& frameId, const std::vector<std::string>& paintIds);
    int c2s_redo(const std::string& frameId, const std::vector<std::string>& paintIds);
    int c2s_clear(const std::string& frameId);
    int c2s_beginClassAckReq(std::uint32_t toUid, std::string reqId);
    int c2s_stopClass(std::uint32_t reason, std::string reasonMsg);
    int c2s_stopClassAckReq(std::uint32_t toUid, std::string reqId, bool bComplaintStopClass);
    int c2s_startClassBreakReq();
    int c2s_userInfoChange(const std::string& status);
    int c2s_userMessageReq(const std::string& type, const std::string& message,
                           const std::vector<std::uint32_t>& toUids);

    int sendPacket(const std::uint8_t* data, int length);
    std::string currentSessionId() const;

    // One server message: its number (uri >> 8) and a reader at its body.
    // Unknown numbers are ignored.
    void dispatchServerMessage(std::uint32_t messageNumber, ZQUnPack& unpack);
    // Message numbers in the table.
    std::size_t handlerCount() const { return dispatchTable_.size(); }

    // What the session holds now (for the window's retries and for tests).
    std::map<std::uint32_t, std::uint64_t> seqIds() const { return seqIds_; }
    QMap<std::string, PendingAddFrame> pendingAddFrames() const { return pendingAddFrames_; }
    std::map<std::uint64_t, std::uint64_t> heartbeats() const;
    std::uint32_t paintSeq() const { return paintSeq_; }
    const std::string& lastStopClassReqId() const { return lastStopClassReqId_; }

signals:
    void sigNetCmd(int, int, int, QVariant, QVariant);
    void sigStart();
    void sigLoadDefaultPage();
    void sigDestroyClass();
    void sigAddFrame(int, const QString&, const QString&);
    void sigGo2Frame(const QString&, bool);
    void sigUndo(const uint32_t&, const QString&, const std::vector<QString>&);
    void sigRedo(const uint32_t&, const QString&, const std::vector<QString>&);
    void sigClear(const uint32_t&, const QString&);
    void sigUndoList(const std::list<PaintData>&, const QString&);
    void sigRedoList(const std::list<PaintData>&, const QString&);
    void sigPaintReq(const VectogramDataBase*);
    void sigOpaqueResp(bool);
    void sigPushMessage(int, QString);
    void sigTrailPoints(std::vector<QPoint>, int, int, QString);
    void sigByeBye();
    void sigBeginClass(quint32, std::string);
    void sigStopClass(quint32, std::string, quint32);

public slots:
    void on_timeout_keepalive();
    void on_timeout_login();
    void on_timeout_to_createSession();
    void on_timeout_to_restoreSession();
    void on_timeout_to_synctime();
    void on_timeout_to_addframe();

private:
    using Handler = void (WHNetWork::*)(ZQUnPack&);

    explicit WHNetWork(std::unique_ptr<IWHNetworkOwner> owner);

    struct PendingPaint {
        std::string frameId;
        std::uint64_t sendTick = 0;
        std::string desc;
    };
    struct PendingGoFrame {
        std::uint64_t sendTick = 0;
        std::string frameId;
    };

    void registerHandlers();
    std::uint64_t nextSeqId(std::uint32_t uri);
    std::uint32_t subChannel32() const;
    // The undo or redo request of a page's paints, once the session is known.
    int sendUndoRedo(std::uint32_t message, const char* name, const std::string& frameId,
                     const std::vector<std::string>& paintIds);
    void reportLoginResult(const std::string& description, const std::string& result);

    // Reads a server message; false (logged) when it was cut short.
    bool readMessage(ZQUnPack& up, Marshallable& message, const char* name);

    // Session, time, heartbeat, class control, breaks and users.
    void s2c_CreateSessionResp(ZQUnPack& up);
    void s2c_RestoreSessionResp(ZQUnPack& up);
    void s2c_EndSessionResp(ZQUnPack& up);
    void s2c_EndSessionNotice(ZQUnPack& up);
    void s2c_LoginResp(ZQUnPack& up);
    void s2c_LogoutResp(ZQUnPack& up);
    void s2c_SyncTimeResp(ZQUnPack& up);
    void s2c_HeartbeatResp(ZQUnPack& up);
    void s2c_BeginClassResp(ZQUnPack& up);
    void s2c_BeginClassAckResp(ZQUnPack& up);
    void s2c_StopClassResp(ZQUnPack& up);
    void s2c_StopClassAckResp(ZQUnPack& up);
    void s2c_BeginClassMulticast(ZQUnPack& up);
    void s2c_StopClassMulticast(ZQUnPack& up);
    void s2c_BeginClassAckMulticast(ZQUnPack& up);
    void s2c_StopClassAckNotice(ZQUnPack& up);
    void s2c_ClassDurationBroadcast(ZQUnPack& up);
    void s2c_StartClassBreakResp(ZQUnPack& up);
    void s2c_ResumeClassResp(ZQUnPack& up);
    void s2c_ClassStatusChangeBroadcast(ZQUnPack& up);
    void s2c_GetClassBreakInfoResp(ZQUnPack& up);
    void s2c_UserInOutBroadcast2(ZQUnPack& up);
    void s2c_UserListResp2(ZQUnPack& up);
    void s2c_UserInfoChangeResp(ZQUnPack& up);
    void s2c_UserInfoChangeBroadcast(ZQUnPack& up);
    void s2c_UserMessageResp(ZQUnPack& up);
    void s2c_UserMessageNotice(ZQUnPack& up);
    void s2c_BroadCastOpaqueReq(ZQUnPack& up);
    // Frames and paint.
    void s2c_WhiteboardInfo(ZQUnPack& up);
    void s2c_WhiteboardInfoExtend(ZQUnPack& up);
    void s2c_FrameInfo(ZQUnPack& up);
    void s2c_GetFrameInfoResp(ZQUnPack& up);
    void s2c_BroadCastRebuildNotice(ZQUnPack& up);
    void s2c_GoFrameReq(ZQUnPack& up);
    void s2c_GoFrameResp(ZQUnPack& up);
    void s2c_AddFrameReq(ZQUnPack& up);
    void s2c_AddFrameResp(ZQUnPack& up);
    void s2c_AddFramesAfterResp(ZQUnPack& up);
    void s2c_PaintReq(ZQUnPack& up);
    void s2c_PaintResp(ZQUnPack& up);
    void s2c_UndoReq(ZQUnPack& up);
    void s2c_UndoResp(ZQUnPack& up);
    void s2c_RedoReq(ZQUnPack& up);
    void s2c_RedoResp(ZQUnPack& up);
    void s2c_ClearPaintReq(ZQUnPack& up);
    void s2c_ClearPaintResp(ZQUnPack& up);
    void s2c_CursorBroadcast(ZQUnPack& up);

    CounterTimer* createSessionTimer_;
    CounterTimer* restoreSessionTimer_;
    CounterTimer* syncTimeTimer_;
    CounterTimer* keepAliveTimer_;
    CounterTimer* loginTimer_;
    int state_ = Idle;
    std::unique_ptr<IWHNetworkOwner> ownOwner_;
    IWHNetworkOwner* owner_;
    IWHPacketSender* channel_ = nullptr;
    std::map<std::uint32_t, Handler> dispatchTable_;
    QMap<std::string, PendingAddFrame> pendingAddFrames_;
    CounterTimer* addFrameTimer_;
    std::uint8_t localMode_ = 0;
    std::map<std::uint32_t, std::uint64_t> seqIds_;
    std::uint32_t paintSeq_ = 0;
    std::string lastStopClassReqId_;
    std::uint64_t loginStartTick_ = 0;
    PendingPaint pendingPaint_;
    PendingGoFrame pendingGoFrame_;
    std::shared_ptr<std::map<std::uint64_t, std::uint64_t>> heartbeats_;
    mutable std::mutex heartbeatMutex_;
};
