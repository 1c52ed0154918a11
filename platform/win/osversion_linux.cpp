/*
 * Always reports no Windows version, so callers use unknown rows.
 */
#include "platform/win/osversion.h"

namespace win {

std::optional<OsVersionInfo> queryOsVersion() {
    return std::nullopt;
}

}  // namespace win
