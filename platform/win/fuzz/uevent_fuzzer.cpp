// Kernel device events as they arrive on the netlink socket. A parsed event
// always has its action, device path and subsystem, and the USB mapping never
// fails on it. Inputs over 16 KiB (more than one datagram holds) are skipped.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/win/device_notify.h"
#include "platform/win/uevent.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 16384) return 0;
    win::Uevent ev;
    if (!win::parseUevent(reinterpret_cast<const char*>(data), size, &ev)) return 0;
    if (ev.action.empty() || ev.devpath.empty() || ev.subsystem.empty()) __builtin_trap();
    win::WPARAM change = 0;
    std::string path;
    win::usbDeviceChangeOf(ev, &change, &path);
    return 0;
}
