/*
 * Emulates WM_DEVICECHANGE delivery on top of kernel uevents. registerDeviceNotification records a
 * window and its interface class in one process-wide registry and, when no subscription exists,
 * subscribes onUevent to the uevent stream. onUevent turns each USB-device add or remove into a
 * Windows device path through usbDeviceChangeOf, builds a DEV_BROADCAST_DEVICEINTERFACE_A for each
 * registration of the USB device class, and posts it after the lock is released. Records are
 * interned by their bytes and never freed, so a posted lParam stays readable. Dropping the last
 * handle drops the subscription, and the life mutex keeps subscribing and unsubscribing from
 * interleaving.
 */
#include "platform/win/device_notify.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace win {

namespace {

// One registered window and the class GUID copied from its filter; only registrations whose class
// equals GUID_DEVINTERFACE_USB_DEVICE get uevent-driven posts.
struct Registration {
    HWND window;
    GUID classGuid;
};

// Lock order is life, then m; onUevent takes only m, and register and unregister both release m
// before they call into the uevent subscription.
struct Registry {
    std::mutex life;  // serialises (un)registering with the uevent subscription
    std::mutex m;
    // Keyed by the id that is handed back, cast, as the HDEVNOTIFY.
    std::map<std::uintptr_t, Registration> regs;
    // Starts at 1 and only grows, so no handle is null and a freed id is never issued again.
    std::uintptr_t nextId = 1;
    std::uint64_t ueventSub = 0;  // while anyone is registered
    // Broadcast records by their bytes; the values never move or go away.
    std::map<std::string, std::unique_ptr<std::uint32_t[]>> records;
};

// Never destroyed: windows may read the records until the process ends.
Registry& registry() {
    // Function-local static initialisation is thread-safe, so concurrent first calls share one
    // Registry.
    static Registry* r = new Registry;
    return *r;
}

// Under r.m. A lasting, aligned copy of the record.
const DEV_BROADCAST_HDR* keep(Registry& r, const void* record, std::size_t size) {
    // The raw bytes are the key, so identical records share one copy; an arrival and a later
    // removal of the same device get the same pointer, because the event code is not part of the
    // record.
    std::string key(static_cast<const char*>(record), size);
    auto it = r.records.find(key);
    if (it == r.records.end()) {
        // Rounded up to whole uint32_t words so the copy is 4-byte aligned for the header fields;
        // a 49-byte record takes 13 words (52 bytes).
        auto copy = std::make_unique<std::uint32_t[]>((size + 3) / 4);
        std::memcpy(copy.get(), record, size);
        it = r.records.emplace(std::move(key), std::move(copy)).first;
    }
    // The pointer is into the heap array, which stays put when map nodes are added.
    return reinterpret_cast<const DEV_BROADCAST_HDR*>(it->second.get());
}

// The lasting record of one device interface.
const DEV_BROADCAST_HDR* interfaceRecord(Registry& r, const GUID& classGuid,
                                         const std::string& path) {
    // dbcc_size is the fixed part before dbcc_name (offset 28) plus the path and its NUL; a
    // 20-character path gives 49.
    const std::size_t size = offsetof(DEV_BROADCAST_DEVICEINTERFACE_A, dbcc_name) + path.size() + 1;
    // At least the struct's size, so an empty path still fits the one-char array;
    // value-initialised, so dbcc_reserved is zero and equal records give equal keys.
    std::vector<std::uint32_t> buf((std::max(size, sizeof(DEV_BROADCAST_DEVICEINTERFACE_A)) + 3) /
                                   4);
    auto* rec = reinterpret_cast<DEV_BROADCAST_DEVICEINTERFACE_A*>(buf.data());
    rec->dbcc_size = static_cast<std::uint32_t>(size);
    rec->dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    rec->dbcc_classguid = classGuid;
    std::memcpy(rec->dbcc_name, path.c_str(), path.size() + 1);
    return keep(r, rec, size);
}

void onUevent(const Uevent& ev) {
    WPARAM change = 0;
    std::string path;
    // Any event other than a USB device's add or remove is dropped before a lock is taken.
    if (!usbDeviceChangeOf(ev, &change, &path)) return;
    Registry& r = registry();
    std::vector<std::pair<HWND, const DEV_BROADCAST_HDR*>> posts;
    {
        std::lock_guard<std::mutex> g(r.m);
        // Records are built under m because keep changes the records map; several USB
        // registrations receive the same interned record.
        for (const auto& [id, reg] : r.regs)
            if (IsEqualGUID(reg.classGuid, GUID_DEVINTERFACE_USB_DEVICE))
                posts.emplace_back(reg.window, interfaceRecord(r, reg.classGuid, path));
    }
    // Posting happens after m is released, so a window unregistered meanwhile may still receive
    // this one message.
    for (const auto& [window, record] : posts)
        postMessage(window, WM_DEVICECHANGE, change, reinterpret_cast<LPARAM>(record));
}

}  // namespace

