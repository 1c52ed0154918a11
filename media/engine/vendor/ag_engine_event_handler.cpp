/*
 * Receives the SDK's engine events through the one process-wide handler. Most events only write a
 * log line. Three of them turn what the SDK reports into small integers on the SDK thread:
 * speaking volume, network quality and the last-mile probe result. Each of these posts a lambda to
 * the main thread, which finds the session manager's matching callback and calls it only if it is
 * set. The first-remote-frame and transport-stats events log only while a marker file exists. The
 * handler has no members, and the lambdas capture copied values only, so nothing refers to
 * SDK-owned memory after a handler returns.
 */
#include "media/engine/vendor/ag_engine_event_handler.h"

#include <string>

#include "media/core/media_log.h"
#include "media/report/active_svr.h"
#include "media/session/mediora_mgr.h"
#include "media/session/zel_window.h"
#include "mediakit/tessim/zelfile.h"

// The function name is joined to the class prefix by string-literal concatenation, so it must be a
// literal; every line goes to the "[ZelAgoraImpl]" channel.
#define EVT_LOG(function) \
    MLOG("[ZelAgoraImpl]", "AGEngineEventHandler", "CAGEngineEventHandler::" function)
// The same prefix on the "agoraquality" channel, used only by the handlers that check the marker
// file first.
#define QUALITY_LOG(function) \
    MLOG("agoraquality", "AGEngineEventHandler", "CAGEngineEventHandler::" function)

namespace {

// Spelled out so that bools print as words in the log lines.
const char* b(bool v) {
    return v ? "true" : "false";
}
// A null C string from the SDK is logged as empty text rather than streamed as a null pointer.
std::string text(const char* p) {
    return p ? p : "";
}

}  // namespace

// The local static is initialised once even if several threads make the first call together, a
// C++11 rule, and the heap object is never freed.
CAGEngineEventHandler& agoraEventHandler() {
    // Never destroyed: the SDK's threads may still raise events at exit.
    static CAGEngineEventHandler* handler = new CAGEngineEventHandler;
    return *handler;
}

// Checked afresh on every call, so creating or deleting the file in the module's folder turns the
// quality lines on or off while running, at the cost of one file lookup per event.
bool CAGEngineEventHandler::qualityMarkerExists() {
    return zel::ZelFile::isExistA(zel::ZelFile::getAbsCurrentModulePathA() +
                                  "/test.ornatek.quality");
}

// The bounds are inclusive: 0..5 gives 1, 6..10 gives 2, 11..15 gives 3, 16..30 gives 4, and
// anything higher gives 5; for example, a loss of 12 rates 3 and 31 rates 5.
int CAGEngineEventHandler::rateLoss(unsigned int loss) {
    if (loss <= 5) return 1;
    if (loss <= 10) return 2;
    if (loss <= 15) return 3;
    if (loss <= 30) return 4;
    return 5;
}

void CAGEngineEventHandler::onWarning(int warn, const char* msg) {
    EVT_LOG("onWarning") << "onWarning,warn:" << warn << " msg:" << text(msg);
}

void CAGEngineEventHandler::onError(int err, const char* msg) {
    EVT_LOG("onError") << "onError,err:" << err << " msg:" << text(msg);
}

void CAGEngineEventHandler::onJoinChannelSuccess(const char* channel, agora::rtc::uid_t uid,
                                                 int elapsed) {
    EVT_LOG("onJoinChannelSuccess") << "onJoinChannelSuccess,channel:" << text(channel)
                                    << " uid:" << uid << " elapsed:" << elapsed;
}

void CAGEngineEventHandler::onRejoinChannelSuccess(const char* channel, agora::rtc::uid_t uid,
                                                   int elapsed) {
    EVT_LOG("onRejoinChannelSuccess") << "onRejoinChannelSuccess channel:" << text(channel)
                                      << " uid:" << uid << " elapsed:" << elapsed;
}

void CAGEngineEventHandler::onLeaveChannel(const agora::rtc::RtcStats& stats) {
    EVT_LOG("onLeaveChannel") << "onLeaveChannel,duration:" << stats.duration
                              << " lastmileDelay:" << stats.lastmileDelay;
}

void CAGEngineEventHandler::onUserJoined(agora::rtc::uid_t uid, int elapsed) {
    EVT_LOG("onUserJoined") << "onUserJoined,uid:" << uid << " elapsed:" << elapsed;
}

void CAGEngineEventHandler::onUserOffline(agora::rtc::uid_t uid, int reason) {
    EVT_LOG("onUserOffline") << "onUserOffline,uid:" << uid << " reason:" << reason;
}

