/*
 * Reports device changes to one callback from two sources. The constructor makes a hidden message
 * window on the calling thread; registerDetect stores the callback, creates the audio endpoint
 * enumerator once and subscribes this object to it, then registers the window for each class in
 * kDetectClasses. Window broadcasts pass through onWindowMessage to onDeviceDetect, which reports
 * with an empty id; endpoint state changes are copied and posted to the SDK main thread, where
 * onStateOnMain reports the last piece of the endpoint id. Each report copies the callback under
 * m_lock and calls the copy without it.
 */
#include "media/device/device_detect.h"

#include <cstdio>

#include "media/core/media_log.h"
#include "media/session/zel_window.h"
#include "platform/win/msgloop.h"
#include "platform/win/strings.h"

#define DD_LOG(function) MLOG("[LSDEVICE]", "DeviceDetect", "DeviceDetect::" function)

namespace {

// The device-interface classes whose arrivals and removals are reported.
const win::GUID kDetectClasses[] = {win::GUID_DEVINTERFACE_USB_DEVICE};

struct StateText {
    std::uint32_t state;
    const char* text;
    bool added;
};
// Only ACTIVE counts as added; a state not listed here is logged but not reported.
constexpr StateText kStates[] = {
    {win::DEVICE_STATE_ACTIVE, "ACTIVE", true},
    {win::DEVICE_STATE_DISABLED, "DISABLED", false},
    {win::DEVICE_STATE_NOTPRESENT, "NOTPRESENT", false},
    {win::DEVICE_STATE_UNPLUGGED, "UNPLUGGED", false},
};

}  // namespace

DeviceDetect* DeviceDetect::instance() {
    // Built once by the first caller and never deleted, so the pointer captured by the window
    // procedure and by posted tasks stays valid.
    static DeviceDetect* d = new DeviceDetect;
    return d;
}

DeviceDetect::DeviceDetect() {
    createDetectWindow("zelwindowdetect");
}

// IUnknown is answered with the notification interface too, adding a reference; any other
// interface gets a null pointer.
HRESULT DeviceDetect::QueryInterface(const win::GUID& iid, void** object) {
    if (!object) return E_POINTER;
    if (win::IsEqualGUID(iid, win::IID_IUnknown) ||
        win::IsEqualGUID(iid, win::IID_IMMNotificationClient)) {
        *object = static_cast<win::IMMNotificationClient*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

std::uint32_t DeviceDetect::AddRef() {
    return ++m_ref;
}

std::uint32_t DeviceDetect::Release() {
    return --m_ref;
}

bool DeviceDetect::hasEnumerator() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_enumerator != nullptr;
}

DetectCallback DeviceDetect::callback() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_detectCallback;
}

// The class name is ignored, and a second call keeps the existing window.
bool DeviceDetect::createDetectWindow(const std::string&) {
    if (m_window) return true;
    win::MessageLoop::ensureCurrent();
    m_window = win::createMessageWindow(
        [this](win::HWND hwnd, std::uint32_t message, win::WPARAM wp, win::LPARAM lp) {
            return onWindowMessage(hwnd, message, wp, lp);
        });
    return m_window != nullptr;
}

win::LRESULT DeviceDetect::onWindowMessage(win::HWND, std::uint32_t message, win::WPARAM wParam,
                                           win::LPARAM lParam) {
    // Every message, WM_DEVICECHANGE included, returns 0.
    if (message == win::WM_DEVICECHANGE) onDeviceDetect(wParam, lParam);
    return 0;
}

void DeviceDetect::onDeviceDetect(win::WPARAM wParam, win::LPARAM lParam) {
    const DetectCallback cb = callback();
    // Nothing is reported without a callback or without a broadcast header.
    if (!cb || lParam == 0) return;
    const auto* header = reinterpret_cast<const win::DEV_BROADCAST_HDR*>(lParam);
    const bool isInterface = header->dbch_devicetype == win::DBT_DEVTYP_DEVICEINTERFACE;
    const auto code = static_cast<std::uint32_t>(wParam);
    // Node changes and completed removals both report added false and arrivals report true, each
    // only for device-interface broadcasts, always with an empty id and the event as code; other
    // events are only logged.
    if (wParam == win::DBT_DEVNODES_CHANGED || wParam == win::DBT_DEVICEREMOVECOMPLETE) {
        if (isInterface) cb(std::string(), false, "device is gone", code);
    } else if (wParam == win::DBT_DEVICEARRIVAL) {
        if (isInterface) cb(std::string(), true, "system detected a new device", code);
    } else {
        DD_LOG("onDeviceDetect") << "onDeviceDetect  wParam "
                                 << static_cast<unsigned long long>(wParam);
    }
}

