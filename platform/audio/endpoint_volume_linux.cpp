#include "platform/audio/endpoint_volume.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

namespace win {

namespace {

struct Registry {
    std::recursive_mutex m;  // held while callbacks run
    std::vector<std::pair<const AudioEndpointVolume*, IAudioEndpointVolumeCallback*>> callbacks;
    std::atomic<HRESULT> activateResult{S_OK};
};

Registry& registry() {
    static auto* r = new Registry;
    return *r;
}

}  // namespace

HRESULT AudioEndpointVolume::activateDefault(EDataFlow, ERole,
                                             std::unique_ptr<AudioEndpointVolume>* out) {
    if (!out) return E_POINTER;
    const HRESULT hr = registry().activateResult.load();
    if (FAILED(hr)) return hr;
    out->reset(new AudioEndpointVolume);
    return S_OK;
}

AudioEndpointVolume::~AudioEndpointVolume() {
    Registry& r = registry();
    std::lock_guard<std::recursive_mutex> g(r.m);
    std::erase_if(r.callbacks, [this](const auto& e) { return e.first == this; });
}

HRESULT AudioEndpointVolume::RegisterControlChangeNotify(IAudioEndpointVolumeCallback* callback) {
    if (!callback) return E_POINTER;
    Registry& r = registry();
    std::lock_guard<std::recursive_mutex> g(r.m);
    const std::pair<const AudioEndpointVolume*, IAudioEndpointVolumeCallback*> entry{this,
                                                                                     callback};
    if (std::find(r.callbacks.begin(), r.callbacks.end(), entry) != r.callbacks.end())
        return E_INVALIDARG;
    r.callbacks.push_back(entry);
    return S_OK;
}

HRESULT AudioEndpointVolume::UnregisterControlChangeNotify(IAudioEndpointVolumeCallback* callback) {
    Registry& r = registry();
    std::lock_guard<std::recursive_mutex> g(r.m);
    const std::pair<const AudioEndpointVolume*, IAudioEndpointVolumeCallback*> entry{this,
                                                                                     callback};
    auto it = std::find(r.callbacks.begin(), r.callbacks.end(), entry);
    if (it == r.callbacks.end()) return E_NOTFOUND;
    r.callbacks.erase(it);
    return S_OK;
}

void setEndpointVolumeActivateResult(HRESULT hr) {
    registry().activateResult.store(hr);
}

void injectVolumeChange(const GUID& eventContext, bool muted, float masterVolume) {
    Registry& r = registry();
    std::lock_guard<std::recursive_mutex> g(r.m);
    AUDIO_VOLUME_NOTIFICATION_DATA data{
        eventContext, muted ? 1 : 0, masterVolume, 1, {masterVolume}};
    const auto now = r.callbacks;
    for (const auto& e : now)
        if (std::find(r.callbacks.begin(), r.callbacks.end(), e) != r.callbacks.end())
            e.second->OnNotify(&data);
}

}  // namespace win
