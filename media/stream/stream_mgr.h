#pragma once
// The stream-manager client as the session manager starts, stops, logs in and
// out, and reads the engine type and installs its engine-switch handler.
//
// Stand-in until the client is built over the login library: the login
// library is not in this build, so the service channel cannot be opened and
// init fails as the client does when the login library is not initialised
// ("ZelProto_OpenService failed"); login then fails "ZelProto is not ready";
// logout and unInit succeed. Tests script other outcomes with setOutcomes
// (a held login or logout answers on answerHeld). Results come as tasks on
// the SDK main thread (post flag clear), as the client's always do.
#include <cstdint>
#include <functional>
#include <string>

#include "media/core/mediora_callback.h"
#include "media/core/singleton.h"
#include "media/mediora_api.h"
#include "mediakit/tessim/zellock.h"

// The client's state record as far as the engine bindings read it.
struct StreamParam {
    unsigned int m_roomName = 0;  // the RTC channel both engines join
    // The engine the service assigns: 0 the maker's, 1 the vendor's, -1 none
    // assigned yet.
    std::int32_t m_liveType = -1;
    // Called with (old liveType, new liveType) when the service orders a switch.
    std::function<void(int, int)> m_switchCallback;
};

class MEDIORA_API StreamMgr : public MedioraResultCallbackCountImpl,
                              public SingleTon<StreamMgr>,
                              public zel::noncopyable {
public:
    // Result indexes of the client's table.
    enum { kLogin = 0, kLogout = 1, kInit = 2, kUnInit = 3, kNotify = 4 };

    StreamMgr();
    ~StreamMgr() override;

    void init(unsigned int zqAppId, const std::string& agoraAppId, MedioraSuccessFn success,
              MedioraFailFn fail, void* user);
    void unInit(MedioraSuccessFn success, MedioraFailFn fail, void* user);
    void login(MedioraSuccessFn success, MedioraFailFn fail, void* user);
    void logout(MedioraSuccessFn success, MedioraFailFn fail, void* user);
    void detectConnectivity();

    // The engine type of the last login reply (-1 before one).
    int getLiveType() const;
    void setSwitchCallback(std::function<void(int, int)> callback);

    // The application ids of the last init.
    unsigned int zqliveAppId() const;
    std::string agoraliveAppId() const;

    struct Outcomes {
        int initCode = -98;  // 0: success
        std::string initText = "ZelProto_OpenService failed";
        int unInitCode = 0;
        std::string unInitText = "ZelProto_CloseService failed";
        int loginCode = -98;
        std::string loginText = "ZelProto is not ready";
        int liveType = 0;  // what a successful login reply names
        int logoutCode = 0;
        std::string logoutText = "stream manager logout timeout";
        bool holdLogin = false;  // answer on answerHeld only
        bool holdLogout = false;
    };
    void setOutcomes(const Outcomes& outcomes);
    // Answers a held login and logout; false when none was held.
    bool answerHeld();
    // Runs the installed switch handler as a switch order of the service does.
    void orderSwitch(int from, int to);
    int loginCount() const;
    int logoutCount() const;
    int connectivityCount() const;

    // The RTC channel both engines join (the login reply's room number); the
    // bindings pass it as decimal text. 0 until a login named one.
    unsigned int roomName() const;
    void setRoomName(unsigned int room);

    // Tells the service whether the local audio / video is published; no
    // effect until the client is built. Tests read the last values.
    void updateAudioStreamStatus(bool published);
    void updateVideoStreamStatus(bool published);
    int lastAudioStreamStatus() const;
    int lastVideoStreamStatus() const;

    StreamParam m_param;  // the room number is written on the SDK main thread

private:
    void answerLogin();
    void answerLogout();

    mutable std::mutex m_lock;
    Outcomes m_outcomes;
    unsigned int m_zqliveAppId = 0;
    std::string m_agoraliveAppId;
    unsigned int m_roomName = 0;

    int m_audioStreamStatus = -1;  // -1: never told
    int m_videoStreamStatus = -1;

    bool m_loginHeld = false;
    bool m_logoutHeld = false;
    int m_logins = 0;
    int m_logouts = 0;
    int m_connectivity = 0;
};

extern template class SingleTon<StreamMgr>;

// Whether the client uses the service's test type; the initialisation sets it.
MEDIORA_API void setStreamMgrTestEnv(bool test);
MEDIORA_API bool streamMgrTestEnv();
