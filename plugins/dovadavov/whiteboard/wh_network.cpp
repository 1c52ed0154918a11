/*
 * Implements WHNetWork, the Qt object that drives the whiteboard connection. It keeps a retrying
 * timer for each step (login, create and restore session, keep-alive, clock sync and add-frame
 * resend), numbers outgoing requests per uri, and tracks outstanding heartbeats by id. It also
 * routes server messages by number to its s2c handlers. Timer slots resend through c2s calls; once
 * a timer's count reaches kGiveUpCount, the slot stops the timer and emits sigNetCmd. Session,
 * sub-channel and reporting all go through an IWHNetworkOwner that the object may own. An atomic
 * clock offset turns the local wall clock into server time, and helpers parse numbers out of
 * session and paint ids.
 */
#include "plugins/dovadavov/whiteboard/wh_network.h"

#include <atomic>
#include <cstdlib>
#include <utility>

#include "platform/win/clock.h"
#include "plugins/dovadavov/whiteboard/wh_network_log.h"
#include "wbcommon/counter_timer.h"

using namespace whnet;

namespace {

// Written by the clock sync reply, read by every server time.
std::atomic<std::int64_t> g_serverTimeOffset{0};

// The fields of text split at every sep, empty ones kept.
std::vector<std::string> splitFields(const std::string& text, char sep) {
    // Example: a-b--c with sep '-' gives a, b, an empty field and c. An empty text gives one empty
    // field, never an empty vector.
    std::vector<std::string> fields;
    std::string::size_type from = 0;
    for (;;) {
        const auto at = text.find(sep, from);
        fields.push_back(
            text.substr(from, at == std::string::npos ? std::string::npos : at - from));
        if (at == std::string::npos) return fields;
        from = at + 1;
    }
}

// The leading decimal digits as a number; none give 0, more than fit give
// the largest value (as the C library's conversions do).
template <typename T>
T leadingNumber(const std::string& field) {
    T v = 0;
    for (char c : field) {
        // Stops at the first non-digit, so 12ab gives 12, and a leading sign or space gives 0.
        if (c < '0' || c > '9') break;
        const T digit = static_cast<T>(c - '0');
        // Checks before multiplying that v*10+digit fits. For uint32 with v 429496729, digit 5
        // gives the limit (4294967295-5)/10 = 429496729, which v does not exceed, so v becomes
        // 4294967295. Digit 6 gives the limit 429496728, which v exceeds, so the maximum is
        // returned.
        if (v > (static_cast<T>(-1) - digit) / 10) return static_cast<T>(-1);
        v = static_cast<T>(v * 10 + digit);
    }
    return v;
}

bool heartbeatLost(std::uint64_t now, std::uint64_t sendTick) {
    // A zero tick on either side, or a clock that has not moved past the send, counts as not lost.
    // Only a gap strictly over kHeartbeatLostMs counts as lost.
    if (now == 0 || sendTick == 0 || now <= sendTick) return false;
    return now - sendTick > WHNetWork::kHeartbeatLostMs;
}

CounterTimer* makeTimer(QObject* parent, const char* name) {
    // The timer is parented to the network object, so Qt deletes it together with its parent, and
    // the object name labels it in Qt's object tree.
    auto* t = new CounterTimer(parent);
    t->setObjectName(QString::fromLatin1(name));
    return t;
}

}  // namespace

namespace whnet {

std::uint64_t timeGetTime() {
    // This is the tick source for heartbeat send and receive times in addHeartbeat, OnHBRecv and
    // checkHeartbeats.
    return win::tickCount64();
}

void setServerTimeOffset(std::int64_t offset) {
    // The store is atomic, so a sync reply handled on one thread and getServerTimeMs called on
    // another never see a half-written value.
    g_serverTimeOffset.store(offset);
}

}  // namespace whnet

