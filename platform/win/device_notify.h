#pragma once
// WM_DEVICECHANGE for windows registered with RegisterDeviceNotification:
// the arrival and removal of USB devices, from the kernel's device events
// (uevent.h).
//
// Windows sends the broadcast; here it is posted to the registered window
// (msgloop.h) and reaches its procedure while the window's thread pumps. The
// record lParam points to stays valid for the rest of the process (one is
// kept per distinct device), so the procedure may read it whenever it
// handles the message and must not free it.
#include <cstdint>
#include <string>

#include "platform/win/guid.h"
#include "platform/win/msgloop.h"
#include "platform/win/platwin_api.h"
#include "platform/win/uevent.h"

namespace win {

inline constexpr std::uint32_t WM_DEVICECHANGE = 0x0219;
inline constexpr WPARAM DBT_DEVNODES_CHANGED = 0x0007;
inline constexpr WPARAM DBT_DEVICEARRIVAL = 0x8000;
inline constexpr WPARAM DBT_DEVICEREMOVECOMPLETE = 0x8004;
inline constexpr std::uint32_t DBT_DEVTYP_DEVICEINTERFACE = 5;
inline constexpr std::uint32_t DEVICE_NOTIFY_WINDOW_HANDLE = 0;

struct DEV_BROADCAST_HDR {
    std::uint32_t dbch_size;
    std::uint32_t dbch_devicetype;
    std::uint32_t dbch_reserved;
};

// The device path follows the fixed part; dbcc_size counts it with its NUL.
struct DEV_BROADCAST_DEVICEINTERFACE_A {
    std::uint32_t dbcc_size;
    std::uint32_t dbcc_devicetype;
    std::uint32_t dbcc_reserved;
    GUID dbcc_classguid;
    char dbcc_name[1];
};
static_assert(sizeof(DEV_BROADCAST_DEVICEINTERFACE_A) == 32);

inline constexpr GUID GUID_DEVINTERFACE_USB_DEVICE = {
    0xA5DCBF10, 0x6530, 0x11D2, {0x90, 0x1F, 0x00, 0xC0, 0x4F, 0xB9, 0x51, 0xED}};

struct DevNotifyHandle;
using HDEVNOTIFY = DevNotifyHandle*;

// Registers the window for the arrivals and removals of one device-interface
// class; `filter` is a DEV_BROADCAST_DEVICEINTERFACE_A (device type 5) naming
// it. Null for a window that is gone, another kind of filter or flags other
// than DEVICE_NOTIFY_WINDOW_HANDLE. Any thread. Handles are never reused.
PLATWIN_API HDEVNOTIFY registerDeviceNotification(HWND recipient, const void* filter,
                                                  std::uint32_t flags);
// False for a handle that is not registered.
PLATWIN_API bool unregisterDeviceNotification(HDEVNOTIFY handle);

// Tests: posts WM_DEVICECHANGE (event, a kept copy of the record, or null)
// to every registered window, whatever its class, as the system broadcasts
// device changes to every window.
PLATWIN_API void injectDeviceChange(WPARAM event, const DEV_BROADCAST_HDR* record);

// What a kernel event of a USB device (not of its interfaces) gives:
// DBT_DEVICEARRIVAL or DBT_DEVICEREMOVECOMPLETE and the device path in the
// Windows form ("\\?\USB#VID_046D&PID_0825#1-2#{a5dcbf10-...}"). False for
// every other event.
PLATWIN_API bool usbDeviceChangeOf(const Uevent& event, WPARAM* change, std::string* devicePath);

}  // namespace win
