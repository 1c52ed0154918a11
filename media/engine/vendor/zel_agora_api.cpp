/*
 * Drives the vendor engine through the shared CAgoraObject: init stores the app id, starts the
 * engine and creates the device managers; JoinChannel_Agora sets the encoder, registers the frame
 * observer for external capture and joins; uninit undoes this in reverse and always closes the
 * engine, whether or not start-up made an engine object. The remaining calls each forward one
 * engine call and answer false or -1 when start-up made no engine object. The observer's callbacks
 * are the only state touched off the SDK main thread, which is why they are swapped under its
 * lock.
 */
#include "media/engine/vendor/zel_agora_api.h"

#include "media/core/media_log.h"

#define API_LOG(function) MLOG("[ZelAgoraImpl]", "ZelAgoraApi", "ZelAgoraApi::" function)

bool CExtendVideoFrameObserver::onCaptureVideoFrame(VideoFrame&) {
    return true;
}

// Runs on the SDK's render thread; holding the lock during the call makes a setter wait until the
// current frame is handed over, and an empty function drops the frame silently.
bool CExtendVideoFrameObserver::onRenderVideoFrame(unsigned int uid, VideoFrame& frame) {
    std::lock_guard<std::mutex> g(m_lock);
    if (m_remoteFrameClk) m_remoteFrameClk(uid, frame);
    return true;
}

void CExtendVideoFrameObserver::setRemoteFrameCallback(AgoraRemoteFrameFn fn) {
    std::lock_guard<std::mutex> g(m_lock);
    m_remoteFrameClk = std::move(fn);
}

void CExtendVideoFrameObserver::setLocalFrameCallback(AgoraLocalFrameFn fn) {
    std::lock_guard<std::mutex> g(m_lock);
    m_localFrameClk = std::move(fn);
}

// Once both functions are cleared, any frame rendered later finds nothing to call instead of
// reaching lambdas that may hold a destroyed owner.
ZelAgoraApi::~ZelAgoraApi() {
    // The SDK may still render into the observer until it is unregistered.
    m_frameObserver.setRemoteFrameCallback({});
    m_frameObserver.setLocalFrameCallback({});
}

// Returns true even when engine start-up fails, because the start-up result is never checked here.
bool ZelAgoraApi::init(const std::string& logPath, const std::string& appId) {
    m_appId = appId;
    initAgoraMediaRtc(logPath);
    m_deviceManagers = m_deviceManager.CreateDeviceManager();
    m_externalCaptureOn = false;
    return true;
}

bool ZelAgoraApi::uninit() {
    m_externalCaptureOn = false;
    // The observer is unregistered first, before the device managers are released and the channel
    // is left.
    if (m_agoraObject) m_agoraObject->EnableExtendVideoCapture(false, nullptr);
    m_deviceManager.ReleaseDeviceManager();
    m_deviceManagers = nullptr;
    LeaveChannel_Agora();
    // Without a started engine object the device managers may still have made
    // the engine: never leave one behind, the SDK allows one per process.
    if (!uninitAgoraMediaRtc()) CAgoraObject::CloseAgoraObject();
    return true;
}

bool ZelAgoraApi::initAgoraMediaRtc(const std::string& logPath) {
    // An empty app id stops start-up before any engine is made, so the engine object pointer stays
    // null and the forwards answer false.
    if (m_appId.empty()) return false;
    m_agoraObject = CAgoraObject::GetAgoraObject();
    if (!m_agoraObject) return false;
    m_agoraObject->setAppid(m_appId);
    m_engine = CAgoraObject::GetEngine();
    if (!m_engine) return false;
    if (logPath.empty()) {
        API_LOG("initAgoraMediaRtc") << "logpath is null ,cannot set";
    } else {
        const bool set = m_agoraObject->SetLogFilePath(logPath);
        API_LOG("initAgoraMediaRtc")
            << "set agoraSDK logpath=" << logPath << (set ? "" : " failed ");
    }
    // Only these two results decide success; a failed channel profile is just logged, and the
    // last-mile test and volume indication results are ignored.
    const bool retV = m_agoraObject->EnableVideo(true);
    const bool retA = m_agoraObject->EnableAudio(true);
    if (!m_agoraObject->SetChannelProfile(0))
        API_LOG("initAgoraMediaRtc") << "SetChannelProfile failed ";
    m_agoraObject->EnableLastmileTest(true);
    // Volume reports every 1000 ms with smoothing 3; uninitAgoraMediaRtc turns them off again with
    // an interval of 0.
    m_agoraObject->EnableAudioVolumeIndication(1000, 3);
    if (retV && retA) {
        API_LOG("initAgoraMediaRtc") << "initAgoraMediaRtc ok";
        return true;
    }
    API_LOG("initAgoraMediaRtc") << "initAgoraMediaRtc fail"
                                 << " retV:" << (retV ? 1 : 0) << " retA:" << (retA ? 1 : 0);
    return false;
}

