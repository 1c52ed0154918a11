// The view's media road: the media library's answers, the device check and
// its prompt, the student's user status, and the quality and volume figures
// sampled into one report per road and window.
#include <QMetaObject>

#include <nlohmann/json.hpp>

#include <exception>

#include "base/log/zellog.h"
#include "media/mediora_api.h"
#include "platform/kavrin/izqmain.h"
#include "platform/win/clock.h"
#include "plugins/dovadavov/core/wh_data.h"
#include "plugins/dovadavov/core/wh_mediawrap.h"
#include "plugins/dovadavov/core/wh_object.h"
#include "plugins/dovadavov/whiteboard/wh_network.h"
#include "plugins/dovadavov/window/wh_test_equipment_prompt.h"
#include "plugins/dovadavov/window/wh_view.h"
#include "wbcommon/json_writer.h"

#define MEDIA_LOG(tag, fn) CZelLog(tag, 1, "private\\wh-view-media", __LINE__, fn)

namespace {

// Samples build up until more than 5000 ms have passed since the last report. Only then is one
// report sent for the batch.
constexpr std::uint32_t kReportWindowMs = 5000;

}  // namespace

// Returns null once the prompt object has been destroyed, since the QPointer clears itself.
WHTestEquipmentPrompt* WHView::testEquipmentPrompt() const {
    return testEquipmentPrompt_.data();
}

// Counts the devices and keeps only the counts, reusing one list pointer. With a mic and a
// speaker, it joins the media group once. Otherwise it asks for the device prompt. The prompt's
// test command calls this again, which recounts the devices.
void WHView::on_mediaInitSuccess() {
    MEDIA_LOG("ZelDovadAvov", "WHView::on_mediaInitSuccess") << "WHView on_mediaInitSuccess";
    if (!mediaWrap_) return;
    MedioraDeviceInfo* list = nullptr;
    micCount_ = mediaWrap_->getMicList(&list);
    speakerCount_ = mediaWrap_->getPlayerList(&list);
    cameraCount_ = mediaWrap_->getCameraList(&list);
    mediaInitialised_ = true;
    // Camera count is not checked; a mic and a speaker are enough.
    if (micCount_ > 0 && speakerCount_ > 0) {
        if (testEquipmentPrompt_) emit sigShowDevicesStatus(true, true, false, false);
        // mediaGroupJoined_ is set on join success and cleared on leave, so a rerun from the test
        // prompt does not join twice.
        if (mediaGroupJoined_) return;
        MedioraJoinParam param;
        WHData* data = owner_ ? owner_->getWHData() : nullptr;
        // The top channel id is cut to 32 bits; sid is 0 when there is no data.
        param.sid = data ? static_cast<std::uint32_t>(data->getChannelInfo()->topChannelId) : 0;
        param.MicIndex = 0;
        param.PlayerIndex = 0;
        param.CameraIndex = 0;
        // Audio is published and subscribed automatically; video is neither.
        param.isCameraExternal = true;
        param.isLocalMirror = false;
        param.isRemoteMirror = false;
        param.isAutoPublishAudio = true;
        param.isAutoPublishVideo = false;
        param.isAutoSubscribeAudio = true;
        param.isAutoSubscribeVideo = false;
        mediaWrap_->joinGroup(&param);
        return;
    }
    // First failure with 1 mic and 0 speakers emits (true, false, true, false) and the counter
    // becomes 1. From then on startChecking is true.
    emit sigShowDevicesStatus(micCount_ > 0, speakerCount_ > 0, true, devicePromptCount_ > 0);
    ++devicePromptCount_;
}

// Creates the prompt on first use at the view's full size. Showing it locks the view. Hiding it
// unlocks the view and queues showPendingPrompt, which then runs after the current event returns.
void WHView::onShowDevicesStatus(bool micOn, bool speakerOn, bool show, bool startChecking) {
    if (!testEquipmentPrompt_) {
        testEquipmentPrompt_ = new WHTestEquipmentPrompt(this);
        testEquipmentPrompt_->setGeometryAndRelayout(QRect(0, 0, width(), height()));
        connect(testEquipmentPrompt_.data(), SIGNAL(sigTestCmd()), this,
                SLOT(on_doTestEquipmentCmd()));
    }
    if (startChecking) testEquipmentPrompt_->startChecking();
    if (show) {
        setLocked(true);
        testEquipmentPrompt_->setDevices(micOn, speakerOn);
    } else {
        setLocked(false);
        testEquipmentPrompt_->hideAndRepaint();
        // A notice that came while the check was up (the teacher's stop
        // waits for its answer).
        QMetaObject::invokeMethod(
            this, [this] { showPendingPrompt(); }, Qt::QueuedConnection);
    }
}

