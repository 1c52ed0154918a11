/*
 * Lists the IPv4 addresses of the machine's interfaces from getifaddrs, converting each to dotted
 * text with inet_ntop.
 */
#include "platform/win/adapters.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

namespace win {

bool adapterIpv4Addresses(std::vector<std::string>& out) {
    out.clear();
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return false;
    for (const ifaddrs* a = list; a; a = a->ifa_next) {
        // Entries with no address or another family are skipped, so an interface appears once per
        // IPv4 address, or not at all.
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
        char text[INET_ADDRSTRLEN] = {};
        const auto* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
        if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) out.emplace_back(text);
    }
    freeifaddrs(list);
    return true;
}

}  // namespace win
