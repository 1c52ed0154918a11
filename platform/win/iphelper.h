#pragma once
// The IP Helper calls of the network detector: address-change notification,
// one ICMP echo and the adapter list, on netlink, an unprivileged ICMP socket
// and the interface list.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/win/platwin_api.h"

namespace win {

class KernelNetlinkSocket;

// One request for the next change of the IPv4 address table (NotifyAddrChange).
// Only messages sent by the kernel count; closing the watcher cancels it.
class PLATWIN_API AddrChangeWatcher {
public:
    // Null when no netlink socket can be opened.
    static std::unique_ptr<AddrChangeWatcher> create();
    ~AddrChangeWatcher();
    AddrChangeWatcher(const AddrChangeWatcher&) = delete;
    AddrChangeWatcher& operator=(const AddrChangeWatcher&) = delete;

    enum class Wait { changed, stopped, failed };
    // Waits without a time limit for an address change or for stopFd to
    // become readable (the stop event wins when both are ready).
    Wait wait(int stopFd);

private:
    explicit AddrChangeWatcher(std::unique_ptr<KernelNetlinkSocket> socket);
    std::unique_ptr<KernelNetlinkSocket> socket_;
};

enum class EchoResult { reply, noReply, unavailable };
// One ICMP echo request without data to the IPv4 address (dotted text),
// waiting at most timeoutMs for the reply. unavailable: the machine does not
// let this process open an unprivileged ICMP socket, or the address is no
// IPv4 address.
PLATWIN_API EchoResult icmpEcho(const std::string& address, int timeoutMs);

struct AdapterAddress {
    std::string address;  // dotted IPv4, empty for the empty entry
    std::string mask;
};
struct AdapterInfo {
    std::string description;  // the interface name
    std::uint32_t type = 0;   // the design's adapter type numbers (6 Ethernet, 24 loopback, ...)
    std::uint32_t dhcpEnabled = 0;
    int haveWins = 0;
    std::vector<AdapterAddress> addresses;    // at least one entry
    std::vector<AdapterAddress> gateways;     // at least one entry
    std::vector<AdapterAddress> dhcpServers;  // at least one entry
};
// Adapters with IPv4 addresses, in interface order; false when the list
// cannot be read.
PLATWIN_API bool getAdaptersInfo(std::vector<AdapterInfo>& out);

}  // namespace win
