#pragma once
// The service stack over loopback, for end-to-end tests with the real links
// and network module: a fake load balancer and access point, linkora's
// process-wide discovery pointed at them and, in LoggedInStack, a core on
// virtual time whose transport logs in through them for real (discovery, the
// access-point link over TLS, the login, the transport ready).
//
//   orvtest::LoggedInStack s;               // first: it owns the virtual time
//   ASSERT_TRUE(s.login(123));              // the watcher heard onReady
//   ASSERT_EQ(s.transport()->openService(30), 0);
//   s.service.ap.push(orvtest::FakeAccessPoint::serviceDownFrame(30, "hi"));
//   ASSERT_TRUE(s.vt.runUntil([&] { return !s.watcher.data.empty(); }));
//
// Tests that reach linkora through getTranspt (the login library) use
// LoopbackService alone: after their VirtualTime, before the first login.
//
// Threads: the test's thread is the core thread; the fakes answer on their
// own threads. One stack at a time per process (discovery, the user record
// and the network module are process-wide).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "service/transport/itranspt.h"
#include "testing/fake_service.h"
#include "testing/virtual_time.h"

class SvcCore;
class SvcTransport;

namespace orvtest {

// The fakes, and discovery asking only them: the balancer first, the access
// point as the hard access point. The balancer hands out the access point
// with group id kApGroup.
class LoopbackService {
public:
    static constexpr std::uint32_t kApGroup = 9;

    LoopbackService();
    ~LoopbackService();  // discovery's deployment values back to none
    LoopbackService(const LoopbackService&) = delete;
    LoopbackService& operator=(const LoopbackService&) = delete;

    FakeLoadBalancer balancer;
    FakeAccessPoint ap;
};

// Records what the transport tells it (core thread only).
class RecordingWatcher : public protocol::service::ITransptWatcher {
public:
    void onReady() override { ++readies; }
    void onStatus(std::uint16_t type, int status) override { statuses.emplace_back(type, status); }
    void onData(std::uint16_t svcType, const std::string& bytes) override {
        data.emplace_back(svcType, bytes);
    }
    void onLogout() override { ++logouts; }

    int readies = 0;
    int logouts = 0;
    std::vector<std::pair<std::uint16_t, int>> statuses;
    std::vector<std::pair<std::uint16_t, std::string>> data;
};

class LoggedInStack {
public:
    // The user record of the login (the host would fill it).
    struct User {
        std::uint32_t uid = 123;
        std::uint32_t ispType = 1;
        std::string account = "student";
        std::string password = "secret";
        std::string cookie = "cookie";
        std::string clientVersion = "1.0.0";
    };

    LoggedInStack();
    ~LoggedInStack();  // the core, then the network module, before the clock
    LoggedInStack(const LoggedInStack&) = delete;
    LoggedInStack& operator=(const LoggedInStack&) = delete;

    // Fills the user record and starts the transport's login.
    void startLogin(const User& user);
    // The same, then waits (real time, bounded) until the transport is ready.
    bool login(const User& user);
    bool login() { return login(User{}); }
    // Waits until the simple UDP channel is logged in at the access point.
    bool waitUdpReady();
    bool runUntil(const std::function<bool()>& done) { return vt.runUntil(done); }

    SvcTransport* transport() const;

    VirtualTime vt;  // first: everything below sets timers on it
    LoopbackService service;
    std::unique_ptr<SvcCore> core;
    RecordingWatcher watcher;
};

}  // namespace orvtest
