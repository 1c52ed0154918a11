/*
 * Wraps the SDK's audio device manager for one side, playback or recording, chosen by the constant
 * m_playback flag. create queries the manager interface from the engine and enumerates a device
 * collection. getDeviceList re-enumerates on each call, so positions always index the current
 * collection. The output and input managers add the playback sound test, and the microphone switch
 * and recording test through CAgoraObject. AgoraDeviceManager builds the pair on the engine from
 * CAgoraObject::GetEngine, releasing any earlier pair first.
 */
#include "media/engine/vendor/agora_device_manager.h"

#include <filesystem>
#include <fstream>
#include <vector>

#include "base/newkornel/zelstring.h"
#include "media/core/media_log.h"
#include "media/engine/vendor/agora_object.h"
#include "media/engine/vendor/sound_test_wav.h"
#include "platform/win/process.h"

#define DEV_LOG(source, function) MLOG("[ZelAgoraImpl]", source, function)

// Frees the collection and the manager handle through release, so deleting a manager is all that
// ReleaseDeviceManager needs.
AgoraAudDeviceManagerBase::~AgoraAudDeviceManagerBase() {
    release();
}

// An existing handle is kept, so a second call only re-enumerates. A null engine or a failed query
// returns false before m_created is touched. Otherwise m_created is true only if enumeration
// produced a collection.
bool AgoraAudDeviceManagerBase::create(agora::rtc::IRtcEngine* engine) {
    if (!engine) return false;
    if (!m_audioDeviceManager) {
        void* p = nullptr;
        if (engine->queryInterface(agora::rtc::AGORA_IID_AUDIO_DEVICE_MANAGER, &p) != 0 || !p)
            return false;
        m_audioDeviceManager = static_cast<agora::rtc::IAudioDeviceManager*>(p);
    }
    refreshDevices();
    m_created = m_collection != nullptr;
    return m_created;
}

// The collection is released before the manager that produced it; both pointers are nulled, so a
// second call does nothing.
void AgoraAudDeviceManagerBase::release() {
    if (m_collection) m_collection->release();
    m_collection = nullptr;
    if (m_audioDeviceManager) m_audioDeviceManager->release();
    m_audioDeviceManager = nullptr;
    m_created = false;
}

// The old collection is released before a new one is taken, so positions from an earlier list may
// no longer match. The count is 0 when there is no manager or enumeration returns null.
int AgoraAudDeviceManagerBase::refreshDevices() {
    if (m_collection) m_collection->release();
    m_collection = nullptr;
    if (!m_audioDeviceManager) return 0;
    m_collection = m_playback ? m_audioDeviceManager->enumeratePlaybackDevices()
                              : m_audioDeviceManager->enumerateRecordingDevices();
    return getDeviceCount();
}

int AgoraAudDeviceManagerBase::getDeviceCount() const {
    return m_collection ? m_collection->getCount() : 0;
}

// Out-of-range positions, or a failing SDK call, return false and leave name and id untouched; the
// buffers are zero-filled at kMaxDeviceIdLength bytes each.
bool AgoraAudDeviceManagerBase::getDevice(int position, std::string& name, std::string& id) const {
    if (!m_collection || position < 0 || position >= getDeviceCount()) return false;
    std::vector<char> n(agora::rtc::kMaxDeviceIdLength, 0);
    std::vector<char> i(agora::rtc::kMaxDeviceIdLength, 0);
    if (m_collection->getDevice(position, n.data(), i.data()) != 0) return false;
    // The SDK's buffers need not end in a NUL: read at most their size.
    const auto text = [](const std::vector<char>& v) {
        std::size_t len = 0;
        while (len < v.size() && v[len]) ++len;
        return std::string(v.data(), len);
    };
    // UTF-8 to the system code page (UTF-8 here: unchanged, except that
    // bytes that are not UTF-8 come back as the replacement form).
    name = newkornel::ZelString::WideToMBCP(newkornel::ZelString::UTF8ToWide(text(n)), 0);
    id = text(i);
    return true;
}

// The list is sized to the count first, and entries whose lookup fails stay as empty pairs so that
// indexes line up with the SDK; for example, with 3 devices and the second failing:
// {id0,name0},{"",""},{id2,name2}.
AgoraDeviceList AgoraAudDeviceManagerBase::getDeviceList() {
    const int count = refreshDevices();
    AgoraDeviceList list(static_cast<std::size_t>(count));
    for (int k = 0; k < count; ++k) {
        std::string name, id;
        if (getDevice(k, name, id)) list[static_cast<std::size_t>(k)] = {id, name};
    }
    return list;
}

// The side follows m_playback; only an SDK return of 0 counts as success.
bool AgoraAudDeviceManagerBase::setDevice(const std::string& id) {
    if (!m_audioDeviceManager) return false;
    return (m_playback ? m_audioDeviceManager->setPlaybackDevice(id.c_str())
                       : m_audioDeviceManager->setRecordingDevice(id.c_str())) == 0;
}

