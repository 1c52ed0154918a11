#pragma once
// The master volume control of the default audio endpoint and its change
// notifications (IAudioEndpointVolume). Here the control is registered and
// kept, but the machine's mixer is not watched: nothing notifies unless a
// test injects a change.
#include <cstdint>
#include <memory>

#include "platform/audio/mmdevice.h"
#include "platform/audio/plataudio_api.h"
#include "platform/win/guid.h"
#include "platform/win/hresult.h"

namespace win {

inline constexpr GUID IID_IAudioEndpointVolumeCallback = {
    0x657804FA, 0xD6AD, 0x4496, {0x8A, 0x60, 0x35, 0x27, 0x52, 0xAF, 0x4F, 0x89}};

struct AUDIO_VOLUME_NOTIFICATION_DATA {
    GUID guidEventContext;  // the context of whoever made the change
    std::int32_t bMuted;
    float fMasterVolume;  // 0.0 to 1.0
    std::uint32_t nChannels;
    float afChannelVolumes[1];
};

class IAudioEndpointVolumeCallback {
public:
    virtual HRESULT QueryInterface(const GUID& iid, void** object) = 0;
    virtual std::uint32_t AddRef() = 0;
    virtual std::uint32_t Release() = 0;
    virtual HRESULT OnNotify(AUDIO_VOLUME_NOTIFICATION_DATA* data) = 0;

protected:
    ~IAudioEndpointVolumeCallback() = default;
};

class PLATAUDIO_API AudioEndpointVolume {
public:
    // GetDefaultAudioEndpoint and Activate in one: S_OK and the control, or
    // the failure a test set; E_POINTER for null.
    static HRESULT activateDefault(EDataFlow flow, ERole role,
                                   std::unique_ptr<AudioEndpointVolume>* out);
    // Unregisters what is still registered here.
    ~AudioEndpointVolume();
    AudioEndpointVolume(const AudioEndpointVolume&) = delete;
    AudioEndpointVolume& operator=(const AudioEndpointVolume&) = delete;

    // E_POINTER for null; E_INVALIDARG when registered here already.
    HRESULT RegisterControlChangeNotify(IAudioEndpointVolumeCallback* callback);
    // E_NOTFOUND when not registered here. After it returns the callback is
    // not running and never runs again.
    HRESULT UnregisterControlChangeNotify(IAudioEndpointVolumeCallback* callback);

private:
    AudioEndpointVolume() = default;
};

// Tests.
PLATAUDIO_API void setEndpointVolumeActivateResult(HRESULT hr);
// Notifies every registered callback on the calling thread.
PLATAUDIO_API void injectVolumeChange(const GUID& eventContext, bool muted, float masterVolume);

}  // namespace win
