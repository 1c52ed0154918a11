#pragma once
// Audio endpoints and USB devices that come, go or change state, reported to
// one callback. Two sources: the endpoint notifications of the audio device
// enumerator (this object is their client) and the device-change broadcasts
// that reach a hidden window of its own. One per process, never destroyed;
// created, registered and unregistered on the SDK main thread, whose loop
// delivers both kinds of report.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "media/mediora_api.h"
#include "platform/audio/mmdevice.h"
#include "platform/win/device_notify.h"

// (device id, added, description, code: the endpoint state or the
// WM_DEVICECHANGE event)
using DetectCallback = std::function<void(const std::string& deviceId, bool added,
                                          const std::string& description, std::uint32_t code)>;

class MEDIORA_API DeviceDetect final : public win::IMMNotificationClient {
public:
    // Created on first use, on the calling thread (which must pump its loop
    // for the window's reports).
    static DeviceDetect* instance();

    HRESULT QueryInterface(const win::GUID& iid, void** object) override;
    std::uint32_t AddRef() override;
    // The process keeps the instance: the count never frees it.
    std::uint32_t Release() override;
    // Copies the id and posts the report to the SDK main thread.
    HRESULT OnDeviceStateChanged(const char16_t* deviceId, std::uint32_t newState) override;
    HRESULT OnDeviceAdded(const char16_t*) override { return S_OK; }
    HRESULT OnDeviceRemoved(const char16_t*) override { return S_OK; }
    HRESULT OnDefaultDeviceChanged(win::EDataFlow, win::ERole, const char16_t*) override {
        return S_OK;
    }
    HRESULT OnPropertyValueChanged(const char16_t*, const win::PROPERTYKEY) override {
        return S_OK;
    }
    win::LRESULT onWindowMessage(win::HWND hwnd, std::uint32_t message, win::WPARAM wParam,
                                 win::LPARAM lParam);

    // False only when the window cannot be created.
    bool registerDetect(DetectCallback callback);
    void unregisterDetect();
    void onDeviceDetect(win::WPARAM wParam, win::LPARAM lParam);
    // The last "."-separated piece of the endpoint id (the braced GUID).
    std::string _deviceId(const std::u16string& endpointId);
    bool createDetectWindow(const std::string& className);

    // Tests.
    win::HWND window() const { return m_window; }
    bool hasEnumerator() const;

private:
    DeviceDetect();
    ~DeviceDetect() = default;
    void onStateOnMain(const std::u16string& id, std::uint32_t state);
    DetectCallback callback() const;

    std::atomic<std::uint32_t> m_ref{1};
    mutable std::mutex m_lock;  // the callback and the enumerator
    DetectCallback m_detectCallback;
    std::unique_ptr<win::MMDeviceEnumerator> m_enumerator;
    std::vector<win::HDEVNOTIFY> m_notifyHandles;
    win::HWND m_window = nullptr;
};