std::int64_t getServerTimeMs() {
    // Example: a wall clock of 1000000 ms with offset -250 gives 999750. Until an offset is set,
    // the result is the local wall clock unchanged.
    return win::wallClockMs() + g_serverTimeOffset.load();
}

std::uint64_t getSessionSerial(const std::string& sessionId) {
    // Worked example: room-7-1234x-9 splits into room, 7, 1234x and 9, and the third field's
    // leading digits give 1234. Fewer than three fields, or an empty id, give 0.
    if (sessionId.empty()) return 0;
    const auto fields = splitFields(sessionId, '-');
    return fields.size() < 3 ? 0 : leadingNumber<std::uint64_t>(fields[2]);
}

std::uint32_t getUidFromPaintId(const std::string& paintId) {
    // Example: s_9x gives 9, taken from the second '_' field. An id with no underscore gives 0.
    if (paintId.empty()) return 0;
    const auto fields = splitFields(paintId, '_');
    return fields.size() < 2 ? 0 : leadingNumber<std::uint32_t>(fields[1]);
}

// Wraps the WHObject in an owner adapter and passes the adapter on as an owned pointer.
WHNetWork::WHNetWork(WHObject* owner) : WHNetWork(makeRootNetworkOwner(owner)) {}

// Delegates with the raw pointer first, then keeps the unique_ptr in ownOwner_ so the owner lives
// as long as this object. The raw pointer stays valid because moving a unique_ptr does not move
// the object it points to.
WHNetWork::WHNetWork(std::unique_ptr<IWHNetworkOwner> owner) : WHNetWork(owner.get()) {
    ownOwner_ = std::move(owner);
}

// Only this constructor builds the timers and the dispatch table; the other two constructors reach
// it by delegation.
WHNetWork::WHNetWork(IWHNetworkOwner* owner)
    : QObject(nullptr),
      createSessionTimer_(makeTimer(this, "createSessionTimer")),
      restoreSessionTimer_(makeTimer(this, "restoreSessionTimer")),
      syncTimeTimer_(makeTimer(this, "syncTimeTimer")),
      keepAliveTimer_(makeTimer(this, "keepAliveTimer")),
      loginTimer_(makeTimer(this, "loginTimer")),
      owner_(owner),
      addFrameTimer_(makeTimer(this, "addFrameTimer")),
      heartbeats_(std::make_shared<std::map<std::uint64_t, std::uint64_t>>()) {
    connect(loginTimer_, &QTimer::timeout, this, &WHNetWork::on_timeout_login);
    connect(createSessionTimer_, &QTimer::timeout, this, &WHNetWork::on_timeout_to_createSession);
    connect(restoreSessionTimer_, &QTimer::timeout, this, &WHNetWork::on_timeout_to_restoreSession);
    connect(keepAliveTimer_, &QTimer::timeout, this, &WHNetWork::on_timeout_keepalive);
    connect(syncTimeTimer_, &QTimer::timeout, this, &WHNetWork::on_timeout_to_synctime);
    connect(addFrameTimer_, &QTimer::timeout, this, &WHNetWork::on_timeout_to_addframe);
    // Only the add-frame timer gets its single-shot mode here; the other timers get their mode
    // when they are started.
    addFrameTimer_->setSingleShot(true);
    // Seeds rand() from whole seconds of wall-clock time.
    std::srand(static_cast<unsigned>(win::wallClockMs() / 1000));
    // Fills dispatchTable_; until this runs, dispatchServerMessage drops every number.
    registerHandlers();
}

WHNetWork::~WHNetWork() {
    // Stops all six timers; the timers themselves are deleted afterwards as Qt children.
    loginTimer_->stop();
    createSessionTimer_->stop();
    restoreSessionTimer_->stop();
    keepAliveTimer_->stop();
    syncTimeTimer_->stop();
    addFrameTimer_->stop();
}

IWHPacketSender* WHNetWork::setChannel(IWHPacketSender* sender) {
    channel_ = sender;
    return channel_;
}

int WHNetWork::setState(int state) {
    state_ = state;
    return state_;
}

