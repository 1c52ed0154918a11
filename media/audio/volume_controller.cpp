/*
 * Registers a callback object with the default endpoint's volume control and forwards each change
 * notification to a plain function pointer, except those that carry the controller's own event
 * context GUID, made fresh in init.
 */
#include "media/audio/volume_controller.h"

#include "platform/win/guid.h"

HRESULT CAudioEndpointVolumeCallback::QueryInterface(const win::GUID& iid, void** object) {
    // Usual COM rule: a returned interface has already been AddRef'd, and a refused one leaves the
    // out pointer null.
    if (!object) return E_INVALIDARG;
    if (win::IsEqualGUID(iid, win::IID_IUnknown) ||
        win::IsEqualGUID(iid, win::IID_IAudioEndpointVolumeCallback)) {
        AddRef();
        *object = static_cast<win::IAudioEndpointVolumeCallback*>(this);
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

std::uint32_t CAudioEndpointVolumeCallback::AddRef() {
    return ++refs_;
}

// Embedded in its controller: the count never frees it.
std::uint32_t CAudioEndpointVolumeCallback::Release() {
    return --refs_;
}

HRESULT CAudioEndpointVolumeCallback::OnNotify(win::AUDIO_VOLUME_NOTIFICATION_DATA* data) {
    if (!data) return E_INVALIDARG;
    if (callback_ && !win::IsEqualGUID(data->guidEventContext, context_)) callback_(data, user_);
    return S_OK;
}

void CAudioEndpointVolumeCallback::set(const win::GUID& context, Callback callback, void* user) {
    context_ = context;
    callback_ = callback;
    user_ = user;
}

CPGVolumeController::~CPGVolumeController() {
    // volume_ is set only after a successful registration, so only a registered callback is
    // unregistered here.
    if (volume_) volume_->UnregisterControlChangeNotify(&callback_);
}

HRESULT CPGVolumeController::init(int flow, CAudioEndpointVolumeCallback::Callback callback,
                                  void* user) {
    // A second call returns S_OK without registering again. On any failure the local endpoint
    // object is released and volume_ stays empty, leaving the destructor nothing to unregister.
    if (initialized_) return S_OK;
    flow_ = flow;
    win::GUID context{};
    HRESULT hr = win::CoCreateGuid(&context);
    if (FAILED(hr)) return hr;
    std::unique_ptr<win::AudioEndpointVolume> volume;
    hr = win::AudioEndpointVolume::activateDefault(flow == 1 ? win::eCapture : win::eRender,
                                                   win::eMultimedia, &volume);
    if (FAILED(hr)) return hr;
    // Set before registering: a notification may come at once.
    callback_.set(context, callback, user);
    hr = volume->RegisterControlChangeNotify(&callback_);
    if (FAILED(hr)) return hr;
    volume_ = std::move(volume);
    context_ = context;
    initialized_ = true;
    return S_OK;
}
