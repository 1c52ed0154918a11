#pragma once
// CAgoraObject: the process-wide holder of the vendor SDK's engine. Each
// method is one engine operation, true when the SDK answered 0 (or the
// SDK's int where it says so); without an engine nothing is sent.
//
// The SDK is loaded on first use from the folder the session manager named
// with win::setDllDirectory (the "agorasdk" folder beside this library) and
// stays loaded. All calls come on the SDK main thread.
#include <cstdint>
#include <string>

#include "media/mediora_api.h"
#include "platform/agora_rtc_sdk/agora_rtc_sdk.h"

class MEDIORA_API CAgoraObject {
public:
    // The engine object, made with the engine when missing; null when the
    // SDK gives no engine.
    static CAgoraObject* GetAgoraObject();
    // The engine, created when missing.
    static agora::rtc::IRtcEngine* GetEngine();
    // Releases the engine and destroys the engine object.
    static void CloseAgoraObject();
    static std::string GetSDKVersion();
    // The SDK's file name inside its folder.
    static constexpr const char* kSdkFile = "libagora_rtc_sdk.so";

    bool setAppid(const std::string& appId);
    bool SetLogFilePath(const std::string& path);
    bool EnableVideo(bool on);
    bool EnableAudio(bool on);
    bool EnableLastmileTest(bool on);
    bool EnableAudioVolumeIndication(int interval, int smooth);
    bool SetChannelProfile(int profile);
    bool IsBroadcastMode() const { return m_broadcastMode == 1; }
    void SetSelfUID(unsigned int uid) { m_selfUid = uid; }
    unsigned int GetSelfUID() const { return m_selfUid; }
    bool JoinChannel(const char* token, const char* channel, const char* info, unsigned int uid);
    bool LeaveCahnnel();
    bool EnableExtendVideoCapture(bool on, agora::media::IVideoFrameObserver* observer);
    bool PushVideoFrame(agora::media::ExternalVideoFrame* frame);
    bool SetVideoEncoderConfiguration(const agora::rtc::VideoEncoderConfiguration& config);
    bool StopPreview();
    bool SetupRemoteVideo(void* view, unsigned int uid);
    bool MuteLocalAudio(bool muted);
    bool MuteLocalVideo(bool muted);
    bool MuteRemoteAudio(unsigned int uid, bool muted);
    bool MuteRemoteVideo(unsigned int uid, bool muted);
    bool MuteAllRemoteAudio(bool muted);
    bool MuteAllRemoteVideo(bool muted);
    bool SetRemoteVideoStreamType(unsigned int uid, int type);
    bool StartAudioMixing(const char* path, bool loopback, bool replace, int cycle);
    bool StopAudioMixing();
    bool AdjustAudioMixingVolume(int volume);
    int StartLastmileProbeTest();
    int StopLastmileProbeTest();

    bool isVideoEnabled() const { return m_videoEnabled; }
    bool isAudioEnabled() const { return m_audioEnabled; }
    bool isLocalAudioMuted() const { return m_localAudioMuted; }
    bool isLocalVideoMuted() const { return m_localVideoMuted; }

    // The longest JSON text a parameter call sends.
    static constexpr std::size_t kMaxParameterText = 511;

private:
    CAgoraObject() = default;
    // One parameter call on a parameter interface obtained for it; false
    // without engine or interface.
    template <typename F>
    bool withParameter(F f);

    unsigned int m_selfUid = 0;
    bool m_videoEnabled = false;
    bool m_audioEnabled = true;
    bool m_localAudioMuted = false;
    bool m_localVideoMuted = false;
    int m_broadcastMode = 0;
    std::string m_appId;
};

// A text as the inside of a JSON string: quote, backslash and control
// characters escaped.
MEDIORA_API std::string agoraJsonEscape(const std::string& text);
