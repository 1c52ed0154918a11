#pragma once
// The kernel's device events (uevents), in place of the Plug and Play
// notifications Windows sends: one watcher per process reads them from the
// kernel's netlink group while anyone listens, and hands each to every
// subscriber. Only the kernel's own messages count (udev's re-broadcasts and
// anything another process sends are ignored; see netlink.h).
//
// Handlers run on the watcher's thread, or on the thread that injects an
// event, one event at a time for all subscribers together. A handler may
// unsubscribe itself; it must not block on a thread that is subscribing or
// unsubscribing.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "platform/win/platwin_api.h"

namespace win {

struct PLATWIN_API Uevent {
    std::string action;     // add, remove, change, bind, unbind, move, online, offline
    std::string devpath;    // below /sys, "/devices/..."
    std::string subsystem;  // usb, sound, ...
    std::string devtype;    // usb_device, usb_interface, ... (may be empty)
    std::string devname;    // below /dev, "snd/pcmC1D0p" (may be empty)
    std::map<std::string, std::string> vars;  // every KEY=VALUE of the message

    // The value of one variable; empty when the message has none.
    std::string var(const std::string& key) const;
};

// Reads one kernel uevent datagram: "action@devpath" and then NUL-separated
// KEY=VALUE texts. False for anything else (libudev's messages among them)
// and for a message without an action, a device path or a subsystem.
PLATWIN_API bool parseUevent(const char* data, std::size_t size, Uevent* out);

using UeventHandler = std::function<void(const Uevent&)>;
// Delivers every device event from now until unsubscribeUevents. The first
// subscriber starts the watcher; the last one leaving stops it. A machine
// that gives no uevent socket simply sends nothing.
PLATWIN_API std::uint64_t subscribeUevents(UeventHandler handler);
// After it returns the handler is no longer running and never runs again
// (called from inside a handler, only the "never again" holds).
PLATWIN_API void unsubscribeUevents(std::uint64_t id);
// Hands the event to every subscriber on the calling thread, as if the
// kernel had sent it.
PLATWIN_API void injectUevent(const Uevent& event);
// Whether the watcher listens to the kernel (default on). Tests switch it off
// to hear only what they inject; it applies from the watcher's next start.
PLATWIN_API void setKernelUeventsEnabled(bool on);

}  // namespace win