void WHNetWork::setLocalMode(const bool& local) {
    // Stored as 1 or 0.
    localMode_ = local ? 1 : 0;
}

bool WHNetWork::hasSession() const {
    // The size test treats an empty or one-character session id as no session.
    return owner_->session().size() > 1;
}

bool WHNetWork::isSessionReady() const {
    return hasSession() && state_ == Online;
}

bool WHNetWork::isCurrentSession(const std::string& sessionId) const {
    return sessionId == owner_->session();
}

void WHNetWork::setSession(const std::string& sessionId) {
    owner_->setSession(sessionId);
    WHLOG(kTag) << " setSession " << sessionId;
}

void WHNetWork::resetSession() {
    // Returns to Idle and stops five timers. It clears paintSeq_ and the per-uri sequence numbers,
    // so the next request of each kind is numbered 1 again, and it lets the owner reset its class
    // state.
    setState(Idle);
    loginTimer_->stop();
    createSessionTimer_->stop();
    restoreSessionTimer_->stop();
    paintSeq_ = 0;
    seqIds_.clear();
    syncTimeTimer_->stop();
    keepAliveTimer_->stop();
    owner_->resetClass();
}

bool WHNetWork::checkChannelId(std::uint32_t subchannelId) const {
    const std::uint64_t current = owner_->subChannelId();
    // The 32-bit wire id is widened and compared with the class's 64-bit id, so it matches only
    // when the upper half of the class id is zero and the lower half equals it.
    if (current == std::uint64_t{subchannelId}) return true;
    WHLOG(kTag) << " not current channel packet, currentChannelId " << current << " subsid "
                << subchannelId;
    return false;
}

bool WHNetWork::CheckSeqId(std::uint32_t uri, std::uint64_t seqId) {
    // A uri with no request sent yet reads as 0 here.
    const std::uint64_t local = seqIds_[uri];
    if (local == seqId) return true;
    WHLOG(kTag) << " seqId not match uri " << uri << " seqid " << seqId << " localSeqId " << local;
    return false;
}

std::uint64_t WHNetWork::nextSeqId(std::uint32_t uri) {
    // Pre-increment makes the first id for a uri 1 and the next 2, and CheckSeqId then accepts
    // only the latest one.
    return ++seqIds_[uri];
}

std::uint32_t WHNetWork::subChannel32() const {
    // The wire field is 32 bits: the low half of the class's sub-channel.
    return static_cast<std::uint32_t>(owner_->subChannelId());
}

std::string WHNetWork::currentSessionId() const {
    return owner_->session();
}

int WHNetWork::sendPacket(const std::uint8_t* data, int length) {
    // Returns -1 when no channel is set; otherwise it returns whatever the sender returns.
    if (!channel_) return -1;
    return channel_->send(data, length);
}

void WHNetWork::applyFrameInfo(const FrameInfo& frame, bool go) {
    // Announces the frame with its opaque data, then its undo and redo histories, before any
    // navigation, so a go-to signal always comes after the frame's contents.
    const QString frameId = wide(frame.frame_id);
    emit sigAddFrame(0, frameId, wide(frame.frame_opaque));
    emit sigUndoList(frame.undo_list, frameId);
    emit sigRedoList(frame.redo_list, frameId);
    if (frame.frame_id.empty()) return;
    // Navigates when go is set or when the frame is the owner's current page; wide() converts the
    // id for the QString comparison.
    if (go || frameId == owner_->currentPageId()) emit sigGo2Frame(frameId, true);
}

// A timer start records its start time first; the interval set afterwards
// restarts it at once with that interval.
void WHNetWork::startLoginTimer() {
    loginTimer_->start();
    loginTimer_->setSingleShot(false);
    loginTimer_->setInterval(kLoginInterval);
}

void WHNetWork::startCreateSessionTimer() {
    createSessionTimer_->start();
    createSessionTimer_->setSingleShot(false);
    createSessionTimer_->setInterval(kSessionInterval);
}