bool ZelAgoraApi::uninitAgoraMediaRtc() {
    // False tells uninit that no engine object was started, so uninit must close the engine
    // itself.
    if (!m_agoraObject) return false;
    m_agoraObject->EnableAudioVolumeIndication(0, 3);
    API_LOG("uninitAgoraMediaRtc")
        << "#quit##IsBroadcastMode:" << (m_agoraObject->IsBroadcastMode() ? "true" : "false");
    const bool audio = m_agoraObject->EnableAudio(false);
    const bool video = m_agoraObject->EnableVideo(false);
    m_agoraObject->EnableLastmileTest(false);
    if (audio && video) API_LOG("uninitAgoraMediaRtc") << "uninitAgoraMediaRtc audio video ok";
    // The engine is closed even when disabling audio or video failed; clearing both pointers makes
    // every later forward answer false.
    CAgoraObject::CloseAgoraObject();
    m_agoraObject = nullptr;
    m_engine = nullptr;
    return true;
}

int ZelAgoraApi::mapFrameRate(int fps) {
    // Example: 30 passes through unchanged, while 25 or 60 become 15.
    return fps == 10 || fps == 15 || fps == 24 || fps == 30 ? fps : 15;
}

bool ZelAgoraApi::JoinChannel_Agora(const AgoraChannelParam& param) {
    // Missing callbacks are only logged and the join goes on; the observer then drops remote
    // frames because its function is empty.
    if (!param.remoteClk)
        API_LOG("JoinChannel_Agora") << "JoinChannel_Agora: err remoteClk is null!!!";
    if (!param.localPubClk)
        API_LOG("JoinChannel_Agora") << "JoinChannel_Agora: err localPubClk is null!!!";
    // Without an engine object (start-up failed) there is nothing to join.
    if (!m_agoraObject) return false;
    // init turned the last-mile test on, and it is stopped here before joining.
    m_agoraObject->EnableLastmileTest(false);
    m_agoraObject->SetChannelProfile(0);
    m_uid = param.uid;
    m_channelName = param.channelName;
    m_agoraObject->SetSelfUID(m_uid);
    m_frameObserver.setRemoteFrameCallback(param.remoteClk);
    m_frameObserver.setLocalFrameCallback(param.localPubClk);

    // A second join with no leave in between first unregisters the observer and leaves the
    // previous channel, so the flag is always false below and capture is registered again on every
    // join.
    if (m_externalCaptureOn) {
        m_agoraObject->EnableExtendVideoCapture(false, nullptr);
        if (!m_agoraObject->LeaveCahnnel())
            API_LOG("JoinChannel_Agora") << "LeaveCahnnel fail for JoinChannel again";
        m_externalCaptureOn = false;
    }

    agora::rtc::VideoEncoderConfiguration config;
    config.width = param.width;
    config.height = param.height;
    config.frameRate = mapFrameRate(param.frameRate);
    config.bitrate = param.bitrate;
    m_agoraObject->SetVideoEncoderConfiguration(config);

    if (!m_externalCaptureOn) {
        if (!m_agoraObject->EnableExtendVideoCapture(true, &m_frameObserver))
            API_LOG("JoinChannel_Agora") << "EnableExtendVideoCapture fail";
        m_externalCaptureOn = true;
    }
    API_LOG("JoinChannel_Agora") << "close local video pub view Ago online";
    // No token and no extra info are sent; the uid stored above is the one used to join.
    if (!m_agoraObject->JoinChannel(nullptr, m_channelName.c_str(), nullptr, m_uid)) {
        API_LOG("JoinChannel_Agora") << "agoraObj JoinChannel fail";
        return false;
    }
    API_LOG("JoinChannel_Agora") << "#joinchannel##IsBroadcastMode %d"
                                 << (m_agoraObject->IsBroadcastMode() ? "true" : "false");
    return true;
}

