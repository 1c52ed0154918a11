#pragma once
// The vendor binding's audio devices: one manager for playback devices
// (speakers) and one for recording devices (microphones), each over its own
// handle to the SDK's audio device manager. AgoraDeviceManager makes and
// releases the pair. All calls come on the SDK main thread.
#include <string>
#include <utility>
#include <vector>

#include "media/mediora_api.h"
#include "platform/agora_rtc_sdk/agora_rtc_sdk.h"

// (device id, device name) in the order of the SDK's collection.
using AgoraDeviceList = std::vector<std::pair<std::string, std::string>>;

// What both managers share; `playback` picks the SDK's side.
class MEDIORA_API AgoraAudDeviceManagerBase {
public:
    AgoraAudDeviceManagerBase(const AgoraAudDeviceManagerBase&) = delete;
    AgoraAudDeviceManagerBase& operator=(const AgoraAudDeviceManagerBase&) = delete;
    virtual ~AgoraAudDeviceManagerBase();

    bool create(agora::rtc::IRtcEngine* engine);
    void release();
    int refreshDevices();
    int getDeviceCount() const;
    bool getDevice(int position, std::string& name, std::string& id) const;
    AgoraDeviceList getDeviceList();
    bool setDevice(const std::string& id);
    int getVolume();
    bool setVolume(int volume);
    bool isCreated() const { return m_created; }

protected:
    explicit AgoraAudDeviceManagerBase(bool playback) : m_playback(playback) {}

    const bool m_playback;
    agora::rtc::IAudioDeviceManager* m_audioDeviceManager = nullptr;
    agora::rtc::IAudioDeviceCollection* m_collection = nullptr;
    bool m_created = false;
};

class MEDIORA_API AgoraAudOutputManager : public AgoraAudDeviceManagerBase {
public:
    AgoraAudOutputManager() : AgoraAudDeviceManagerBase(true) {}
    bool openSpeaker(int position, std::string& id);
    // Plays the test sound (resource id 0: the built-in one) or stops it.
    void setSoundTest(int resourceId, bool on);
    // <exe folder>/res/audio/soundTest.wav
    static std::string soundTestPath();

private:
    bool m_playbackTestRunning = false;
};

class MEDIORA_API AgoraAudInputManager : public AgoraAudDeviceManagerBase {
public:
    AgoraAudInputManager() : AgoraAudDeviceManagerBase(false) {}
    bool openMic(int position, std::string& id);
    bool closeMic();
    void setMicTest(bool on);

private:
    bool m_micTestRunning = false;
};

struct DeviceManagerParam {
    AgoraAudOutputManager* speaker = nullptr;
    AgoraAudInputManager* mic = nullptr;
};

class MEDIORA_API AgoraDeviceManager {
public:
    AgoraDeviceManager() = default;
    AgoraDeviceManager(const AgoraDeviceManager&) = delete;
    AgoraDeviceManager& operator=(const AgoraDeviceManager&) = delete;
    ~AgoraDeviceManager() { ReleaseDeviceManager(); }

    DeviceManagerParam* CreateDeviceManager();
    void ReleaseDeviceManager();

private:
    agora::rtc::IRtcEngine* m_engine = nullptr;
    DeviceManagerParam* m_deviceManagers = nullptr;
};
