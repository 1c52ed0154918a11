/*
 * Resolves names on detached worker threads and delivers each answer through a hidden message
 * window on the starting thread. start sets up the window, its time-out timer, the callback and a
 * fresh shared Result; the worker fills Result under its mutex and posts kDoneMessage. Whichever
 * of that message or WM_TIMER comes first reaches finish, which tears the lookup down through
 * cancel before calling back.
 */
#include "platform/win/host_lookup.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <mutex>
#include <thread>

namespace win {

namespace {
constexpr std::uint32_t kDoneMessage = WM_APP + 0x105;
constexpr std::uintptr_t kTimeoutTimer = 1;
}  // namespace

// What the worker hands back; shared, so that it may outlive the lookup.
struct HostLookup::Result {
    std::mutex m;
    bool ok = false;
    std::vector<std::uint32_t> ips;
};

HostLookup::HostLookup(Resolver resolver) {
    setResolver(std::move(resolver));
}

HostLookup::~HostLookup() {
    cancel();
}

void HostLookup::setResolver(Resolver resolver) {
    // An empty resolver is replaced here, so the worker always has a callable one.
    resolver_ = resolver ? std::move(resolver) : Resolver(&HostLookup::systemResolve);
}

bool HostLookup::systemResolve(const std::string& name, std::vector<std::uint32_t>& ips) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* res = nullptr;
    if (name.empty() || getaddrinfo(name.c_str(), nullptr, &hints, &res) != 0) return false;
    for (addrinfo* a = res; a; a = a->ai_next) {
        const std::uint32_t ip = reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr.s_addr;
        // The same address can come back in several entries; only its first is kept, which keeps
        // the resolver's order.
        if (std::find(ips.begin(), ips.end(), ip) == ips.end()) ips.push_back(ip);
    }
    freeaddrinfo(res);
    return !ips.empty();
}

bool HostLookup::start(const std::string& name, std::uint32_t timeoutMs, Done done) {
    if (hwnd_ || !MessageLoop::current()) return false;
    hwnd_ = createMessageWindow(
        [this](HWND, std::uint32_t message, WPARAM, LPARAM) { return onMessage(message); });
    if (!hwnd_) return false;
    setTimer(hwnd_, kTimeoutTimer, timeoutMs);
    done_ = std::move(done);
    result_ = std::make_shared<Result>();
    // The worker captures copies of the shared Result, the resolver, the name and the window
    // handle, never this, so destroying the object mid-lookup leaves it nothing dangling.
    std::thread([result = result_, resolver = resolver_, name, hwnd = hwnd_] {
        std::vector<std::uint32_t> ips;
        const bool ok = resolver(name, ips);
        {
            std::lock_guard<std::mutex> lock(result->m);
            result->ok = ok;
            result->ips = std::move(ips);
        }
        postMessage(hwnd, kDoneMessage, 0, 0);  // fails harmlessly once cancelled
    }).detach();
    return true;
}

void HostLookup::cancel() {
    if (hwnd_) destroyMessageWindow(hwnd_);
    hwnd_ = nullptr;
    result_.reset();
    done_ = nullptr;
}

LRESULT HostLookup::onMessage(std::uint32_t message) {
    if (message == kDoneMessage && result_) {
        std::vector<std::uint32_t> ips;
        bool ok;
        {
            std::lock_guard<std::mutex> lock(result_->m);
            ok = result_->ok;
            ips = std::move(result_->ips);
        }
        finish(ok, std::move(ips));
    } else if (message == WM_TIMER) {
        finish(false, {});
    }
    return 0;
}

void HostLookup::finish(bool ok, std::vector<std::uint32_t> ips) {
    // Cleared first: the callback may start the next lookup.
    Done done = std::move(done_);
    cancel();
    // A resolver that says true yet gives no address is reported as a failure.
    if (done) done(ok && !ips.empty(), ips);
}

}  // namespace win
