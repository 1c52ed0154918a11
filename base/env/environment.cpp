/*
 * Turns the operating system's version, as the win version layer reports it, into product names,
 * numeric codes and display text, and answers environment-variable and host-name questions through
 * the C library. QueryWinVersion copies the layer's answer into a WinVersion. WindowsNameFor,
 * OsVersionTextFor and WinVerLookup read only that value, so any version can be passed to them.
 * GetWinVerFrom and the exported GetWinVer write the lookup's results into caller-provided UTF-16
 * buffers. GetMachineName uses the Windows product name when a version exists and the host name
 * otherwise.
 */
#include "base/env/environment.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/log/zellog.h"
#include "platform/win/osversion.h"
#include "platform/win/strings.h"

namespace Kornel {

// An empty answer from the layer gives nullopt. The platform number is cast without a check, so it
// keeps the layer's own numbering.
std::optional<WinVersion> QueryWinVersion() {
    const auto os = win::queryOsVersion();
    if (!os) return std::nullopt;
    WinVersion v;
    v.platform = static_cast<WinVersion::Platform>(os->platform);
    v.major = os->major;
    v.minor = os->minor;
    v.build = os->build;
    v.workstation = os->workstation;
    v.serverR2 = os->serverR2;
    return v;
}

// Only major.minor and the workstation flag count. From 6.0 onward the flag chooses between the
// client and the server name; 5.x ignores it. For example, 6.1 with workstation false gives
// "Windows Server 2008 R2". Every 10.0 server gives "Windows Server 2016", and pairs not listed,
// such as 4.0 or 6.4, give "Unknown".
std::string WindowsNameFor(const WinVersion& v) {
    const bool ws = v.workstation;
    const auto is = [&](std::uint32_t a, std::uint32_t b) { return v.major == a && v.minor == b; };
    if (is(5, 0)) return "Windows 2000";
    if (is(5, 1)) return "Windows XP";
    if (is(5, 2)) return "Windows Server 2003/Windows Server 2003 R2";
    if (is(6, 0)) return ws ? "Windows Vista" : "Windows Server 2008";
    if (is(6, 1)) return ws ? "Windows 7" : "Windows Server 2008 R2";
    if (is(6, 2)) return ws ? "Windows 8" : "Windows Server 2012";
    if (is(6, 3)) return ws ? "Windows 8.1" : "Windows Server 2012 R2";
    if (is(10, 0)) return ws ? "Windows 10" : "Windows Server 2016";
    return "Unknown";
}

// Only the low 16 bits of the build are shown. For example, major 10, minor 0 and build 0x12345
// give 0x2345, which prints as "10.0 (Build 9029)".
std::string OsVersionTextFor(const std::optional<WinVersion>& v) {
    if (!v) return "Unknown";
    std::string s = std::to_string(v->major) + "." + std::to_string(v->minor) + " (Build " +
                    std::to_string(v->build & 0xFFFF);
    if (!v->servicePack.empty()) s += ": " + v->servicePack;
    return s + ")";
}

WinVerEntry WinVerLookup(const WinVersion& v) {
    // The build is masked the same way, so the thresholds below compare only its low 16 bits.
    const std::uint32_t build = v.build & 0xFFFF;
    switch (v.platform) {
        // For 9x, minor below 10 is the 95 family: 950 exactly, then 951–1080 for SP1, then above
        // 1080 for OSR2. Minor 10 is the 98 family: 1998, then 1999–2182 for SP1, then above 2182
        // for SE. A build below the first value of either family falls through to unknown. Minor
        // 90 is ME whatever its build, and any other minor is unknown.
        case WinVersion::Win9x:
            if (v.major != 4) break;
            if (v.minor < 10) {
                if (build == 950) return {"Windows 95", 1};
                if (build >= 951 && build <= 1080) return {"Windows 95 SP1", 2};
                if (build > 1080) return {"Windows 95 OSR2", 3};
            } else if (v.minor == 10) {
                if (build == 1998) return {"Windows 98", 4};
                if (build >= 1999 && build <= 2182) return {"Windows 98 SP1", 5};
                if (build > 2182) return {"Windows 98 SE", 6};
            } else if (v.minor == 90) {
                return {"Windows ME", 7};
            }
            break;
        // NT versions from 6.2 on fall through to code 0. Server 2008 is 304 and 2008 R2 is 303,
        // so the codes do not follow the order of the names.
        case WinVersion::NT:
            if (v.major == 3 && v.minor == 51) return {"Windows NT 3.51", 101};
            if (v.major == 4 && v.minor == 0) return {"Windows NT 4", 102};
            if (v.major == 5 && v.minor == 0) return {"Windows 2000", 103};
            if (v.major == 5 && v.minor == 1) return {"Windows XP", 104};
            if (v.major == 5 && v.minor == 2)
                return v.serverR2 ? WinVerEntry{"Windows 2003 Server R2", 105}
                                  : WinVerEntry{"Windows 2003 Server", 106};
            if (v.major == 6 && v.minor == 0)
                return v.workstation ? WinVerEntry{"Windows Vista", 301}
                                     : WinVerEntry{"Windows Server 2008", 304};
            if (v.major == 6 && v.minor == 1)
                return v.workstation ? WinVerEntry{"Windows 7", 302}
                                     : WinVerEntry{"Windows Server 2008 R2", 303};
            break;
        // CE matches on platform alone, whatever its major and minor.
        case WinVersion::CE:
            return {"Windows CE", 201};
    }
    // A platform value outside the three enumerators also ends up here.
    return {"unknown Windows version", 0};
}

namespace {
// lstrcpyn: at most capacity units including the terminator.
void copyCut(unsigned short* dst, int capacity, const std::string& text) {
    // A capacity of zero or less writes nothing, not even a terminator. The cut counts UTF-16
    // units: with capacity 5, "Windows XP" becomes "Wind" followed by 0.
    if (capacity <= 0) return;
    const std::u16string w = win::utf8ToUtf16(text);
    const std::size_t n = std::min<std::size_t>(w.size(), static_cast<std::size_t>(capacity - 1));
    for (std::size_t i = 0; i < n; ++i) dst[i] = w[i];
    dst[n] = 0;
}
}  // namespace

int GetWinVerFrom(const std::optional<WinVersion>& v, const char* bitness, unsigned short* name,
                  int nameCapacity, unsigned short* versionText, int versionTextCapacity,
                  int* code) {
    // With any null pointer the call returns 0 and writes nothing. Otherwise the name and code
    // hold the unknown answer before the version check, so a failed read still leaves them
    // defined. The versionText buffer is left untouched when there is no version.
    if (!name || !versionText || !code) return 0;
    copyCut(name, nameCapacity, "unknown Windows version");
    *code = 0;
    if (!v) return 0;
    // For example, 10.0 build 19045 with bitness "64" gives "10.0.19045\t64". snprintf cuts a
    // bitness too long for 128 bytes.
    char buf[128];
    std::snprintf(buf, sizeof buf, "%u.%u.%u\t%s", v->major, v->minor, v->build & 0xFFFF,
                  bitness ? bitness : "");
    copyCut(versionText, versionTextCapacity, buf);
    // The table's name replaces the unknown text written above.
    const WinVerEntry e = WinVerLookup(*v);
    copyCut(name, nameCapacity, e.name);
    *code = e.code;
    return 1;
}

// An unset variable and a variable set to an empty value both give an empty string here.
std::string Environment::GetEnvironmentVariableW(const std::string& name) {
    const char* v = std::getenv(name.c_str());
    return v ? std::string(v) : std::string();
}

bool Environment::HasEnvironmentVariable(const std::string& name) {
    return std::getenv(name.c_str()) != nullptr;
}

// The third argument 1 replaces an existing value. A failure, for example a name containing '=',
// is only logged at level 2.
void Environment::SetEnvironmentVariableW(const std::string& name, const std::string& value) {
    if (::setenv(name.c_str(), value.c_str(), 1) != 0)
        ZELLOG("Environment", 2) << "cannot set environment variable: " << name;
}

// The host name is read only when the layer has no version. Reading one byte less into a zeroed
// buffer keeps a terminator even when the host name is cut. An empty name gives "Unknown".
std::string Environment::GetMachineName() {
    if (const auto v = QueryWinVersion()) return WindowsNameFor(*v);
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) != 0 || !host[0]) return "Unknown";
    return host;
}

std::string Environment::GetOSVersion() {
    return OsVersionTextFor(QueryWinVersion());
}

// Each half queries the version separately. With no version and host "build01" the result is
// "build01 Unknown".
std::string getOsInfo() {
    return Environment::GetMachineName() + " " + Environment::GetOSVersion();
}

}  // namespace Kornel

extern "C" int GetWinVer(unsigned short* name, int nameCapacity, unsigned short* versionText,
                         int versionTextCapacity, int* code) {
    // No 32-bit-on-64-bit question exists here: the bitness text is that of a
    // missing IsWow64Process. It is not reached while no version can be read.
    return Kornel::GetWinVerFrom(Kornel::QueryWinVersion(), "osbit unknow 2", name, nameCapacity,
                                 versionText, versionTextCapacity, code);
}