bool ZelAgoraApi::LeaveChannel_Agora() {
    if (!m_agoraObject) {
        // Without an engine object there is no channel to leave, so this counts as success.
        API_LOG("LeaveChannel_Agora") << "#leavechannel##IsBroadcastMode %d";
        return true;
    }
    const bool ok = m_agoraObject->LeaveCahnnel();
    if (!ok) API_LOG("LeaveChannel_Agora") << " leave channel fail";
    return ok;
}

void ZelAgoraApi::SetRemoteFrameCallback(AgoraRemoteFrameFn fn) {
    m_frameObserver.setRemoteFrameCallback(std::move(fn));
}

void ZelAgoraApi::SetLocalFrameCallback(AgoraLocalFrameFn fn) {
    m_frameObserver.setLocalFrameCallback(std::move(fn));
}

// The forwards: each answers false (or -1) without an engine object.
#define AGO_FORWARD(call, none) return m_agoraObject ? m_agoraObject->call : (none)

bool ZelAgoraApi::MuteLocalAudio(bool m) {
    AGO_FORWARD(MuteLocalAudio(m), false);
}
bool ZelAgoraApi::MuteLocalVideo(bool m) {
    AGO_FORWARD(MuteLocalVideo(m), false);
}
bool ZelAgoraApi::MuteRemoteAudio(unsigned int uid, bool m) {
    AGO_FORWARD(MuteRemoteAudio(uid, m), false);
}
bool ZelAgoraApi::MuteRemoteVideo(unsigned int uid, bool m) {
    AGO_FORWARD(MuteRemoteVideo(uid, m), false);
}
bool ZelAgoraApi::MuteAllRemoteAudio(bool m) {
    AGO_FORWARD(MuteAllRemoteAudio(m), false);
}
bool ZelAgoraApi::MuteAllRemoteVideo(bool m) {
    AGO_FORWARD(MuteAllRemoteVideo(m), false);
}
bool ZelAgoraApi::SetRemoteVideoStreamType(unsigned int uid, int type) {
    AGO_FORWARD(SetRemoteVideoStreamType(uid, type), false);
}
bool ZelAgoraApi::StartAudioMixing(const char* path, bool loopback, bool replace, int cycle) {
    AGO_FORWARD(StartAudioMixing(path, loopback, replace, cycle), false);
}
bool ZelAgoraApi::StopAudioMixing() {
    AGO_FORWARD(StopAudioMixing(), false);
}
bool ZelAgoraApi::AdjustAudioMixingVolume(int v) {
    AGO_FORWARD(AdjustAudioMixingVolume(v), false);
}
int ZelAgoraApi::StartLastmileProbeTest() {
    AGO_FORWARD(StartLastmileProbeTest(), -1);
}
int ZelAgoraApi::StopLastmileProbeTest() {
    AGO_FORWARD(StopLastmileProbeTest(), -1);
}
bool ZelAgoraApi::StopPreview() {
    AGO_FORWARD(StopPreview(), false);
}
bool ZelAgoraApi::SetupRemoteVideo(unsigned int uid, void* view) {
    // The engine object takes the view before the uid, the reverse of this method's parameter
    // order.
    AGO_FORWARD(SetupRemoteVideo(view, uid), false);
}

#undef AGO_FORWARD

std::string ZelAgoraApi::GetSDKVersion() {
    return CAgoraObject::GetSDKVersion();
}

bool ZelAgoraApi::PushVideoFrame(std::uint8_t* buffer, int stride, int height, int rotation,
                                 std::uint64_t timestamp) {
    if (!m_agoraObject) return false;
    // pushAppVideoFrame passes the picture's width as the stride, so the buffer is read as tightly
    // packed rows.
    agora::media::ExternalVideoFrame frame;
    frame.type = 1;
    frame.format = 1;
    frame.buffer = buffer;
    frame.stride = stride;
    frame.height = height;
    frame.rotation = rotation;
    frame.timestamp = static_cast<long long>(timestamp);
    return m_agoraObject->PushVideoFrame(&frame);
}