HDEVNOTIFY registerDeviceNotification(HWND recipient, const void* filter, std::uint32_t flags) {
    // A recipient that isWindow rejects, a null filter or other flags give null; the filter's size
    // must then cover at least the fixed part before dbcc_name.
    if (!isWindow(recipient) || !filter || flags != DEVICE_NOTIFY_WINDOW_HANDLE) return nullptr;
    const auto* f = static_cast<const DEV_BROADCAST_DEVICEINTERFACE_A*>(filter);
    if (f->dbcc_devicetype != DBT_DEVTYP_DEVICEINTERFACE ||
        f->dbcc_size < offsetof(DEV_BROADCAST_DEVICEINTERFACE_A, dbcc_name))
        return nullptr;
    Registry& r = registry();
    std::lock_guard<std::mutex> life(r.life);
    std::uintptr_t id;
    bool subscribe;
    {
        std::lock_guard<std::mutex> g(r.m);
        id = r.nextId++;
        // Stored before the subscription is made, so the first uevent already sees this window.
        r.regs.emplace(id, Registration{recipient, f->dbcc_classguid});
        // Only a registration that finds no subscription subscribes; holding life keeps a
        // concurrent unregister from dropping it in between.
        subscribe = r.ueventSub == 0;
    }
    if (subscribe) {
        // Called without m, as onUevent itself takes m.
        const std::uint64_t sub = subscribeUevents(onUevent);
        std::lock_guard<std::mutex> g(r.m);
        r.ueventSub = sub;
    }
    // The handle is an opaque integer, never dereferenced.
    return reinterpret_cast<HDEVNOTIFY>(id);
}

bool unregisterDeviceNotification(HDEVNOTIFY handle) {
    Registry& r = registry();
    std::lock_guard<std::mutex> life(r.life);
    std::uint64_t sub = 0;
    {
        std::lock_guard<std::mutex> g(r.m);
        // A handle never issued (null included) or already unregistered erases nothing and gives
        // false.
        if (r.regs.erase(reinterpret_cast<std::uintptr_t>(handle)) == 0) return false;
        // Only the last registration's removal swaps the subscription id out, leaving ueventSub 0
        // so the next registration subscribes again.
        if (r.regs.empty()) std::swap(sub, r.ueventSub);
    }
    // Waits for a delivery under way, which takes r.m only.
    if (sub) unsubscribeUevents(sub);
    return true;
}

void injectDeviceChange(WPARAM event, const DEV_BROADCAST_HDR* record) {
    Registry& r = registry();
    std::vector<HWND> windows;
    const DEV_BROADCAST_HDR* kept = nullptr;
    {
        std::lock_guard<std::mutex> g(r.m);
        // Kept with at least the header's size, so a dbch_size of 0 still copies 12 bytes;
        // otherwise dbch_size bytes are read from the caller's record.
        if (record)
            kept = keep(r, record,
                        std::max<std::size_t>(record->dbch_size, sizeof(DEV_BROADCAST_HDR)));
        // Every registration counts, whatever its class, so a window registered twice is posted to
        // twice.
        for (const auto& [id, reg] : r.regs) windows.push_back(reg.window);
    }
    for (HWND w : windows) postMessage(w, WM_DEVICECHANGE, event, reinterpret_cast<LPARAM>(kept));
}

bool usbDeviceChangeOf(const Uevent& ev, WPARAM* change, std::string* devicePath) {
    // Only whole USB devices; their interfaces, with another devtype, are ignored.
    if (ev.subsystem != "usb" || ev.devtype != "usb_device") return false;
    WPARAM c;
    if (ev.action == "add")
        c = DBT_DEVICEARRIVAL;
    else if (ev.action == "remove")
        c = DBT_DEVICEREMOVECOMPLETE;
    else
        return false;
    // PRODUCT is "vendor/product/bcdDevice" in hexadecimal.
    unsigned vid = 0, pid = 0;
    // A missing or malformed PRODUCT gives VID and PID 0 instead of failing; "46d/825/12" gives
    // VID_046D and PID_0825.
    if (std::sscanf(ev.var("PRODUCT").c_str(), "%x/%x", &vid, &pid) != 2) vid = pid = 0;
    // The instance is the last component of devpath, e.g. "1-2" from ".../usb1/1-2".
    const std::size_t slash = ev.devpath.rfind('/');
    const std::string instance =
        slash == std::string::npos ? ev.devpath : ev.devpath.substr(slash + 1);
    char head[40];
    // Masked to 16 bits so each field is at most four hex digits; the 26-character head fits in 40
    // bytes.
    std::snprintf(head, sizeof head, "\\\\?\\USB#VID_%04X&PID_%04X#", vid & 0xFFFF, pid & 0xFFFF);
    if (change) *change = c;
    // Either output may be null and is then skipped.
    if (devicePath) *devicePath = head + instance + "#{a5dcbf10-6530-11d2-901f-00c04fb951ed}";
    return true;
}

}  // namespace win
