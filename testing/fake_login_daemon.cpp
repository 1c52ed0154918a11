/*
 * Answers the fake login daemon's bus calls. onCall serves the version and ticket methods from the
 * public fields, and keeps ticket arguments and sent packets under m_, so that sent() and
 * ticketArgs() can hand out copies from any thread.
 */
#include "testing/fake_login_daemon.h"

namespace orvtest {

FakeLoginDaemon::FakeLoginDaemon() : QvBusObject("com.zq.qvbus.core") {}
FakeLoginDaemon::~FakeLoginDaemon() = default;

std::vector<std::string> FakeLoginDaemon::sent() const {
    std::lock_guard<std::mutex> g(m_);
    return sent_;
}

std::vector<std::string> FakeLoginDaemon::ticketArgs() const {
    std::lock_guard<std::mutex> g(m_);
    return ticketArgs_;
}

void FakeLoginDaemon::relay(const std::string& packet) {
    emitSignal("login_linkd_msg_recv", packet);
}

std::string FakeLoginDaemon::onCall(const std::string& method, const std::string& args) {
    if (method == "login_get_client_ver") return clientVersion;
    if (method == "login_get_ticket") {
        std::lock_guard<std::mutex> g(m_);
        ticketArgs_.push_back(args);
        return ticket;
    }
    if (method == "login_linkd_msg_send") {
        {
            std::lock_guard<std::mutex> g(m_);
            sent_.push_back(args);
        }
        // onSend runs after the lock is released, so it may call sent() without deadlocking.
        if (onSend) onSend(args);
        return {};
    }
    // Methods other than the three handled above answer an empty string.
    return {};
}

}  // namespace orvtest