// Opens the prompt marked mic on and speaker off whatever the device counts are. Its test command
// leads back to on_mediaInitSuccess.
void WHView::on_testEquipment() {
    if (!testEquipmentPrompt_) {
        testEquipmentPrompt_ = new WHTestEquipmentPrompt(this);
        testEquipmentPrompt_->setGeometryAndRelayout(QRect(0, 0, width(), height()));
        connect(testEquipmentPrompt_.data(), SIGNAL(sigTestCmd()), this,
                SLOT(on_doTestEquipmentCmd()));
    }
    setLocked(true);
    testEquipmentPrompt_->setDevices(true, false);
}

void WHView::on_doTestEquipmentCmd() {
    on_mediaInitSuccess();
}

// Stores both flags, so callers such as the image page can resend the status with micOn_
// unchanged. The other fields are fixed values.
void WHView::sendUserStatus(bool photograph, bool micOn) {
    takingPhoto_ = photograph;
    micOn_ = micOn;
    JSonObject status;
    status.addBool(QStringLiteral("ViewOnly"), false);
    status.addBool(QStringLiteral("Photograph"), photograph);
    status.addBool(QStringLiteral("MediaConnected"), true);
    status.addBool(QStringLiteral("AudioBusy"), false);
    status.addBool(QStringLiteral("MicOn"), micOn);
    // Booleans only: nothing for the text functions to escape or strip.
    if (WHNetWork* net = owner_ ? owner_->getWHNetWork() : nullptr)
        net->c2s_userInfoChange(status.toStdString());
}

// Applies the user config if one is present, then reports the mic as on and marks the group as
// joined.
void WHView::on_mediaJoinGroupSuccess() {
    MEDIA_LOG("ZelDovadAvov", "WHView::on_mediaJoinGroupSuccess")
        << "WHView on_mediaJoinGroupSuccess";
    if (userConfig_.isNULL()) {
        MEDIA_LOG("ZelDovadAvov", "WHView::on_mediaJoinGroupSuccess")
            << "on_mediaJoinGroupSuccess no config";
    } else {
        MEDIA_LOG("ZelDovadAvov", "WHView::on_mediaJoinGroupSuccess")
            << "on_mediaJoinGroupSuccess onLiveView:" << userConfig_.onLiveView
            << "(true开播，false不开播), liveViewNote:" << userConfig_.liveViewNote;
        applyUserConfig();
    }
    sendUserStatus(false, true);
    mediaGroupJoined_ = true;
}

// Leaving the group starts deinit; on_mediaDeInitSuccess then clears mediaInitialised_.
void WHView::on_mediaLeaveGroupSuccess() {
    MEDIA_LOG("ZelDovadAvov", "WHView::on_mediaLeaveGroupSuccess")
        << "WHView on_mediaLeaveGroupSuccess";
    mediaGroupJoined_ = false;
    if (mediaWrap_) mediaWrap_->deInit();
}

void WHView::on_mediaDeInitSuccess() {
    MEDIA_LOG("ZelDovadAvov", "WHView::on_mediaDeInitSuccess") << "WHView on_mediaDeInitSuccess";
    mediaInitialised_ = false;
}

// Failure callbacks only log; nothing is retried or shown.
void WHView::on_mediaInitFail() {
    MEDIA_LOG("ZelDovadAvov", "WHView::on_mediaInitFail") << "WHView on_mediaInitFail";
}
void WHView::on_mediaJoinGroupFail() {
    MEDIA_LOG("ZelDovadAvov", "WHView::on_mediaJoinGroupFail") << "WHView on_mediaJoinGroupFail";
}
void WHView::on_mediaLeaveGroupFail() {
    MEDIA_LOG("ZelDovadAvov", "WHView::on_mediaLeaveGroupFail") << "WHView on_mediaLeaveGroupFail";
}
void WHView::on_mediaMuteMediaSuccess() {
    MEDIA_LOG("ZelDovadAvov", "WHView::on_mediaMuteMediaSuccess")
        << "WHView on_mediaMuteMediaSuccess";
}
void WHView::on_mediaMuteMediaFail() {
    MEDIA_LOG("ZelDovadAvov", "WHView::on_mediaMuteMediaFail") << "WHView on_mediaMuteMediaFail";
}

