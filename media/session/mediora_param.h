#pragma once
// MedioraParam: the session parameter block of the session manager. Its
// operation state words take 0 (idle), 1 (finished) and 2 (running); an
// exclusion pair refers to the words of an operation and its counterpart
// (init and unInit, join and leave) and is busy while either runs. Written and
// read on the SDK main thread.
#include <cstdint>
#include <string>

#include "media/core/mediora_types.h"
#include "media/mediora_api.h"

class CameraSource;

enum MedioraCallState : int {
    eMedioraCallIdle = 0,
    eMedioraCallFinished = 1,
    eMedioraCallRunning = 2,
};

// Two state words that exclude each other.
struct MedioraCallPair {
    const int* first = nullptr;
    const int* second = nullptr;
    bool isBusy() const { return *first == eMedioraCallRunning || *second == eMedioraCallRunning; }
};

class MEDIORA_API MedioraParam {
public:
    MedioraParam();
    ~MedioraParam();
    MedioraParam(const MedioraParam&) = delete;
    MedioraParam& operator=(const MedioraParam&) = delete;

    // Clears the call states of every pair and the fifth word, the devices,
    // the session identity, the join flags, the last word and the window; the
    // mute states and the texts stay.
    void reset(const std::string& reason);
    void Show(const std::string& caller) const;

    // The join record in and out. The camera name is the camera source's
    // entry at the camera index (empty without a source or such an entry).
    void setJoinParam(const MedioraJoinParam& param, CameraSource* cameras);
    void setJoinParam(const MedioraJoinParam& param, CameraSource* cameras,
                      const std::string& caller);
    void getJoinParam(MedioraJoinParam& param, const std::string& caller) const;

    // Mute operations: remote video, remote audio, local video, local audio.
    int m_remoteVideoState = eMedioraCallIdle;
    int m_remoteAudioState = eMedioraCallIdle;
    int m_localVideoState = eMedioraCallIdle;
    int m_localAudioState = eMedioraCallIdle;
    int m_fifthState = eMedioraCallIdle;  // only reset touches it

    int m_initState = eMedioraCallIdle;
    int m_releaseState = eMedioraCallIdle;
    MedioraCallPair m_initPair{&m_initState, &m_releaseState};
    int m_joinState = eMedioraCallIdle;
    int m_leaveState = eMedioraCallIdle;
    MedioraCallPair m_joinPair{&m_joinState, &m_leaveState};
    // Three more pairs that nothing consults.
    int m_spareStates[3][2] = {};
    MedioraCallPair m_sparePairs[3] = {{&m_spareStates[0][0], &m_spareStates[0][1]},
                                       {&m_spareStates[1][0], &m_spareStates[1][1]},
                                       {&m_spareStates[2][0], &m_spareStates[2][1]}};

    int m_micIndex = 0;
    int m_playerIndex = 0;
    int m_cameraIndex = 0;
    std::string m_cameraName;
    int m_micVolume = 0;
    int m_playerVolume = 0;

    std::uint32_t m_uid = 0;
    std::uint32_t m_sid = 0;
    std::uint32_t m_projectType = 0;

    bool m_autoPublishAudio = false;
    bool m_autoPublishVideo = false;
    bool m_autoSubscribeAudio = false;
    bool m_autoSubscribeVideo = false;
    bool m_cameraExternal = false;
    std::int32_t m_profile = 0;  // the join record's last word, kept only

    std::string m_logPath;  // the engine bindings' log folders start here

    bool m_localMirror = false;
    bool m_remoteMirror = false;
    win::HWND m_cameraWnd = nullptr;
};
