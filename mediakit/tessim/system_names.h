#pragma once
// The tables behind ZelGlobal's system names, as pure functions of what the
// system reports (so that they can be checked against known values).
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "platform/win/netadapter.h"
#include "platform/win/osversion.h"

namespace zel::detail {

inline std::string windowsName(const std::optional<win::OsVersionInfo>& v) {
    if (!v) return "Unknown System";
    const auto is = [&](unsigned a, unsigned b) { return v->major == a && v->minor == b; };
    const bool ws = v->workstation;
    if (is(4, 0))
        return v->platform == win::OsVersionInfo::NT ? "Microsoft Windows NT 4.0"
                                                     : "Microsoft Windows 95";
    if (is(4, 10)) return "Microsoft Windows 98";
    if (is(4, 90)) return "Microsoft Windows Me";
    if (is(5, 0)) return "Microsoft Windows 2000";
    if (is(5, 1)) return "Microsoft Windows XP";
    if (is(5, 2)) {
        if (ws && v->x64Processor) return "Microsoft Windows XP Professional x64 Edition";
        return v->serverR2 ? "Microsoft Windows Server 2003 R2" : "Microsoft Windows Server 2003";
    }
    if (is(6, 0)) return ws ? "Microsoft Windows Vista" : "Microsoft Windows Server 2008";
    if (is(6, 1)) return ws ? "Microsoft Windows 7" : "Microsoft Windows Server 2008 R2";
    if (is(6, 2)) return ws ? "Microsoft Windows 8" : "Microsoft Windows Server 2012";
    if (is(6, 3)) return ws ? "Microsoft Windows 8.1" : "Microsoft Windows Server 2012 R2";
    if (is(10, 0))
        return ws ? "Microsoft Windows 10" : "Microsoft Windows Server 2016 Technical Preview";
    return "Microsoft Windows";
}

// The first adapter only: the last two digits of its index, then each byte
// of its hardware address.
inline std::string adapterText(const std::vector<win::NetAdapter>& adapters) {
    if (adapters.empty()) return {};
    const win::NetAdapter& a = adapters.front();
    char two[8];
    std::snprintf(two, sizeof two, "%02u", a.index % 100);
    std::string out = two;
    for (unsigned b : a.address) {
        std::snprintf(two, sizeof two, "%02X", b);
        out += two;
    }
    return out;
}

}  // namespace zel::detail