void WHNetWork::startRestoreSessionTimer() {
    restoreSessionTimer_->start();
    restoreSessionTimer_->setSingleShot(false);
    restoreSessionTimer_->setInterval(kSessionInterval);
}

void WHNetWork::startKeepAliveTimer() {
    // The interval comes from the server: 0 would send keep-alives in a busy
    // loop, and one beyond an int would never fire.
    std::uint32_t interval = owner_->heartbeatInterval();
    if (interval < kKeepAliveMinInterval || interval > kKeepAliveMaxInterval) {
        WHLOG(kTag) << " heartbeat interval " << interval << " out of range, keep-alive every "
                    << kKeepAliveDefaultInterval << " ms";
        interval = kKeepAliveDefaultInterval;
    }
    keepAliveTimer_->start();
    keepAliveTimer_->setSingleShot(false);
    keepAliveTimer_->setInterval(static_cast<int>(interval));
}

void WHNetWork::startSyncTimeTimer() {
    syncTimeTimer_->start();
    syncTimeTimer_->setSingleShot(false);
    syncTimeTimer_->setInterval(kSyncTimeInterval);
}

void WHNetWork::addHeartbeat(std::uint64_t id) {
    std::lock_guard<std::mutex> lock(heartbeatMutex_);
    // emplace leaves an existing entry alone, so a repeated id keeps its first send tick.
    heartbeats_->emplace(id, timeGetTime());
}

void WHNetWork::OnHBRecv(std::uint64_t id) {
    std::uint64_t now = 0;
    std::uint64_t sendTick = 0;
    bool found = false;
    {
        std::lock_guard<std::mutex> lock(heartbeatMutex_);
        now = timeGetTime();
        const auto it = heartbeats_->find(id);
        if (it != heartbeats_->end()) {
            found = true;
            sendTick = it->second;
            // Because of this erase, a second reply with the same id is logged as not found and is
            // not reported twice. The same happens to an id that checkHeartbeats has already
            // dropped as lost.
            heartbeats_->erase(it);
        }
    }
    if (!found) {
        WHLOG(kTag) << "not find hb id " << id;
        return;
    }
    // onHBTimeout decides from the two ticks whether this reply came too late.
    onHBTimeout(now, sendTick, id);
}

void WHNetWork::checkHeartbeats() {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> waiting;  // id, send tick
    std::uint64_t now = 0;
    {
        std::lock_guard<std::mutex> lock(heartbeatMutex_);
        now = timeGetTime();
        // Every waiting heartbeat is copied for reporting, but only lost ones are removed. The
        // rest stay in the map and are reported again on the next keep-alive tick.
        for (auto it = heartbeats_->begin(); it != heartbeats_->end();) {
            waiting.emplace_back(it->first, it->second);
            if (heartbeatLost(now, it->second))
                it = heartbeats_->erase(it);
            else
                ++it;
        }
    }
    // Reported outside the lock, in id order, with the results decided above.
    for (const auto& [id, tick] : waiting) onHBTimeout(now, tick, id);
}

bool WHNetWork::onHBTimeout(std::uint64_t now, std::uint64_t sendTick, std::uint64_t id) {
    const bool timedOut = heartbeatLost(now, sendTick);
    // Example: now 5000 and sendTick 3200 give a delta of 1800. A zero tick, or now at or before
    // the send, gives 0.
    const std::uint64_t delta = (now == 0 || sendTick == 0 || now <= sendTick) ? 0 : now - sendTick;
    const std::string text = "OnHBRecv id " + dec(id) + (timedOut ? " timeout " : "") + " delta" +
                             dec(delta) + " curtime " + dec(now) + " send " + dec(sendTick);
    WHLOG(kTag) << text;
    // The last argument is 1 for a timeout and 0 otherwise.
    owner_->upElk(sendTick, "whiteboardheartbeat", text, "WHNetWork::onHBTimeout",
                  timedOut ? 1 : 0);
    return timedOut;
}

