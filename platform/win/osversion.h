#pragma once
// The running system's Windows version, in place of GetVersionEx (with the
// product type), GetSystemMetrics(SM_SERVERR2) and GetNativeSystemInfo. This
// platform has none to give: callers take the "unknown" rows of their tables.
#include <cstdint>
#include <optional>

#include "platform/win/platwin_api.h"

namespace win {

struct OsVersionInfo {
    enum Platform { Win9x = 1, NT = 2, CE = 3 };
    Platform platform = NT;
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
    std::uint32_t build = 0;
    bool workstation = true;  // product type VER_NT_WORKSTATION
    bool serverR2 = false;    // SM_SERVERR2
    bool x64Processor = false;
};

// Empty here: no Windows version exists.
PLATWIN_API std::optional<OsVersionInfo> queryOsVersion();

}  // namespace win
