#pragma once
// Follows the master volume of the default output (or input) endpoint and
// hands each change made by someone else to a plain callback.
#include <atomic>
#include <cstdint>
#include <memory>

#include "media/mediora_api.h"
#include "platform/audio/endpoint_volume.h"

class MEDIORA_API CAudioEndpointVolumeCallback final : public win::IAudioEndpointVolumeCallback {
public:
    using Callback = int (*)(const win::AUDIO_VOLUME_NOTIFICATION_DATA* data, void* user);

    HRESULT QueryInterface(const win::GUID& iid, void** object) override;
    std::uint32_t AddRef() override;
    std::uint32_t Release() override;
    // E_INVALIDARG for null; our own changes (the stored context) are ignored.
    HRESULT OnNotify(win::AUDIO_VOLUME_NOTIFICATION_DATA* data) override;

    void set(const win::GUID& context, Callback callback, void* user);

private:
    std::atomic<std::uint32_t> refs_{1};
    win::GUID context_{};
    Callback callback_ = nullptr;
    void* user_ = nullptr;
};

class MEDIORA_API CPGVolumeController {
public:
    CPGVolumeController() = default;
    virtual ~CPGVolumeController();
    CPGVolumeController(const CPGVolumeController&) = delete;
    CPGVolumeController& operator=(const CPGVolumeController&) = delete;

    // flow 0 output, 1 input. S_OK, or the failing step's code with the
    // watch left off.
    HRESULT init(int flow, CAudioEndpointVolumeCallback::Callback callback, void* user);
    bool initialized() const { return initialized_; }

private:
    bool initialized_ = false;
    int flow_ = 0;
    std::unique_ptr<win::AudioEndpointVolume> volume_;
    win::GUID context_{};
    CAudioEndpointVolumeCallback callback_;
};