void CAGEngineEventHandler::onLastmileProbeResult(const agora::rtc::LastmileProbeResult& r) {
    MLOG("LastmileResult", "AGEngineEventHandler", "CAGEngineEventHandler::onLastmileProbeResult")
        << "onLastmileProbeResult, state:" << r.state << " rtt:" << r.rtt
        << " up_packetLossRate:" << r.uplinkReport.packetLossRate
        << " up_jitter:" << r.uplinkReport.jitter
        << " up_availableBandwidth:" << r.uplinkReport.availableBandwidth
        << " dowm_packetLossRate:" << r.downlinkReport.packetLossRate
        << " dowm_jitter:" << r.downlinkReport.jitter
        << " dowm_availableBandwidth:" << r.downlinkReport.availableBandwidth;
    // Both ratings stay 5 unless the probe state is 1 or 2, and only then are the losses rated;
    // for example, uplink 4 and downlink 20 give tx 1 and rx 4.
    int tx = 5, rx = 5;
    if (r.state == 1 || r.state == 2) {
        tx = rateLoss(r.uplinkReport.packetLossRate);
        rx = rateLoss(r.downlinkReport.packetLossRate);
    }
    // Only the two ints are captured, so nothing refers to the SDK's result struct after this
    // returns; the work runs later on the main thread.
    ZelWindowNotify::postToMainThread(
        [tx, rx] {
            auto mgr = SingleTon<MedioraMgr>::instance();
            // The probe is stopped on the main thread before the result goes out, so a single
            // result ends the test.
            mgr->stopLastmileProbeTest();
            MLOG("OrnatekCallBack", "AGEngineEventHandler",
                 "CAGEngineEventHandler::onLastmileProbeResult")
                << "MedioraLastmileProbeResultCallback ago txquality:" << tx << ", rxquality" << rx;
            auto* clk =
                mgr->getCallbackAs<MedioraLastmileProbeFn>(LSParamClk_eLastmileProbeResultCallback);
            // With no callback registered, or one that is not set, the ratings are dropped without
            // a log line beyond the one above.
            if (clk && clk->isSet())
                clk->callback(static_cast<MediaQualityEnum>(tx), static_cast<MediaQualityEnum>(rx));
        },
        std::string());
}

void CAGEngineEventHandler::onConnectionInterrupted() {
    EVT_LOG("onConnectionInterrupted") << " onConnectionInterrupted";
}

void CAGEngineEventHandler::onConnectionLost() {
    EVT_LOG("onConnectionLost") << " onConnectionLost";
}

void CAGEngineEventHandler::onNetworkQuality(agora::rtc::uid_t uid, int txQuality, int rxQuality) {
    EVT_LOG("onNetworkQuality") << "onNetworkQuality,uid:" << uid << " txQuality:" << txQuality
                                << " rxQuality:" << rxQuality;
    // Values above 5 are capped at 5 and lower ones pass through unchanged; for example, tx 8 and
    // rx 3 become 5 and 3.
    const int tx = txQuality > 5 ? 5 : txQuality;
    const int rx = rxQuality > 5 ? 5 : rxQuality;
    ZelWindowNotify::postToMainThread(
        [uid, tx, rx] {
            auto* clk = SingleTon<MedioraMgr>::instance()->getCallbackAs<MedioraQualityParamFn>(
                LSParamClk_eQualityParamCallback);
            if (clk && clk->isSet()) {
                dUvodQualityParam q;
                q.uid = uid;
                q.txQuality = tx;
                q.rxQuality = rx;
                clk->callback(q);
            }
            // Runs whether or not the parameter callback is set.
            SingleTon<ZelMediaQos::ActiveSvr>::instance()->onNetworkQuality(1, tx, rx);
        },
        std::string());
}

void CAGEngineEventHandler::onAudioVolumeIndication(const agora::rtc::AudioVolumeInfo* speakers,
                                                    unsigned int speakerNumber, int) {
    // A null array or an empty list sends nothing; otherwise only the first entry is forwarded,
    // and totalVolume is ignored.
    if (!speakers || speakerNumber == 0) return;
    // Copied out of the SDK's array here because the lambda captures only these two values.
    const agora::rtc::uid_t uid = speakers[0].uid;
    const unsigned int volume = speakers[0].volume;
    ZelWindowNotify::postToMainThread(
        [uid, volume] {
            const EMedioraDeviceType device =
                uid == 0 ? eMedioraDeviceType_Local : eMedioraDeviceType_Remote;
            // Scales 0..255 to 0..100 with integer division: 255 gives 100 and 128 gives 50
            // (12800/255 truncated).
            const int level = static_cast<int>(volume * 100u / 255u);
            auto* clk = SingleTon<MedioraMgr>::instance()->getCallbackAs<MedioraVoiceStatusFn>(
                LSParamClk_eVoiceStatusCallback);
            if (clk && clk->isSet()) clk->callback(device, level);
        },
        std::string());
}

