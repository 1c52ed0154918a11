/*
 * Lists the link-layer (AF_PACKET) entries from getifaddrs, which carry hardware addresses, and
 * copies each one's name, index and address. It returns the list sorted by interface index, or an
 * empty list when getifaddrs fails.
 */
#include "platform/win/netadapter.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <netpacket/packet.h>

#include <algorithm>

namespace win {

std::vector<NetAdapter> networkAdapters() {
    std::vector<NetAdapter> out;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return out;
    for (ifaddrs* a = list; a; a = a->ifa_next) {
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_PACKET || (a->ifa_flags & IFF_LOOPBACK))
            continue;
        const auto* ll = reinterpret_cast<const sockaddr_ll*>(a->ifa_addr);
        // Loopback is checked both by its flag and by its hardware type. An interface with a
        // zero-length address is skipped.
        if (ll->sll_hatype == ARPHRD_LOOPBACK || ll->sll_halen == 0) continue;
        // Caps the stated length at the size of the sll_addr array.
        const std::size_t len = std::min<std::size_t>(ll->sll_halen, sizeof ll->sll_addr);
        NetAdapter n;
        n.name = a->ifa_name ? a->ifa_name : "";
        n.index = static_cast<unsigned>(ll->sll_ifindex);
        n.address.assign(ll->sll_addr, ll->sll_addr + len);
        out.push_back(std::move(n));
    }
    freeifaddrs(list);
    // Every field has been copied out, so freeing the list before sorting leaves nothing dangling.
    std::sort(out.begin(), out.end(),
              [](const NetAdapter& x, const NetAdapter& y) { return x.index < y.index; });
    return out;
}

}  // namespace win
