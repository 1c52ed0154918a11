#pragma once
// The account service of the login core on loopback, for a client whose
// login core runs in another process ([morvane] AccountService, see
// platform/morvane/remote_account.h): it answers each request for one
// account as the simulated account service does (morvane::
// accountServiceAnswer).
//
//   orvtest::FakeAccountService accounts(account);
//   settings << "[morvane]\nAccountService=" << accounts.hostPort() << "\n";
//   ... the client logs in ...
//   ASSERT_TRUE(accounts.waitRequests(1));
//
// One thread accepts and answers, one connection at a time. Only the
// requests' commands are kept: the requests carry passwords.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/morvane/morvane_script.h"

namespace orvtest {

class FakeAccountService {
public:
    // One request as answered: its "op_cmd" ("" when it had none) and
    // whether a login was accepted.
    struct Request {
        std::string command;
        bool accepted = false;
    };

    explicit FakeAccountService(morvane::SimulatedAccount account);
    ~FakeAccountService();
    FakeAccountService(const FakeAccountService&) = delete;
    FakeAccountService& operator=(const FakeAccountService&) = delete;

    // 0 when no port could be bound.
    std::uint16_t port() const { return port_; }
    std::string hostPort() const { return "127.0.0.1:" + std::to_string(port_); }

    std::vector<Request> requests() const;
    bool waitRequests(std::size_t n,
                      std::chrono::milliseconds limit = std::chrono::seconds(20)) const;

private:
    void serve();
    void answer(int fd);

    const morvane::SimulatedAccount account_;
    int listenFd_ = -1;
    std::uint16_t port_ = 0;
    int stopFd_[2] = {-1, -1};
    std::thread thread_;
    mutable std::mutex m_;
    mutable std::condition_variable cv_;
    std::vector<Request> requests_;
};

}  // namespace orvtest