void CAGEngineEventHandler::onVideoStopped() {
    EVT_LOG("onVideoStopped") << " onVideoStopped";
}

void CAGEngineEventHandler::onFirstLocalVideoFrame(int width, int height, int elapsed) {
    EVT_LOG("onFirstLocalVideoFrame") << "onFirstLocalVideoFrame,width:" << width
                                      << " height:" << height << " elapsed:" << elapsed;
}

void CAGEngineEventHandler::onFirstRemoteVideoDecoded(agora::rtc::uid_t uid, int width, int height,
                                                      int elapsed) {
    EVT_LOG("onFirstRemoteVideoDecoded")
        << "onFirstRemoteVideoDecoded,uid:" << uid << " width:" << width << " height:" << height
        << " elapsed:" << elapsed;
}

void CAGEngineEventHandler::onFirstRemoteVideoFrame(agora::rtc::uid_t uid, int width, int height,
                                                    int elapsed) {
    // Without the marker file this event writes nothing.
    if (!qualityMarkerExists()) return;
    QUALITY_LOG("onFirstRemoteVideoFrame") << "vFirst,uid:" << uid << " width:" << width
                                           << " height:" << height << " elapsed:" << elapsed;
}

void CAGEngineEventHandler::onUserMuteAudio(agora::rtc::uid_t uid, bool muted) {
    EVT_LOG("onUserMuteAudio") << "onUserMuteAudio,uid:" << uid << " muted:" << b(muted);
}

void CAGEngineEventHandler::onUserMuteVideo(agora::rtc::uid_t uid, bool muted) {
    EVT_LOG("onUserMuteVideo") << "onUserMuteVideo,uid:" << uid << " muted:" << b(muted);
}

void CAGEngineEventHandler::onUserEnableVideo(agora::rtc::uid_t uid, bool enabled) {
    EVT_LOG("onUserEnableVideo") << " onUserEnableVideo,uid:" << uid << " enable:" << b(enabled);
}

void CAGEngineEventHandler::onAudioDeviceStateChanged(const char* id, int type, int state) {
    EVT_LOG("onAudioDeviceStateChanged") << "onAudioDeviceStateChanged,deviceId:" << text(id)
                                         << ",type:" << type << ",state:" << state;
}

void CAGEngineEventHandler::onCameraReady() {
    EVT_LOG("onCameraReady") << " onCameraReady";
}

void CAGEngineEventHandler::onVideoDeviceStateChanged(const char* id, int type, int state) {
    EVT_LOG("onVideoDeviceStateChanged") << "onVideoDeviceStateChanged,deviceId:" << text(id)
                                         << ",type:" << type << ",state:" << state;
}

void CAGEngineEventHandler::onFirstRemoteAudioFrame(agora::rtc::uid_t uid, int elapsed) {
    if (!qualityMarkerExists()) return;
    QUALITY_LOG("onFirstRemoteAudioFrame") << "aFirst,uid:" << uid << " elapsed:" << elapsed;
}

void CAGEngineEventHandler::onRemoteAudioTransportStats(agora::rtc::uid_t uid, unsigned short delay,
                                                        unsigned short lost, unsigned short rate) {
    if (!qualityMarkerExists()) return;
    // The line is built as one string and streamed in a single write; the video stats handler
    // below uses the same format with "v" in place of "a".
    const std::string line = "a,uid:" + std::to_string(uid) + " delay:" + std::to_string(delay) +
                             " lost:" + std::to_string(lost) +
                             " rxKBitRate:" + std::to_string(rate);
    QUALITY_LOG("onRemoteAudioTransportStats") << line;
}

void CAGEngineEventHandler::onRemoteVideoTransportStats(agora::rtc::uid_t uid, unsigned short delay,
                                                        unsigned short lost, unsigned short rate) {
    // Gated by the marker file like the audio stats above.
    if (!qualityMarkerExists()) return;
    const std::string line = "v,uid:" + std::to_string(uid) + " delay:" + std::to_string(delay) +
                             " lost:" + std::to_string(lost) +
                             " rxKBitRate:" + std::to_string(rate);
    QUALITY_LOG("onRemoteVideoTransportStats") << line;
}
