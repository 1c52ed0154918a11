#pragma once
// Small questions about the operating system, for reports.
//
// The answers come from a Windows version layer. This platform has none, so
// the layer reports no version: the names and versions are the tables'
// "unknown" answers, and GetMachineName falls back to the host name. The
// tables themselves are pure functions, so they answer injected versions.
#include <cstdint>
#include <optional>
#include <string>

#include "base/kornel_api.h"

namespace Kornel {

// What the version layer reports.
struct WinVersion {
    enum Platform { Win9x = 1, NT = 2, CE = 3 };
    Platform platform = NT;
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
    std::uint32_t build = 0;
    bool workstation = true;
    bool serverR2 = false;    // SM_SERVERR2
    std::string servicePack;  // empty when none
};

// The version layer (platform/win/osversion.h): empty on this platform.
KORNEL_API std::optional<WinVersion> QueryWinVersion();

// Windows product name by major.minor and product type ("Unknown" otherwise).
KORNEL_API std::string WindowsNameFor(const WinVersion& v);
// "10.0 (Build 19045)", "5.1 (Build 2600: Service Pack 3)"; "Unknown" without a version.
KORNEL_API std::string OsVersionTextFor(const std::optional<WinVersion>& v);

struct WinVerEntry {
    const char* name;
    int code;
};
// The GetWinVer table; {"unknown Windows version", 0} when nothing matches.
KORNEL_API WinVerEntry WinVerLookup(const WinVersion& v);

// GetWinVer on an injected version (empty: the version cannot be read) and
// bitness text. Same contract as GetWinVer.
KORNEL_API int GetWinVerFrom(const std::optional<WinVersion>& v, const char* bitness,
                             unsigned short* name, int nameCapacity, unsigned short* versionText,
                             int versionTextCapacity, int* code);

class KORNEL_API Environment {
public:
    // The variable's value; empty when it does not exist.
    static std::string GetEnvironmentVariableW(const std::string& name);
    // True also for a variable whose value is empty.
    static bool HasEnvironmentVariable(const std::string& name);
    static void SetEnvironmentVariableW(const std::string& name, const std::string& value);
    // The Windows name of the table; the host name where no Windows version exists.
    static std::string GetMachineName();
    static std::string GetOSVersion();
};

// GetMachineName, a blank, GetOSVersion.
KORNEL_API std::string getOsInfo();

}  // namespace Kornel

extern "C" {
// Windows name and code, and "major.minor.build\t<bitness>". FALSE when a
// pointer is null or the version cannot be read.
KORNEL_API int GetWinVer(unsigned short* name, int nameCapacity, unsigned short* versionText,
                         int versionTextCapacity, int* code);
}
