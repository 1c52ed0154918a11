#pragma once
// The host's login daemon as tests need it: a bus object named
// "com.zq.qvbus.core" that answers "login_get_client_ver" and
// "login_get_ticket", keeps every packet handed to "login_linkd_msg_send",
// and emits "login_linkd_msg_recv" with the packets a test relays.
//
// Like every bus object it belongs to the thread that builds it: calls from
// other threads get "" from the bus. relay() emits on the calling thread, so
// a receiver on another thread gets the packet through its bus queue.
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "base/bus/qvbus.h"

namespace orvtest {

class FakeLoginDaemon : public QvBusObject {
public:
    FakeLoginDaemon();
    ~FakeLoginDaemon() override;

    std::string clientVersion = "1.0.0.1";
    std::string ticket = "ticket-linkd";
    // Called with each packet handed over to send, after it was kept.
    std::function<void(const std::string& packet)> onSend;

    // The packets handed over to send, in order.
    std::vector<std::string> sent() const;
    // The argument of each ticket call.
    std::vector<std::string> ticketArgs() const;
    // Emits "login_linkd_msg_recv" with the packet.
    void relay(const std::string& packet);

    std::string onCall(const std::string& method, const std::string& args) override;

private:
    mutable std::mutex m_;
    std::vector<std::string> sent_;
    std::vector<std::string> ticketArgs_;
};

}  // namespace orvtest