std::map<std::uint64_t, std::uint64_t> WHNetWork::heartbeats() const {
    std::lock_guard<std::mutex> lock(heartbeatMutex_);
    // Returns a copy taken under the lock, so callers can read it while heartbeats are added or
    // removed.
    return *heartbeats_;
}

void WHNetWork::reportLoginResult(const std::string& description, const std::string& result) {
    owner_->loginResultStat(description, result);
}

void WHNetWork::on_timeout_keepalive() {
    // Sends the keep-alive first, then sweeps for lost heartbeats on the same tick.
    c2s_keepAlive();
    checkHeartbeats();
}

void WHNetWork::on_timeout_to_synctime() {
    c2s_syncTime();
}

void WHNetWork::on_timeout_login() {
    // Firings in any state other than LoggingIn are ignored, so a late timeout does nothing.
    if (state_ != LoggingIn) return;
    const int count = loginTimer_->getCount();
    // The reported start tick is 60000 ms before now, matching the 60000 in the text.
    owner_->upElk(timeGetTime() - 60000, "loginwb",
                  "timeout " + std::to_string(60000) + " cur:" + std::to_string(count),
                  "WHNetWork::on_timeout_login", 0);
    // While the timer's count stays below kGiveUpCount, each firing resends the login. At the
    // limit the slot stops the timer, goes Idle, emits the failure command and records Failure.
    if (count < kGiveUpCount) {
        c2s_login();
        return;
    }
    loginTimer_->stop();
    setState(Idle);
    emit sigNetCmd(3, -1000, 0, QVariant(), QVariant());
    reportLoginResult("WHNetWork::on_timeout_login", "Failure");
}

void WHNetWork::on_timeout_to_createSession() {
    // The status is reported on every firing, including the one that gives up.
    owner_->notifyStatus(31012, 12);
    // Gives up once the count reaches kGiveUpCount, the same boundary that login's retry test
    // uses.
    if (createSessionTimer_->getCount() >= kGiveUpCount) {
        createSessionTimer_->stop();
        emit sigNetCmd(4106, -1000, 0, QVariant(), QVariant());
        return;
    }
    c2s_createSession();
}

void WHNetWork::on_timeout_to_restoreSession() {
    owner_->notifyStatus(31018, 12);
    if (restoreSessionTimer_->getCount() >= kGiveUpCount) {
        restoreSessionTimer_->stop();
        emit sigNetCmd(4107, -1000, 0, QVariant(), QVariant());
        return;
    }
    c2s_restoreSession(owner_->lessonSessionId());
}

void WHNetWork::on_timeout_to_addframe() {
    // Iterates over a copy, so the loop stays valid if c2s_addFrame changes pendingAddFrames_.
    // Every pending frame is resent, and each report carries that frame's own send tick.
    const QMap<std::string, PendingAddFrame> pending = pendingAddFrames_;
    for (auto it = pending.cbegin(); it != pending.cend(); ++it) {
        const PendingAddFrame& entry = it.value();
        WHLOG(kTag) << "AddFrame: timeout readd: frame_id " << entry.frameId;
        owner_->upElk(entry.sendTick, "addframe",
                      "[on_timeout_to_addframe] " + entry.frameId + "[Ext:]" + entry.ext, "", 0);
        c2s_addFrame(entry.frameId, entry.frameOpaque, entry.flag);
    }
}

void WHNetWork::dispatchServerMessage(std::uint32_t messageNumber, ZQUnPack& unpack) {
    const auto it = dispatchTable_.find(messageNumber);
    // Numbers without a handler are dropped silently.
    if (it == dispatchTable_.end()) return;
    (this->*(it->second))(unpack);
}

