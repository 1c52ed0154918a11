#pragma once
// CAGEngineEventHandler: the vendor SDK's events. Most are only logged;
// speaking volumes, network quality and the last-mile probe result are
// posted to the SDK main thread and delivered through the session manager's
// parameter callbacks. Called on the SDK's threads; holds no state.
#include "media/mediora_api.h"
#include "platform/agora_rtc_sdk/agora_rtc_sdk.h"

class MEDIORA_API CAGEngineEventHandler : public agora::rtc::IRtcEngineEventHandler {
public:
    void onWarning(int warn, const char* msg) override;
    void onError(int err, const char* msg) override;
    void onJoinChannelSuccess(const char* channel, agora::rtc::uid_t uid, int elapsed) override;
    void onRejoinChannelSuccess(const char* channel, agora::rtc::uid_t uid, int elapsed) override;
    void onLeaveChannel(const agora::rtc::RtcStats& stats) override;
    void onUserJoined(agora::rtc::uid_t uid, int elapsed) override;
    void onUserOffline(agora::rtc::uid_t uid, int reason) override;
    void onLastmileProbeResult(const agora::rtc::LastmileProbeResult& result) override;
    void onConnectionInterrupted() override;
    void onConnectionLost() override;
    void onNetworkQuality(agora::rtc::uid_t uid, int txQuality, int rxQuality) override;
    void onAudioVolumeIndication(const agora::rtc::AudioVolumeInfo* speakers,
                                 unsigned int speakerNumber, int totalVolume) override;
    void onVideoStopped() override;
    void onFirstLocalVideoFrame(int width, int height, int elapsed) override;
    void onFirstRemoteVideoDecoded(agora::rtc::uid_t uid, int width, int height,
                                   int elapsed) override;
    void onFirstRemoteVideoFrame(agora::rtc::uid_t uid, int width, int height,
                                 int elapsed) override;
    void onUserMuteAudio(agora::rtc::uid_t uid, bool muted) override;
    void onUserMuteVideo(agora::rtc::uid_t uid, bool muted) override;
    void onUserEnableVideo(agora::rtc::uid_t uid, bool enabled) override;
    void onAudioDeviceStateChanged(const char* deviceId, int deviceType, int deviceState) override;
    void onCameraReady() override;
    void onVideoDeviceStateChanged(const char* deviceId, int deviceType, int deviceState) override;
    void onFirstRemoteAudioFrame(agora::rtc::uid_t uid, int elapsed) override;
    void onRemoteAudioTransportStats(agora::rtc::uid_t uid, unsigned short delay,
                                     unsigned short lost, unsigned short rxKBitRate) override;
    void onRemoteVideoTransportStats(agora::rtc::uid_t uid, unsigned short delay,
                                     unsigned short lost, unsigned short rxKBitRate) override;

    // The rating of a last-mile packet loss rate, 1 (best) to 5.
    static int rateLoss(unsigned int packetLossRate);
    // The marker file that switches the quality lines on.
    static bool qualityMarkerExists();
};

// The one handler of the process; its address goes into every engine start.
MEDIORA_API CAGEngineEventHandler& agoraEventHandler();
