/*
 * Parses kernel uevent datagrams and fans them out to subscribers through one process-wide Hub. A
 * watcher thread waits on a netlink socket and an eventfd, parses each datagram and calls deliver.
 * The first subscriber starts that thread and the last one to leave stops it. deliver runs
 * handlers one at a time under the Hub's recursive mutex. Hub::life orders starts and stops, and
 * onWatcher keeps the watcher from starting or joining itself.
 */
#include "platform/win/uevent.h"

#include <linux/netlink.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/win/msgloop.h"
#include "platform/win/netlink.h"
#include "platform/win/thread_name.h"

namespace win {

std::string Uevent::var(const std::string& key) const {
    auto it = vars.find(key);
    return it == vars.end() ? std::string() : it->second;
}

bool parseUevent(const char* data, std::size_t size, Uevent* out) {
    if (!data || !out) return false;
    Uevent ev;
    std::size_t pos = 0;
    bool first = true;
    std::string headerAction, headerPath;
    while (pos < size) {
        const char* s = data + pos;
        // The last text may lack its NUL; it then runs to the end of the data, pos passes size and
        // the loop ends.
        const void* nul = std::memchr(s, 0, size - pos);
        const std::size_t len = nul ? static_cast<const char*>(nul) - s : size - pos;
        pos += len + 1;
        std::string_view text(s, len);
        if (first) {
            first = false;
            const std::size_t at = text.find('@');
            // A libudev datagram has no '@' in its first text, and an '@' at position 0 leaves no
            // action, so both are refused.
            if (at == std::string_view::npos || at == 0) return false;
            headerAction = text.substr(0, at);
            headerPath = text.substr(at + 1);
            continue;
        }
        if (text.empty()) continue;
        const std::size_t eq = text.find('=');
        if (eq == std::string_view::npos || eq == 0) continue;
        // A repeated key keeps its last value; a text without '=' or with an empty key is skipped.
        ev.vars[std::string(text.substr(0, eq))] = std::string(text.substr(eq + 1));
    }
    if (first) return false;
    ev.action = ev.var("ACTION");
    ev.devpath = ev.var("DEVPATH");
    ev.subsystem = ev.var("SUBSYSTEM");
    ev.devtype = ev.var("DEVTYPE");
    ev.devname = ev.var("DEVNAME");
    // Variables win over the header. For example, "add@/devices/x" without ACTION or DEVPATH still
    // gives action add and devpath /devices/x, but a missing SUBSYSTEM makes the result false.
    if (ev.action.empty()) ev.action = headerAction;
    if (ev.devpath.empty()) ev.devpath = headerPath;
    if (ev.action.empty() || ev.devpath.empty() || ev.subsystem.empty()) return false;
    *out = std::move(ev);
    return true;
}

namespace {

// Kernel uevents go to multicast group 1 (udev re-broadcasts on group 2).
constexpr std::uint32_t kKernelGroup = 1;

struct Hub {
    // Held while handlers run, so that they never run concurrently and an
    // unsubscribe waits for a delivery under way; guards subs.
    std::recursive_mutex deliver;
    std::map<std::uint64_t, UeventHandler> subs;
    std::uint64_t nextId = 1;

    // Serialises starting and stopping the watcher.
    std::mutex life;
    std::thread watcher;
    std::atomic<std::thread::id> watcherId{};
    int stopFd = -1;
    std::atomic<bool> kernel{true};
};

// Never destroyed: a watcher may still run while the process exits.
Hub& hub() {
    static Hub* h = new Hub;
    return *h;
}

void deliver(const Uevent& ev) {
    Hub& h = hub();
    std::lock_guard<std::recursive_mutex> g(h.deliver);
    // The handlers are copied first, so a handler may erase from subs during the loop. The count
    // check then skips any handler removed by an earlier one, and a handler added meanwhile waits
    // for the next event.
    std::vector<std::pair<std::uint64_t, UeventHandler>> now(h.subs.begin(), h.subs.end());
    for (auto& [id, handler] : now)
        if (h.subs.count(id)) handler(ev);
}

void watch(std::unique_ptr<KernelNetlinkSocket> socket, int stopFd) {
    setThreadName(currentThreadId(), "uevent");
    for (;;) {
        // Any result other than readable ends the thread; stopWatcher's join relies on that.
        if (socket->wait(stopFd) != KernelNetlinkSocket::Wait::readable) return;
        const auto drained = socket->drain([](const char* data, std::size_t size) {
            Uevent ev;
            if (parseUevent(data, size, &ev)) deliver(ev);
        });
        if (drained.failed) return;
    }
}

// Under h.life.
void startWatcher(Hub& h) {
    if (h.watcher.joinable() || !h.kernel.load()) return;
    auto socket = KernelNetlinkSocket::open(NETLINK_KOBJECT_UEVENT, kKernelGroup);
    if (!socket) return;
    const int stopFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // On failure the socket is closed as it leaves scope and no watcher runs; injected events
    // still reach subscribers.
    if (stopFd < 0) return;
    h.stopFd = stopFd;
    h.watcher = std::thread(watch, std::move(socket), stopFd);
    h.watcherId.store(h.watcher.get_id());
}

// Under h.life.
void stopWatcher(Hub& h) {
    if (!h.watcher.joinable()) return;
    const std::uint64_t one = 1;
    (void)!::write(h.stopFd, &one, sizeof one);
    // The eventfd is closed only after the join, so the watcher never waits on a closed
    // descriptor.
    h.watcher.join();
    h.watcherId.store(std::thread::id());
    ::close(h.stopFd);
    h.stopFd = -1;
}

bool onWatcher(const Hub& h) {
    return h.watcherId.load() == std::this_thread::get_id();
}

}  // namespace

std::uint64_t subscribeUevents(UeventHandler handler) {
    Hub& h = hub();
    std::uint64_t id;
    {
        std::lock_guard<std::recursive_mutex> g(h.deliver);
        id = h.nextId++;
        h.subs.emplace(id, std::move(handler));
    }
    // On the watcher thread a watcher is already running, so there is nothing to start.
    if (!onWatcher(h)) {
        std::lock_guard<std::mutex> g(h.life);
        startWatcher(h);
    }
    return id;
}

void unsubscribeUevents(std::uint64_t id) {
    Hub& h = hub();
    {
        std::lock_guard<std::recursive_mutex> g(h.deliver);
        h.subs.erase(id);
    }
    if (onWatcher(h)) return;  // it cannot stop itself; the next one out stops it
    std::lock_guard<std::mutex> g(h.life);
    // Emptiness is read again under life, because a subscribe made between the erase and this
    // point must keep the watcher running.
    bool empty;
    {
        std::lock_guard<std::recursive_mutex> d(h.deliver);
        empty = h.subs.empty();
    }
    if (empty) stopWatcher(h);
}

void injectUevent(const Uevent& event) {
    deliver(event);
}

void setKernelUeventsEnabled(bool on) {
    hub().kernel.store(on);
}

}  // namespace win
