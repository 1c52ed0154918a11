/*
 * Carries out the network detector's calls on Linux. AddrChangeWatcher waits on a route netlink
 * socket subscribed to IPv4 address events. icmpEcho sends one echo on a datagram ICMP socket and
 * polls for the matching reply until a deadline. getAdaptersInfo joins getifaddrs, the /proc route
 * table and /sys interface types into one entry per interface.
 */
#include "platform/win/iphelper.h"

#include "platform/win/netlink.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>

namespace win {

std::unique_ptr<AddrChangeWatcher> AddrChangeWatcher::create() {
    // RTMGRP_IPV4_IFADDR subscribes only to IPv4 address add and remove events, so other route
    // traffic does not wake the watcher.
    auto socket = KernelNetlinkSocket::open(NETLINK_ROUTE, RTMGRP_IPV4_IFADDR);
    if (!socket) return nullptr;
    return std::unique_ptr<AddrChangeWatcher>(new AddrChangeWatcher(std::move(socket)));
}

AddrChangeWatcher::AddrChangeWatcher(std::unique_ptr<KernelNetlinkSocket> socket)
    : socket_(std::move(socket)) {}

AddrChangeWatcher::~AddrChangeWatcher() = default;

AddrChangeWatcher::Wait AddrChangeWatcher::wait(int stopFd) {
    // Loops because a readable socket may hold only messages of other types; those are drained and
    // the wait starts again.
    for (;;) {
        switch (socket_->wait(stopFd)) {
            case KernelNetlinkSocket::Wait::stopped:
                return Wait::stopped;
            case KernelNetlinkSocket::Wait::failed:
                return Wait::failed;
            case KernelNetlinkSocket::Wait::readable:
                break;
        }
        bool change = false;
        const auto drained = socket_->drain([&change](const char* data, std::size_t size) {
            int len = static_cast<int>(size);
            // Walks every netlink message in one received datagram; len shrinks as NLMSG_NEXT
            // advances, and NLMSG_OK stops at a truncated tail.
            for (auto* h = reinterpret_cast<const nlmsghdr*>(data); NLMSG_OK(h, len);
                 h = NLMSG_NEXT(h, len))
                if (h->nlmsg_type == RTM_NEWADDR || h->nlmsg_type == RTM_DELADDR) change = true;
        });
        if (drained.failed) return Wait::failed;
        // Lost messages may have told of a change.
        if (change || drained.overflow) return Wait::changed;
    }
}

namespace {

// The Internet checksum: big-endian 16-bit words are summed and the sum is folded and inverted.
// For the request {8,0,0,0,0,0,0,1} the words sum to 0x0801, giving 0xF7FE.
std::uint16_t checksum(const unsigned char* p, std::size_t n) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i + 1 < n; i += 2) sum += (p[i] << 8) | p[i + 1];
    // An odd last byte counts as the high byte of a word padded with zero.
    if (n & 1) sum += p[n - 1] << 8;
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<std::uint16_t>(~sum);
}

}  // namespace

EchoResult icmpEcho(const std::string& address, int timeoutMs) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    if (::inet_pton(AF_INET, address.c_str(), &to.sin_addr) != 1) return EchoResult::unavailable;
    // A datagram ICMP socket needs no privilege where the kernel's ping group range allows it; any
    // failure to open it reads as unavailable.
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (fd < 0) return EchoResult::unavailable;
    // Echo request, no data; the kernel sets the identifier of ping sockets.
    static std::atomic<std::uint16_t> seq{1};
    unsigned char req[8] = {ICMP_ECHO, 0, 0, 0, 0, 0, 0, 0};
    const std::uint16_t s = seq.fetch_add(1);
    // The sequence number goes into bytes 6 and 7 in network order, where the reply check compares
    // it.
    req[6] = static_cast<unsigned char>(s >> 8);
    req[7] = static_cast<unsigned char>(s & 0xFF);
    // Computed while the checksum bytes are still zero, as the checksum requires.
    const std::uint16_t c = checksum(req, sizeof req);
    req[2] = static_cast<unsigned char>(c >> 8);
    req[3] = static_cast<unsigned char>(c & 0xFF);
    EchoResult result = EchoResult::noReply;
    // A failed or short send skips the wait and leaves the result at noReply.
    if (::sendto(fd, req, sizeof req, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) ==
        static_cast<ssize_t>(sizeof req)) {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            // The time left is worked out anew on each pass, so interrupted polls and replies that
            // do not match never stretch the total wait past timeoutMs.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  deadline - std::chrono::steady_clock::now())
                                  .count();
            if (left <= 0) break;
            pollfd p{fd, POLLIN, 0};
            const int n = ::poll(&p, 1, static_cast<int>(left));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            unsigned char reply[64];
            sockaddr_in from{};
            socklen_t fl = sizeof from;
            const ssize_t got =
                ::recvfrom(fd, reply, sizeof reply, 0, reinterpret_cast<sockaddr*>(&from), &fl);
            // Anything shorter than an ICMP header cannot be a reply and is ignored.
            if (got < 8) continue;
            // A reply counts only when it is an echo reply with this request's sequence number and
            // comes from the address asked.
            if (reply[0] == ICMP_ECHOREPLY && reply[6] == req[6] && reply[7] == req[7] &&
                from.sin_addr.s_addr == to.sin_addr.s_addr) {
                result = EchoResult::reply;
                break;
            }
        }
    }
    ::close(fd);
    return result;
}

