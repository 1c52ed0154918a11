#pragma once
// The machine's network interfaces, in place of the IP Helper adapter list.
#include <string>
#include <vector>

#include "platform/win/platwin_api.h"

namespace win {

// The IPv4 address texts of every interface, in the order the system lists
// them (loopback included). False when the list cannot be read.
PLATWIN_API bool adapterIpv4Addresses(std::vector<std::string>& out);

}  // namespace win
