#pragma once
// The stream-manager client: logs the media session in to the stream-manager
// service over the login library's service channel before an engine joins,
// learns from it the engine to use ("liveType"), the channel and the
// heartbeat period, keeps the session alive by heartbeats and pings, keeps
// the table of every user's published streams, relays engine switches and
// reports whether the service is reachable.
//
// Threads: every operation, reply handler, timer step and result delivery
// runs on the SDK main thread. The login library's data and status callbacks
// and the timers only post tasks there. Results go through the client's
// result table (post flag clear: as tasks on the SDK main thread).
//
// Timers run on MediaTimer (tests install a manual one). A timer step that
// arrives after its timer was stopped or replaced does nothing.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "media/core/mediora_callback.h"
#include "media/core/singleton.h"
#include "media/mediora_api.h"
#include "media/stream/command.h"
#include "media/stream/service_channel.h"
#include "media/stream/service_request.h"
#include "mediakit/tessim/zellock.h"

struct MEDIORA_API StreamParam {
    struct StreamItem {
        std::uint32_t uid = 0;
        std::uint32_t streamName = 0;
        std::uint32_t streamStatus = 0;  // bit 0 audio published, bit 1 video
    };
    using SwitchCallback = std::function<void(int oldLiveType, int newLiveType)>;
    using StreamStatusCallback = std::function<void(std::uint32_t uid, bool audioChanged,
                                                    bool audioOn, bool videoChanged, bool videoOn)>;

    StreamParam() { reset(); }
    // Clears everything but the heartbeat period and the application ids.
    void reset();
    // Adds or updates a table entry; a changed bit reaches the stream-status
    // callback (uid 0 for the local user).
    void updateStream(std::uint32_t uid, std::uint32_t streamName, std::uint32_t streamStatus);
    // An engine type from the service: the first is only stored, a later
    // different one posts the switch callback.
    void setLiveType(std::int32_t liveType);

    std::int32_t m_heartBeat = 0;
    std::int32_t m_heartbeatTimerId = 0;
    std::int32_t m_loginTimerId = 0;
    std::int32_t m_logoutTimerId = 0;
    std::int32_t m_connectivityTimerId = 0;
    std::int32_t m_pingTimerId = 0;
    std::int32_t m_openServiceTimerId = 0;
    std::int32_t m_openServiceCount = 0;
    bool m_ready = false;
    bool m_loggedIn = false;
    std::uint32_t m_streamName = 0;
    std::uint32_t m_channelId = 0;
    std::uint32_t m_roomName = 0;
    std::string m_token;
    std::uint32_t m_zqliveAppId = 0;
    std::string m_agoraliveAppId;
    std::int32_t m_liveType = -1;
    SwitchCallback m_switchCallback;
    StreamStatusCallback m_streamStatusCallback;
    std::map<std::uint32_t, std::shared_ptr<StreamItem>> m_streams;

private:
    void setBit(StreamItem& item, std::uint32_t bit, bool on);
};

class MEDIORA_API StreamMgr : public ServiceSender,
                              public ServiceReceiver,
                              public MedioraResultCallbackCountImpl,
                              public SingleTon<StreamMgr>,
                              public zel::noncopyable {
public:
    // Result indexes of the client's table.
    enum { kLogin = 0, kLogout = 1, kInit = 2, kUnInit = 3, kNotify = 4 };

    static constexpr int kOpenServiceRetryMs = 1000;
    static constexpr int kOpenServiceTries = 20;
    static constexpr int kLoginTimeoutMs = 20000;
    static constexpr int kLogoutTimeoutMs = 3000;
    static constexpr int kPingMs = 5000;
    static constexpr int kConnectivityTimeoutMs = 5000;
    static constexpr std::uint64_t kStreamMgrGroupType = 17;
    static constexpr std::uint32_t kAudioStream = 1001;
    static constexpr std::uint32_t kVideoStream = 1002;

    StreamMgr();
    ~StreamMgr() override;

    void init(unsigned int zqAppId, const std::string& agoraAppId, MedioraSuccessFn success,
              MedioraFailFn fail, void* user);
    void login(MedioraSuccessFn success, MedioraFailFn fail, void* user);
    void logout(MedioraSuccessFn success, MedioraFailFn fail, void* user);
    void unInit(MedioraSuccessFn success, MedioraFailFn fail, void* user);

    void updateAudioStreamStatus(bool published);
    void updateVideoStreamStatus(bool published);
    void notifyStreamStatus(std::uint32_t streamType, bool published, MedioraSuccessFn success,
                            MedioraFailFn fail, void* user);
    void detectConnectivity();
    void onConectivityState(bool reachable, std::uint64_t rtt);
    void onStatus(int status);

    StreamParam& getParam() { return m_param; }
    std::uint32_t roomName() const { return m_param.m_roomName; }
    std::int32_t liveType() const { return m_param.m_liveType; }
    void setSwitchCallback(StreamParam::SwitchCallback cb) {
        m_param.m_switchCallback = std::move(cb);
    }
    void setStreamStatusCallback(StreamParam::StreamStatusCallback cb) {
        m_param.m_streamStatusCallback = std::move(cb);
    }
    // The application ids of the last init.
    unsigned int zqliveAppId() const { return m_param.m_zqliveAppId; }
    std::string agoraliveAppId() const { return m_param.m_agoraliveAppId; }
    cmd::Executor& executor() { return *m_executor; }

    // The login library's callbacks (any thread).
    static void onDataCallback(int svcType, const char* data, int length);
    static void onStatusCallback(int status);

private:
    using Step = std::function<void()>;
    using Member = void (StreamMgr::*)(const ServiceJsonResp&, std::uint64_t);

    void handle(int cmd, Member handler);
    bool sidAccepted(const ServiceJsonResp& resp) const;
    void refreshSession();

    void onOpenServiceTimer(int id);
    void onStartLoginTimer(int id);
    void onHeartbeatTimer(int id);
    void onPingTimer(int id);
    void onStartLogoutTimer(int id);
    void onConnectivityTimer(int id);
    void onLogout();

    void _onLoginResp(const ServiceJsonResp& resp, std::uint64_t recvMs);
    void _onHeartbeatResp(const ServiceJsonResp& resp, std::uint64_t recvMs);
    void _onLogoutResp(const ServiceJsonResp& resp, std::uint64_t recvMs);
    void _onNotifyResp(const ServiceJsonResp& resp, std::uint64_t recvMs);
    void _onNotifyBroadcast(const ServiceJsonResp& resp, std::uint64_t recvMs);
    void _onSwitchBroadcast(const ServiceJsonResp& resp, std::uint64_t recvMs);
    void _onPingResp(const ServiceJsonResp& resp, std::uint64_t recvMs);
    void _onResp(const ServiceJsonResp& resp, const Step& onSuccess, const Step& onFail, int index,
                 bool isResponse);

    // Timers: start replaces a running one; stop kills and clears the id.
    int startTimer(int periodMs, void (*proc)(int, void*));
    void stopTimer(std::int32_t& id, const char* caller);
    void stopSessionTimers();
    void _setHeartbeat(int seconds);
    void readStreamList(const zel::jsonObject& payload);

    std::shared_ptr<cmd::Executor> m_executor;
    StreamParam m_param;
    std::atomic<std::uint32_t> m_svcType{0};
    std::shared_ptr<cmd::ICommand> m_loginRequest;  // the pending login, removed at its time-out
};

extern template class SingleTon<StreamMgr>;
