/*
 * Runs one detector thread per started detector, looping in a fixed order: wait for an address
 * change or the stop event, probe the configured address, post the result to the queued-call
 * facility for emission, then log the adapter report. Each posted call carries a shared Life
 * record, so it can run after the detector is gone and is then dropped. start creates the eventfd
 * before the thread, and stop signals it, joins, then closes it.
 */
#include "base/network/qvnetworkdetector.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>

#include "base/log/zellog.h"
#include "base/sigslot/qvqueuedfunc.h"
#include "platform/win/settings.h"

namespace {

// Each probe waits at most this long for an echo reply.
constexpr int kProbeTimeoutMs = 1000;

}  // namespace

// Shared between the detector and the calls it posted; the detector clears
// `self` when it goes, and a call that finds it cleared is dropped.
struct QvNetworkDetector::Life {
    // Held both while a posted call emits and while the destructor clears self, so a detector
    // cannot be cleared in the middle of an emit.
    std::mutex lock;
    QvNetworkDetector* self;
};

namespace {

// One per round, allocated by the thread and deleted by emitPosted; its shared pointer keeps Life
// alive until the call runs.
struct Posted {
    std::shared_ptr<QvNetworkDetector::Life> life;
    bool reachable;
};

// Takes ownership of the record, so it is freed whether or not the detector still exists.
void emitPosted(void* data) {
    std::unique_ptr<Posted> p(static_cast<Posted*>(data));
    std::lock_guard<std::mutex> g(p->life->lock);
    if (p->life->self) p->life->self->sigNetworkChanged.emit(p->reachable);
}

CZelLogStream reportLog(unsigned short line) {
    return CZelLogStream("DataReport", 1, "network\\qvnetworkdetector", line,
                         "QvNetworkDetector::_reportLayer");
}

}  // namespace

std::string NetworkProbeAddress() {
    // The design leaves the address to the deployment: none by default.
    return win::settingString("kornel", "NetworkProbeAddress", "");
}

// Example: one adapter with two addresses, one gateway and no DHCP servers gives four lines: the
// adapter line, two IP lines and one gateway line.
std::vector<std::string> NetworkReportLines(const std::vector<win::AdapterInfo>& adapters) {
    std::vector<std::string> lines;
    for (const win::AdapterInfo& a : adapters) {
        lines.push_back("Network Adapter: '" + a.description + "' Type: " + std::to_string(a.type) +
                        " DhcpEnable: " + std::to_string(a.dhcpEnabled) +
                        " HaveWins: " + std::to_string(a.haveWins));
        const struct {
            const char* label;
            const std::vector<win::AdapterAddress>& list;
        } lists[] = {{"Network IP List: ", a.addresses},
                     {"Gateway IP List: ", a.gateways},
                     {"DhcpSvr IP List: ", a.dhcpServers}};
        for (const auto& l : lists)
            for (const win::AdapterAddress& e : l.list)
                lines.push_back(l.label + e.address + " Mask: " + e.mask);
    }
    return lines;
}

QvNetworkDetector::QvNetworkDetector() : life_(std::make_shared<Life>()) {
    life_->self = this;
}

// Stopping first means no new calls are posted; clearing self afterwards makes any still queued be
// dropped.
QvNetworkDetector::~QvNetworkDetector() {
    stop();
    {
        std::lock_guard<std::mutex> g(life_->lock);
        life_->self = nullptr;
    }
}

bool QvNetworkDetector::start() {
    // A running thread counts as success and no second eventfd is made.
    if (thread_.joinable()) return true;
    stopEvent_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (stopEvent_ < 0) return false;
    // Closing the event on failure leaves the detector as if never started, so start can be
    // retried.
    try {
        thread_ = std::thread(&QvNetworkDetector::_threadStub, this);
    } catch (const std::system_error&) {
        ::close(stopEvent_);
        stopEvent_ = -1;
        return false;
    }
    return true;
}

void QvNetworkDetector::stop() {
    if (!thread_.joinable()) return;
    const std::uint64_t one = 1;
    // The counter stays nonzero after the write, so any later wait on the event also wakes.
    if (::write(stopEvent_, &one, sizeof one) != sizeof one) {
        // An eventfd write fails only on overflow, which a set event cannot reach.
    }
    thread_.join();
    ::close(stopEvent_);
    stopEvent_ = -1;
}

unsigned int QvNetworkDetector::_threadStub(QvNetworkDetector* self) {
    return self->_threadProc();
}

unsigned int QvNetworkDetector::_threadProc() {
    // Ends only when the trigger layer reports stop or has no watcher.
    for (;;) {
        if (!_triggerLayer()) return 0;
        const bool reachable = _logicLayer();
        QvQueuedFunc::instance()->post(&emitPosted, new Posted{life_, reachable});
        _reportLayer();
    }
}

bool QvNetworkDetector::_triggerLayer() {
    // One request per round, as NotifyAddrChange: closing it cancels it.
    auto watcher = win::AddrChangeWatcher::create();
    if (!watcher) {
        // No notification can be asked for: wait for the stop event alone,
        // as retrying at once would spin.
        ZELLOG("DataReport", 1) << "address changes cannot be watched (no netlink socket)";
        // Infinite timeout, retried on signal interruption; returns false so the thread ends.
        pollfd p{stopEvent_, POLLIN, 0};
        while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
        }
        return false;
    }
    return watcher->wait(stopEvent_) != win::AddrChangeWatcher::Wait::stopped;
}

bool QvNetworkDetector::_logicLayer() {
    const std::string address = NetworkProbeAddress();
    const win::EchoResult r = win::icmpEcho(address, kProbeTimeoutMs);
    if (r == win::EchoResult::unavailable) {
        // Shared by all detectors in the process, so the message appears once in total.
        static std::atomic<bool> logged{false};
        if (!logged.exchange(true))
            ZELLOG("DataReport", 1)
                << "network probe unavailable: no probe address set, or this machine forbids "
                   "unprivileged ICMP sockets (net.ipv4.ping_group_range); probe address '"
                << address << "'";
    }
    return r == win::EchoResult::reply;
}

bool QvNetworkDetector::_reportLayer() {
    std::vector<win::AdapterInfo> adapters;
    if (!win::getAdaptersInfo(adapters)) return false;
    for (const std::string& line : NetworkReportLines(adapters)) reportLog(__LINE__) << line;
    return true;
}