namespace {

std::string dotted(const sockaddr* sa) {
    // Null or non-IPv4 addresses give empty text, which fills the empty entries.
    if (!sa || sa->sa_family != AF_INET) return {};
    char buf[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(sa)->sin_addr, buf, sizeof buf);
    return buf;
}

// ARPHRD numbers to the design's adapter types.
std::uint32_t adapterType(const std::string& name) {
    // A missing or unreadable type file leaves t at -1, which maps to 1.
    std::ifstream in("/sys/class/net/" + name + "/type");
    int t = -1;
    in >> t;
    switch (t) {
        case ARPHRD_ETHER:
            return 6;
        case ARPHRD_LOOPBACK:
            return 24;
        case ARPHRD_PPP:
            return 23;
        case ARPHRD_IEEE80211:
            return 71;
        default:
            return 1;  // other
    }
}

// Default gateways by interface, from the kernel's IPv4 route table.
std::map<std::string, std::vector<AdapterAddress>> gateways() {
    std::map<std::string, std::vector<AdapterAddress>> out;
    // Each row holds destination, gateway and mask as hex in network byte order, so the scanned
    // values can be put into in_addr unchanged.
    std::ifstream in("/proc/net/route");
    std::string line;
    std::getline(in, line);  // header
    while (std::getline(in, line)) {
        char iface[64] = {};
        unsigned dest = 0, gw = 0, flags = 0, mask = 0;
        if (std::sscanf(line.c_str(), "%63s %x %x %x %*d %*d %*d %x", iface, &dest, &gw, &flags,
                        &mask) != 5)
            continue;
        // Keeps only rows with destination 0 and the gateway flag (0x2), the default routes.
        if (dest != 0 || !(flags & 0x2)) continue;  // default routes through a gateway
        in_addr a{gw}, m{mask};
        char ab[INET_ADDRSTRLEN] = {}, mb[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &a, ab, sizeof ab);
        ::inet_ntop(AF_INET, &m, mb, sizeof mb);
        out[iface].push_back({ab, mb});
    }
    return out;
}

}  // namespace

bool getAdaptersInfo(std::vector<AdapterInfo>& out) {
    out.clear();
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return false;
    const auto gws = gateways();
    // Maps an interface name to its place in out, so an interface with several IPv4 addresses
    // becomes one entry and first-seen order is kept.
    std::map<std::string, std::size_t> index;
    for (ifaddrs* a = list; a; a = a->ifa_next) {
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET || !a->ifa_name) continue;
        auto it = index.find(a->ifa_name);
        if (it == index.end()) {
            AdapterInfo info;
            info.description = a->ifa_name;
            info.type = adapterType(a->ifa_name);
            auto g = gws.find(a->ifa_name);
            if (g != gws.end()) info.gateways = g->second;
            it = index.emplace(a->ifa_name, out.size()).first;
            out.push_back(std::move(info));
        }
        // Every IPv4 address of the interface is appended, the first included.
        out[it->second].addresses.push_back({dotted(a->ifa_addr), dotted(a->ifa_netmask)});
    }
    ::freeifaddrs(list);
    // Each list has at least one entry, which may be empty.
    for (AdapterInfo& a : out) {
        if (a.addresses.empty()) a.addresses.emplace_back();
        if (a.gateways.empty()) a.gateways.emplace_back();
        if (a.dhcpServers.empty()) a.dhcpServers.emplace_back();
    }
    return true;
}

}  // namespace win