// Starts at 0, which is also what comes back when there is no manager; the SDK call's own status
// is not read.
int AgoraAudDeviceManagerBase::getVolume() {
    if (!m_audioDeviceManager) return 0;
    int volume = 0;
    if (m_playback)
        m_audioDeviceManager->getPlaybackDeviceVolume(&volume);
    else
        m_audioDeviceManager->getRecordingDeviceVolume(&volume);
    return volume;
}

bool AgoraAudDeviceManagerBase::setVolume(int volume) {
    if (!m_audioDeviceManager) return false;
    return (m_playback ? m_audioDeviceManager->setPlaybackDeviceVolume(volume)
                       : m_audioDeviceManager->setRecordingDeviceVolume(volume)) == 0;
}

// Re-enumerates, so position refers to the current list; the result is true once the position is
// in range and an id is found, apart from what setDevice reports.
bool AgoraAudOutputManager::openSpeaker(int position, std::string& id) {
    if (!m_created) return false;
    const AgoraDeviceList list = getDeviceList();
    if (position < 0 || position >= static_cast<int>(list.size())) return false;
    id = list[static_cast<std::size_t>(position)].first;
    setDevice(id);
    return true;
}

std::string AgoraAudOutputManager::soundTestPath() {
    return win::executableFolder() + "/res/audio/soundTest.wav";
}

// Starts only when not already running and stops only when running, so repeated calls with the
// same value change nothing. A nonzero resourceId plays whatever file already sits at the path.
// Without a manager the flag is left as it was.
void AgoraAudOutputManager::setSoundTest(int resourceId, bool on) {
    if (!m_audioDeviceManager) return;
    if (on && !m_playbackTestRunning) {
        const std::string path = soundTestPath();
        if (resourceId == 0) {
            // The built-in sound, written afresh so a damaged copy is replaced.
            std::error_code ec;
            std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
            // trunc replaces any earlier file completely with the built-in bytes.
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(kSoundTestWav),
                      static_cast<std::streamsize>(kSoundTestWavSize));
        }
        m_audioDeviceManager->startPlaybackDeviceTest(path.c_str());
    } else if (!on && m_playbackTestRunning) {
        m_audioDeviceManager->stopPlaybackDeviceTest();
    }
    m_playbackTestRunning = on;
}

// After choosing the device, enables audio and unmutes the local side through CAgoraObject, which
// creates the wrapper if the engine exists; true only if both steps succeed.
bool AgoraAudInputManager::openMic(int position, std::string& id) {
    if (!m_created) return false;
    const AgoraDeviceList list = getDeviceList();
    if (position < 0 || position >= static_cast<int>(list.size())) return false;
    id = list[static_cast<std::size_t>(position)].first;
    setDevice(id);
    CAgoraObject* object = CAgoraObject::GetAgoraObject();
    if (!object) return false;
    const bool enabled = object->EnableAudio(true);
    const bool unmuted = object->MuteLocalAudio(false);
    return enabled && unmuted;
}

// Mutes the local audio through a parameter rather than disabling audio, so the chosen device and
// audio state stay in place.
bool AgoraAudInputManager::closeMic() {
    if (!m_created) return false;
    CAgoraObject* object = CAgoraObject::GetAgoraObject();
    if (!object || !object->MuteLocalAudio(true)) {
        DEV_LOG("audio_input_manager", "AgoraAudInputManager::closeMic")
            << "closemic, MuteLocalAudio failed";
        return false;
    }
    return true;
}

// Turning the test on also asks the engine for volume indications along with the recording test;
// the flag follows on as in setSoundTest.
void AgoraAudInputManager::setMicTest(bool on) {
    if (!m_audioDeviceManager) return;
    if (on && !m_micTestRunning) {
        if (CAgoraObject* object = CAgoraObject::GetAgoraObject())
            object->EnableAudioVolumeIndication(300, 3);
        m_audioDeviceManager->startRecordingDeviceTest(300);
    } else if (!on && m_micTestRunning) {
        m_audioDeviceManager->stopRecordingDeviceTest();
    }
    m_micTestRunning = on;
}

// Any earlier pair is released first. Both managers are kept in the pair even when create fails,
// in which case isCreated is false and openSpeaker or openMic refuse. The returned pointer belongs
// to this object and is invalid after the next Create or Release.
DeviceManagerParam* AgoraDeviceManager::CreateDeviceManager() {
    ReleaseDeviceManager();
    m_engine = CAgoraObject::GetEngine();
    auto* speaker = new AgoraAudOutputManager;
    if (!speaker->create(m_engine))
        DEV_LOG("AgoraDeviceManager", "AgoraDeviceManager::CreateDeviceManager")
            << "create speaker failed";
    auto* mic = new AgoraAudInputManager;
    if (!mic->create(m_engine))
        DEV_LOG("AgoraDeviceManager", "AgoraDeviceManager::CreateDeviceManager")
            << "create mic failed";
    m_deviceManagers = new DeviceManagerParam{speaker, mic};
    return m_deviceManagers;
}

// The microphone manager goes before the speaker manager, then the holder itself.
void AgoraDeviceManager::ReleaseDeviceManager() {
    if (!m_deviceManagers) return;
    delete m_deviceManagers->mic;  // the destructors release the SDK handles
    delete m_deviceManagers->speaker;
    delete m_deviceManagers;
    m_deviceManagers = nullptr;
}
