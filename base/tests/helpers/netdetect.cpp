// Runs a network detector in a network namespace of its own, so address
// changes touch no interface of the machine. Prints what happened; exits 77
// with the reason when the machine does not allow a namespace (no privilege).
//
//   netdetect   lo up, ping allowed in the namespace, a forged netlink
//               message (ignored), then an address change (probe answers),
//               then stop and a destroyed detector whose call is dropped.
#include <arpa/inet.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <thread>

#include "base/network/qvnetworkdetector.h"
#include "base/sigslot/qvqueuedfunc.h"

namespace {

struct Receiver : sigslot::has_slots {
    std::atomic<int> events{0};
    std::atomic<int> reachable{0};
    void onChanged(bool r) {
        ++events;
        reachable += r ? 1 : 0;
    }
};

bool loUp() {
    const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq ifr{};
    std::strcpy(ifr.ifr_name, "lo");
    bool ok = ::ioctl(s, SIOCGIFFLAGS, &ifr) == 0;
    ifr.ifr_flags |= IFF_UP;
    ok = ok && ::ioctl(s, SIOCSIFFLAGS, &ifr) == 0;
    ::close(s);
    return ok;
}

// RTM_NEWADDR for 127.0.0.<n>/8 on lo, from this process (as the kernel
// would be asked to add it) or forged as a broadcast to the address group.
bool sendAddr(int n, bool forged) {
    const int s = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (s < 0) return false;
    struct {
        nlmsghdr h;
        ifaddrmsg a;
        char attrs[64];
    } req{};
    req.h.nlmsg_type = RTM_NEWADDR;
    // The forged copy is no request: sent to the kernel as well as to the
    // listeners, a request would really add the address (we are root in the
    // namespace) and the kernel's own notice would follow.
    req.h.nlmsg_flags = forged ? 0 : NLM_F_REQUEST | NLM_F_CREATE | NLM_F_EXCL | NLM_F_ACK;
    req.a.ifa_family = AF_INET;
    req.a.ifa_prefixlen = 8;
    req.a.ifa_scope = RT_SCOPE_HOST;  // loopback addresses must be host-scoped
    req.a.ifa_index = if_nametoindex("lo");
    in_addr addr{};
    ::inet_pton(AF_INET, ("127.0.0." + std::to_string(n)).c_str(), &addr);
    req.h.nlmsg_len = NLMSG_LENGTH(sizeof(ifaddrmsg));
    for (const unsigned short type : {IFA_LOCAL, IFA_ADDRESS}) {
        auto* rta = reinterpret_cast<rtattr*>(reinterpret_cast<char*>(&req) + req.h.nlmsg_len);
        rta->rta_type = type;
        rta->rta_len = RTA_LENGTH(4);
        std::memcpy(RTA_DATA(rta), &addr, 4);
        req.h.nlmsg_len += RTA_ALIGN(rta->rta_len);
    }
    sockaddr_nl to{};
    to.nl_family = AF_NETLINK;
    if (forged) to.nl_groups = RTMGRP_IPV4_IFADDR;  // straight to the listeners
    bool ok = ::sendto(s, &req, req.h.nlmsg_len, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) ==
              static_cast<ssize_t>(req.h.nlmsg_len);
    if (ok && !forged) {  // the kernel's answer: an error message, 0 for success
        alignas(nlmsghdr) char ack[256];
        const ssize_t n = ::recv(s, ack, sizeof ack, 0);
        const auto* h = reinterpret_cast<const nlmsghdr*>(ack);
        ok = n >= static_cast<ssize_t>(NLMSG_LENGTH(sizeof(nlmsgerr))) &&
             h->nlmsg_type == NLMSG_ERROR &&
             reinterpret_cast<const nlmsgerr*>(NLMSG_DATA(h))->error == 0;
        if (!ok && n > 0)
            std::printf("address %d not added: %d\n", static_cast<int>(n),
                        reinterpret_cast<const nlmsgerr*>(NLMSG_DATA(h))->error);
    }
    ::close(s);
    return ok;
}

template <typename Pred>
bool pollUntil(Pred pred, int ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < deadline) {
        QvQueuedFunc::instance()->poll();
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    QvQueuedFunc::instance()->poll();
    return pred();
}

}  // namespace

int main() {
    if (::unshare(CLONE_NEWNET) != 0) {
        std::printf("no network namespace: %s\n", std::strerror(errno));
        return 77;
    }
    if (!loUp()) {
        std::printf("loopback cannot be brought up in the namespace\n");
        return 77;
    }
    // Unprivileged ICMP for every group, in this namespace only.
    std::ofstream("/proc/sys/net/ipv4/ping_group_range") << "0 2147483647\n";

    Receiver r;
    QvNetworkDetector d;
    d.sigNetworkChanged.connect(&r, &Receiver::onChanged);
    std::printf("start=%d start-again=%d\n", d.start() ? 1 : 0, d.start() ? 1 : 0);

    // A forged message is no change; the first real change comes after it.
    // Sent for a while, so that some arrive once the detector listens.
    bool forged = true;
    for (int i = 0; i < 30; ++i) {
        forged = sendAddr(2, true) && forged;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const bool ignored = !pollUntil([&] { return r.events > 0; }, 300);
    std::printf("forged-sent=%d forged-ignored=%d\n", forged ? 1 : 0, ignored ? 1 : 0);

    // The watcher may not be armed yet: add addresses until an event comes.
    bool changed = false;
    for (int n = 3; n < 40 && !changed; ++n) {
        sendAddr(n, false);
        changed = pollUntil([&] { return r.events > 0; }, 500);
    }
    std::printf("changed=%d reachable=%d\n", changed ? 1 : 0, r.reachable.load());
    d.stop();
    d.stop();

    // A call posted for a detector destroyed before the poll is dropped.
    Receiver late;
    std::atomic<bool> posted{false};
    struct Poll : sigslot::has_slots {
        std::atomic<bool>* flag;
        void onPoll() { *flag = true; }
    } watch;
    watch.flag = &posted;
    QvQueuedFunc::instance()->getSigPoll().connect(&watch, &Poll::onPoll);
    {
        QvNetworkDetector gone;
        gone.sigNetworkChanged.connect(&late, &Receiver::onChanged);
        gone.start();
        for (int n = 50; n < 90 && !posted; ++n) {
            sendAddr(n, false);
            for (int k = 0; k < 100 && !posted; ++k)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    QvQueuedFunc::instance()->poll();
    std::printf("late-posted=%d late-events=%d\n", posted ? 1 : 0, late.events.load());
    return 0;
}