// Only uid 0 adds samples; other uids are only logged. The first call starts the window. Unsigned
// subtraction survives the tick counter wrapping: last 4,294,966,000 and now 4,200 give 5,496,
// which sends a report.
void WHView::on_NetQuality(quint32 uid, int first, int second) {
    MEDIA_LOG("ZelMediaWrap", "WHView::on_NetQuality")
        << "==>on_NetQuality " << static_cast<unsigned int>(uid) << " " << first << " " << second;
    if (uid != 0) return;
    const std::string engine =
        mediaWrap_ ? mediaWrap_->getSdkTypeName(ZelMedia_GetSdkType()) : std::string("Unkown");
    qualitySamples_.push_back(
        {engine, static_cast<std::uint64_t>(getServerTimeMs()), first, second});
    const std::uint32_t now = win::tickCount();
    if (!qualityTickSet_) {
        qualityTickSet_ = true;
        lastQualityTick_ = now;
    }
    if (static_cast<std::uint32_t>(now - lastQualityTick_) <= kReportWindowMs) return;
    std::vector<MediaSample> batch;
    // Swapping empties the member before the JSON is built, so a throw drops this batch. front()
    // is valid because a sample was just pushed.
    batch.swap(qualitySamples_);
    try {
        nlohmann::ordered_json report;
        nlohmann::ordered_json quality = nlohmann::ordered_json::array();
        nlohmann::ordered_json times = nlohmann::ordered_json::array();
        for (const MediaSample& s : batch) {
            quality.push_back(s.first);
            times.push_back(s.time);
        }
        report["quality"] = std::move(quality);
        report["src"] = batch.front().engine;
        report["time"] = std::move(times);
        const std::string text = report.dump();
        if (owner_) owner_->onZelRpt_Status("quality", "WHView::on_NetQuality", text, "lesson");
    } catch (const std::exception& e) {
        MEDIA_LOG("ZelElk", "WHView::on_NetQuality")
            << "onVoiceStatusCallback json exception " << e.what();
    }
    // The window restarts after each report attempt, even one that threw.
    lastQualityTick_ = now;
}

// Only kind 1 adds samples, but every call moves the window along. A window with no samples still
// sends both texts, which dump as "null".
void WHView::on_Volume(qint32 kind, qint32 volume) {
    MEDIA_LOG("ZelMediaWrap", "WHView::on_Volume")
        << "==>on_Volume " << static_cast<int>(kind) << " " << static_cast<int>(volume);
    if (kind == 1) {
        const std::string engine =
            mediaWrap_ ? mediaWrap_->getSdkTypeName(ZelMedia_GetSdkType()) : std::string("Unkown");
        volumeSamples_.push_back(
            {engine, static_cast<std::uint64_t>(getServerTimeMs()), volume, 0});
    }
    const std::uint32_t now = win::tickCount();
    if (!volumeTickSet_) {
        volumeTickSet_ = true;
        lastVolumeTick_ = now;
    }
    if (static_cast<std::uint32_t>(now - lastVolumeTick_) <= kReportWindowMs) return;
    std::vector<MediaSample> batch;
    batch.swap(volumeSamples_);
    try {
        nlohmann::ordered_json a;
        nlohmann::ordered_json b;
        if (!batch.empty()) {
            nlohmann::ordered_json volumes = nlohmann::ordered_json::array();
            nlohmann::ordered_json times = nlohmann::ordered_json::array();
            for (const MediaSample& s : batch) {
                volumes.push_back(s.first);
                times.push_back(s.time);
            }
            a["time"] = batch.front().time;
            // This copy must come before volumes is moved into b below.
            a["volume"] = volumes;
            b["src"] = batch.front().engine;
            b["time"] = std::move(times);
            b["volume"] = std::move(volumes);
        }
        const std::string textA = a.dump();
        const std::string textB = b.dump();
        // The main frame gets the first time and volumes. The status report gets the engine and
        // every sample time.
        if (comptr<IZQMain> main = getMainFrame())
            main->command("qob_cmd_api_volume_statics", QVariant(0),
                          QVariant(QString::fromStdString(textA)), 0);
        if (owner_) owner_->onZelRpt_Status("volume", "WHView::on_Volume", textB, "lesson");
    } catch (const std::exception& e) {
        MEDIA_LOG("ZelElk", "WHView::on_Volume")
            << "onVoiceStatusCallback json exception " << e.what();
    }
    lastVolumeTick_ = now;
}