bool WHNetWork::readMessage(ZQUnPack& up, Marshallable& message, const char* name) {
    // The unpacker's error flag alone decides: a message cut inside any field, including part-way
    // through an optional tail, is dropped, while one that stops cleanly before a tail passes.
    message.unmarshal(up);
    if (!up.hasError()) return true;
    WHLOG(kTag) << name << " packet too short, dropped";
    return false;
}

void WHNetWork::registerHandlers() {
    // Replies, relays and notices share one table. Relay numbers equal the request numbers, so
    // they go to the s2c_*Req handlers.
    const std::pair<std::uint32_t, Handler> table[] = {
        {1851, &WHNetWork::s2c_CreateSessionResp},
        {1853, &WHNetWork::s2c_EndSessionResp},
        {1857, &WHNetWork::s2c_LoginResp},
        {1859, &WHNetWork::s2c_LogoutResp},
        {1863, &WHNetWork::s2c_WhiteboardInfo},
        {1864, &WHNetWork::s2c_FrameInfo},
        {1865, &WHNetWork::s2c_GoFrameReq},
        {1866, &WHNetWork::s2c_GoFrameResp},
        {1867, &WHNetWork::s2c_PaintReq},
        {1868, &WHNetWork::s2c_PaintResp},
        {1869, &WHNetWork::s2c_UndoReq},
        {1870, &WHNetWork::s2c_UndoResp},
        {1871, &WHNetWork::s2c_RedoReq},
        {1872, &WHNetWork::s2c_RedoResp},
        {1873, &WHNetWork::s2c_ClearPaintReq},
        {1874, &WHNetWork::s2c_ClearPaintResp},
        {1875, &WHNetWork::s2c_AddFrameReq},
        {1876, &WHNetWork::s2c_AddFrameResp},
        {1886, &WHNetWork::s2c_EndSessionNotice},
        {1903, &WHNetWork::s2c_BroadCastOpaqueReq},
        {1909, &WHNetWork::s2c_BroadCastRebuildNotice},
        {1911, &WHNetWork::s2c_GetFrameInfoResp},
        {1916, &WHNetWork::s2c_CursorBroadcast},
        {1925, &WHNetWork::s2c_SyncTimeResp},
        {1931, &WHNetWork::s2c_RestoreSessionResp},
        {1939, &WHNetWork::s2c_AddFramesAfterResp},
        {1945, &WHNetWork::s2c_UserInfoChangeResp},
        {1946, &WHNetWork::s2c_UserInfoChangeBroadcast},
        {1948, &WHNetWork::s2c_UserMessageResp},
        {1949, &WHNetWork::s2c_UserMessageNotice},
        {1948, &WHNetWork::s2c_UserMessageResp},
        {1990, &WHNetWork::s2c_UserInOutBroadcast2},
        {1992, &WHNetWork::s2c_UserListResp2},
        {2003, &WHNetWork::s2c_BeginClassResp},
        {2005, &WHNetWork::s2c_BeginClassAckResp},
        {2006, &WHNetWork::s2c_BeginClassMulticast},
        {2007, &WHNetWork::s2c_BeginClassAckMulticast},
        {2009, &WHNetWork::s2c_StopClassResp},
        {2011, &WHNetWork::s2c_StopClassAckResp},
        {2012, &WHNetWork::s2c_StopClassMulticast},
        {2013, &WHNetWork::s2c_StopClassAckNotice},
        {2014, &WHNetWork::s2c_ClassDurationBroadcast},
        {2022, &WHNetWork::s2c_HeartbeatResp},
        {2023, &WHNetWork::s2c_WhiteboardInfoExtend},
        {2025, &WHNetWork::s2c_StartClassBreakResp},
        {2027, &WHNetWork::s2c_ResumeClassResp},
        {2028, &WHNetWork::s2c_ClassStatusChangeBroadcast},
        {2030, &WHNetWork::s2c_GetClassBreakInfoResp},
    };
    // Later entries overwrite earlier ones for the same number, so a number listed twice keeps its
    // last handler.
    for (const auto& [number, handler] : table) dispatchTable_[number] = handler;
}
