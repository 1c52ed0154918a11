#pragma once
// Name resolution that never blocks the calling thread, in place of a
// blocking gethostbyname on a thread that must keep pumping its loop.
//
//   win::HostLookup lookup;
//   lookup.start("aplbs.example", 5000, [](bool ok, const std::vector<std::uint32_t>& ips) {...});
//
// The name is looked up (IPv4 only) on a worker thread of its own; the result
// comes back on the calling thread's message loop, while it pumps. When the
// time-out passes first (on the clock of platform/win/clock.h, so a test on a
// ManualClock moves it), the lookup ends as a failure and its late answer is
// dropped. One lookup at a time per object; cancel() or the destructor drops
// the one under way without calling back. The worker keeps nothing of the
// object, so a lookup that hangs in the resolver outlives it harmlessly.
//
// Addresses are u32 in network byte order, in the order the resolver gives
// them, each once.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/win/msgloop.h"
#include "platform/win/platwin_api.h"

namespace win {

class PLATWIN_API HostLookup {
public:
    // Any thread; fills ips and answers whether the name resolved.
    using Resolver = std::function<bool(const std::string& name, std::vector<std::uint32_t>& ips)>;
    using Done = std::function<void(bool ok, const std::vector<std::uint32_t>& ips)>;

    // An empty resolver means the system's (systemResolve).
    explicit HostLookup(Resolver resolver = {});
    ~HostLookup();
    HostLookup(const HostLookup&) = delete;
    HostLookup& operator=(const HostLookup&) = delete;

    // False when the calling thread has no message loop or a lookup is under
    // way. `done` runs exactly once, on this thread, unless cancelled.
    bool start(const std::string& name, std::uint32_t timeoutMs, Done done);
    void cancel();
    bool pending() const { return hwnd_ != nullptr; }
    // For the lookups started from now on; empty: the system's.
    void setResolver(Resolver resolver);

    // getaddrinfo for IPv4 addresses; false when none.
    static bool systemResolve(const std::string& name, std::vector<std::uint32_t>& ips);

    struct Result;

private:
    LRESULT onMessage(std::uint32_t message);
    void finish(bool ok, std::vector<std::uint32_t> ips);

    Resolver resolver_;
    HWND hwnd_ = nullptr;
    std::shared_ptr<Result> result_;
    Done done_;
};

}  // namespace win