bool DeviceDetect::registerDetect(DetectCallback callback) {
    {
        std::unique_lock<std::mutex> g(m_lock);
        // The enumerator is created and subscribed only on the first call; later calls replace the
        // callback and add window registrations.
        if (!m_enumerator) {
            std::unique_ptr<win::MMDeviceEnumerator> e;
            const HRESULT hr = win::MMDeviceEnumerator::create(&e);
            if (FAILED(hr)) {
                // m_lock is released around the log and the subscription, so no outside code runs
                // under it.
                g.unlock();
                DD_LOG("registerDetect") << "create detect error:" << static_cast<unsigned>(hr);
                g.lock();
            } else {
                m_enumerator = std::move(e);
                win::MMDeviceEnumerator* en = m_enumerator.get();
                g.unlock();
                const HRESULT rr = en->RegisterEndpointNotificationCallback(this);
                // A failed subscription is logged and the enumerator is still kept.
                if (FAILED(rr))
                    DD_LOG("registerDetect")
                        << "register detect error:" << static_cast<unsigned>(rr);
                g.lock();
            }
        }
        // Stored even when the enumerator could not be created, in which case only window
        // broadcasts are reported.
        m_detectCallback = std::move(callback);
    }
    // Only a missing window fails the call; a class that cannot be registered is logged and
    // skipped.
    if (!m_window && !createDetectWindow("zelwindowdetect")) return false;
    // Each call registers every class again and keeps the new handles; unregisterDetect releases
    // all of them.
    for (const win::GUID& cls : kDetectClasses) {
        win::DEV_BROADCAST_DEVICEINTERFACE_A filter{};
        filter.dbcc_size = sizeof filter;
        filter.dbcc_devicetype = win::DBT_DEVTYP_DEVICEINTERFACE;
        filter.dbcc_classguid = cls;
        win::HDEVNOTIFY h =
            win::registerDeviceNotification(m_window, &filter, win::DEVICE_NOTIFY_WINDOW_HANDLE);
        if (!h)
            DD_LOG("registerDetect") << "Can't register device notification:" << 0;
        else
            m_notifyHandles.push_back(h);
    }
    return true;
}

void DeviceDetect::unregisterDetect() {
    std::unique_ptr<win::MMDeviceEnumerator> e;
    {
        // With the callback cleared and the enumerator taken under the lock, reports still queued
        // drop out and _deviceId returns an empty string.
        std::lock_guard<std::mutex> g(m_lock);
        m_detectCallback = nullptr;
        e = std::move(m_enumerator);
    }
    for (win::HDEVNOTIFY h : m_notifyHandles) win::unregisterDeviceNotification(h);
    m_notifyHandles.clear();
    // Unregistered before it goes, so no notification reaches us afterwards.
    if (e) e->UnregisterEndpointNotificationCallback(this);
}

HRESULT DeviceDetect::OnDeviceStateChanged(const char16_t* deviceId, std::uint32_t newState) {
    std::u16string id = deviceId ? std::u16string(deviceId) : std::u16string();
    // The id is copied because the task runs later on the main thread; a null id becomes empty.
    ZelWindowNotify::postToMainThread([this, id, newState] { onStateOnMain(id, newState); }, "");
    return S_OK;
}

void DeviceDetect::onStateOnMain(const std::u16string& id, std::uint32_t state) {
    const DetectCallback cb = callback();
    // Checked again here, since unregisterDetect may have run after the report was posted.
    if (!cb) return;
    const std::string text = _deviceId(id);
    DD_LOG("OnDeviceStateChanged") << "OnDeviceStateChanged"
                                   << "deviceId:" << win::utf16ToUtf8(id) << " newState " << state;
    const StateText* found = nullptr;
    // The states are distinct, so at most one entry matches.
    for (const StateText& s : kStates)
        if (s.state == state) found = &s;
    if (found) cb(text, found->added, found->text, state);
    char line[96];
    std::snprintf(line, sizeof line, "  -->New device state is DEVICE_STATE_%s (0x%8.8x)",
                  found ? found->text : "?????", state);
    DD_LOG("OnDeviceStateChanged") << line;
}

std::string DeviceDetect::_deviceId(const std::u16string& endpointId) {
    std::u16string name;
    {
        std::lock_guard<std::mutex> g(m_lock);
        // Without an enumerator, as after unregisterDetect, the id is empty.
        if (!m_enumerator) return std::string();
        // The friendly name only feeds the log; a failed lookup logs no name.
        if (m_enumerator->GetFriendlyName(endpointId.c_str(), &name) != S_OK) name.clear();
    }
    MLOG("[LSDEVICE]", "DeviceDetect", "DeviceDetect::_deviceId")
        << "Endpoint ID:" << win::utf16ToUtf8(endpointId);
    if (!name.empty())
        MLOG("[LSDEVICE]", "DeviceDetect", "DeviceDetect::_deviceId")
            << "Device name:" << win::utf16ToUtf8(name);
    // The last non-empty piece between dots.
    std::size_t end = endpointId.size();
    while (end > 0 && endpointId[end - 1] == u'.') --end;
    const std::size_t dot = endpointId.rfind(u'.', end == 0 ? 0 : end - 1);
    const std::size_t begin = dot == std::u16string::npos || end == 0 ? 0 : dot + 1;
    return win::utf16ToUtf8(endpointId.substr(begin, end - begin));
}
