#pragma once
// Network adapters, in place of GetAdaptersInfo: the kernel's interface list
// with hardware addresses, in interface-index order. Loopback interfaces and
// interfaces without a hardware address are left out. (NetBIOS adapter
// status does not exist here.)
#include <cstdint>
#include <string>
#include <vector>

#include "platform/win/platwin_api.h"

namespace win {

struct NetAdapter {
    std::string name;
    unsigned index = 0;
    std::vector<std::uint8_t> address;
};

PLATWIN_API std::vector<NetAdapter> networkAdapters();

}  // namespace win
