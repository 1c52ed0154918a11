/*
 * Holds the session manager's parameter block. Construction and destruction both clear it through
 * reset. setJoinParam copies a join record in and works out the camera name from the camera
 * source's list, and getJoinParam copies the record back out. Show logs the device indices and the
 * auto publish and subscribe flags under a caller label. reset leaves the four mute state words,
 * the log path and the camera name as they are, and setJoinParam clears and refills the name.
 */
#include "media/session/mediora_param.h"

#include <cstring>

#include "media/core/media_log.h"
#include "media/device/camera_source.h"

#define PARAM_LOG(function) MLOG("[MedioraMgr]", "MedioraMgr", function)

MedioraParam::MedioraParam() {
    reset("SdkParam Init");
}

MedioraParam::~MedioraParam() {
    reset("SdkParam Destroy");
}

void MedioraParam::reset(const std::string& reason) {
    PARAM_LOG("MedioraParam::reset") << " reset sdkparam " << reason;
    m_fifthState = eMedioraCallIdle;
    // Setting both words of the init/release and join/leave pairs to idle makes each pair's isBusy
    // read false after a reset.
    m_initState = m_releaseState = eMedioraCallIdle;
    m_joinState = m_leaveState = eMedioraCallIdle;
    // The spare pairs point into m_spareStates, so clearing the array clears what those pairs
    // read; their pointers stay valid.
    for (auto& pair : m_spareStates) pair[0] = pair[1] = eMedioraCallIdle;
    m_micIndex = m_playerIndex = m_cameraIndex = 0;
    m_micVolume = m_playerVolume = 0;
    m_uid = m_sid = m_projectType = 0;
    m_autoPublishAudio = m_autoPublishVideo = false;
    m_autoSubscribeAudio = m_autoSubscribeVideo = false;
    m_cameraExternal = false;
    m_localMirror = m_remoteMirror = false;
    m_profile = 0;
    m_cameraWnd = nullptr;
}

void MedioraParam::Show(const std::string& caller) const {
    PARAM_LOG("MedioraParam::Show")
        << " SdkParamShow  " << caller << " mic:" << m_micIndex << " player " << m_playerIndex
        << " camera " << m_cameraIndex << " pulishAudio " << m_autoPublishAudio << " publishVideo "
        << m_autoPublishVideo << " subscribeAudio " << m_autoSubscribeAudio << " subscribeVideo "
        << m_autoSubscribeVideo;
}

void MedioraParam::setJoinParam(const MedioraJoinParam& p, CameraSource* cameras) {
    m_sid = p.sid;
    m_cameraExternal = p.isCameraExternal;
    m_micIndex = p.MicIndex;
    m_playerIndex = p.PlayerIndex;
    m_cameraName.clear();
    MedioraDeviceInfo* list = nullptr;
    // Without a camera source the count is 0 and the list stays null, so the name stays empty.
    const int count = cameras ? cameras->getCameraList(&list) : 0;
    // The bounds test keeps the list access inside the count. With a count of 2, CameraIndex 2 or
    // -1 leaves the name empty, but that index is still stored below.
    if (list && p.CameraIndex >= 0 && p.CameraIndex < count)
        m_cameraName.assign(list[p.CameraIndex].name,
                            strnlen(list[p.CameraIndex].name, sizeof list[p.CameraIndex].name));
    m_cameraIndex = p.CameraIndex;
    m_profile = p.profile;
    m_cameraWnd = p.hCameraWnd;
    m_remoteMirror = p.isRemoteMirror;
    m_localMirror = p.isLocalMirror;
    m_autoPublishAudio = p.isAutoPublishAudio;
    m_autoPublishVideo = p.isAutoPublishVideo;
    m_autoSubscribeAudio = p.isAutoSubscribeAudio;
    m_autoSubscribeVideo = p.isAutoSubscribeVideo;
}

void MedioraParam::setJoinParam(const MedioraJoinParam& p, CameraSource* cameras,
                                const std::string& caller) {
    setJoinParam(p, cameras);
    Show(caller);
}

// Every field setJoinParam copied is written back. The camera name was derived rather than copied,
// so nothing here returns it.
void MedioraParam::getJoinParam(MedioraJoinParam& p, const std::string& caller) const {
    p.sid = m_sid;
    p.isCameraExternal = m_cameraExternal;
    p.MicIndex = m_micIndex;
    p.PlayerIndex = m_playerIndex;
    p.CameraIndex = m_cameraIndex;
    p.profile = m_profile;
    p.hCameraWnd = m_cameraWnd;
    p.isRemoteMirror = m_remoteMirror;
    p.isLocalMirror = m_localMirror;
    p.isAutoPublishAudio = m_autoPublishAudio;
    p.isAutoPublishVideo = m_autoPublishVideo;
    p.isAutoSubscribeAudio = m_autoSubscribeAudio;
    p.isAutoSubscribeVideo = m_autoSubscribeVideo;
    Show(caller);
}
