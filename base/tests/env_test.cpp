/*
 * Tests the OS-description tables and environment helpers against fixed WinVersion values, so
 * those results do not depend on the host. nt() builds an NT-platform version whose workstation
 * flag defaults to true and build to 0. The later tests run on the actual host, which here reports
 * no Windows version. The last one runs the kornel_env_start helper in child processes to check
 * what loading did, including the trace marker written to the file named by ORV_TRACE_SINK.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "base/env/environment.h"
#include "base/env/trace.h"
#include "platform/win/strings.h"
#include "testing/test_paths.h"

using namespace Kornel;

namespace {
WinVersion nt(std::uint32_t major, std::uint32_t minor, bool ws = true, std::uint32_t build = 0) {
    WinVersion v;
    v.platform = WinVersion::NT;
    v.major = major;
    v.minor = minor;
    v.workstation = ws;
    v.build = build;
    return v;
}
}  // namespace

// A false workstation flag picks the server name where one exists: 6.0 is Vista as a workstation
// but Server 2008 otherwise. 6.4 and 11.0 are outside the table and give Unknown.
TEST(EnvOsTables, WindowsNames) {
    struct Case {
        WinVersion v;
        const char* name;
    } cases[] = {
        {nt(5, 0, false), "Windows 2000"},
        {nt(5, 2), "Windows Server 2003/Windows Server 2003 R2"},
        {nt(6, 0), "Windows Vista"},
        {nt(6, 0, false), "Windows Server 2008"},
        {nt(6, 3), "Windows 8.1"},
        {nt(10, 0), "Windows 10"},
        {nt(10, 0, false), "Windows Server 2016"},
        {nt(6, 4), "Unknown"},
        {nt(11, 0), "Unknown"},
    };
    for (const Case& c : cases) EXPECT_EQ(WindowsNameFor(c.v), c.name);
}

TEST(EnvOsTables, VersionText) {
    WinVersion xp = nt(5, 1, true, 0x12340A28);  // build 2600 in the low 16 bits
    xp.servicePack = "Service Pack 3";
    EXPECT_EQ(OsVersionTextFor(xp), "5.1 (Build 2600: Service Pack 3)");
    // Without a service pack the text ends after the build number.
    EXPECT_EQ(OsVersionTextFor(nt(10, 0, true, 19045)), "10.0 (Build 19045)");
    EXPECT_EQ(OsVersionTextFor(std::nullopt), "Unknown");
}

// WinVerLookup maps a version to a name and a numeric code. For 9x the minor number and build pick
// the entry: with minor 0, build 950 is 95, 951 and 1080 are SP1, and 900 matches nothing and
// gives code 0, while minor 3 with build 1081 is OSR2.
TEST(EnvOsTables, WinVerCodes) {
    auto w9x = [](std::uint32_t minor, std::uint32_t build) {
        WinVersion v;
        v.platform = WinVersion::Win9x;
        v.major = 4;
        v.minor = minor;
        v.build = build;
        return v;
    };
    // serverR2 on 5.2 is what tells code 105 apart from plain 5.2's 106.
    WinVersion r2 = nt(5, 2);
    r2.serverR2 = true;
    // Only the platform is set, and that alone yields Windows CE, code 201.
    WinVersion ce;
    ce.platform = WinVersion::CE;
    struct Case {
        WinVersion v;
        const char* name;
        int code;
    } cases[] = {
        {w9x(0, 950), "Windows 95", 1},
        {w9x(0, 951), "Windows 95 SP1", 2},
        {w9x(0, 1080), "Windows 95 SP1", 2},
        {w9x(3, 1081), "Windows 95 OSR2", 3},
        {w9x(0, 900), "unknown Windows version", 0},
        {w9x(10, 1998), "Windows 98", 4},
        {w9x(10, 2182), "Windows 98 SP1", 5},
        {w9x(10, 2183), "Windows 98 SE", 6},
        {w9x(90, 3000), "Windows ME", 7},
        {nt(3, 51), "Windows NT 3.51", 101},
        {nt(4, 0), "Windows NT 4", 102},
        {nt(5, 1), "Windows XP", 104},
        {r2, "Windows 2003 Server R2", 105},
        {nt(5, 2), "Windows 2003 Server", 106},
        {nt(6, 0), "Windows Vista", 301},
        {nt(6, 1), "Windows 7", 302},
        {nt(6, 1, false), "Windows Server 2008 R2", 303},
        {nt(6, 0, false), "Windows Server 2008", 304},
        {ce, "Windows CE", 201},
        {nt(6, 2, true, 9200), "unknown Windows version", 0},
    };
    for (const Case& c : cases) {
        const WinVerEntry e = WinVerLookup(c.v);
        EXPECT_STREQ(e.name, c.name);
        EXPECT_EQ(e.code, c.code);
    }
}

TEST(EnvOsTables, GetWinVerFillsAndCuts) {
    unsigned short name[64], text[64], tiny[5];
    int code = -1;
    // Windows 8.1 without a manifest reports 6.2: unknown, but TRUE.
    ASSERT_EQ(GetWinVerFrom(nt(6, 2, true, 9200), "osbit 64", name, 64, text, 64, &code), 1);
    EXPECT_EQ(win::utf16ToUtf8(win::asU16(name)), "unknown Windows version");
    // The text is major.minor.build, a tab, then the extra string passed in.
    EXPECT_EQ(win::utf16ToUtf8(win::asU16(text)), "6.2.9200\tosbit 64");
    EXPECT_EQ(code, 0);
    // A buffer of 5 holds four characters and the terminator, so the name is cut to "Wind", while
    // the code 302 for Windows 7 is still reported.
    ASSERT_EQ(GetWinVerFrom(nt(6, 1, true, 7601), "osbit 32", tiny, 5, text, 64, &code), 1);
    EXPECT_EQ(win::utf16ToUtf8(win::asU16(tiny)), "Wind");
    EXPECT_EQ(code, 302);

    // Preset so that the call returning 0 can be shown to leave the buffer untouched.
    name[0] = 'x';
    EXPECT_EQ(GetWinVerFrom(nt(6, 1), "", name, 64, text, 64, nullptr), 0);
    EXPECT_EQ(name[0], 'x');  // nothing written
    // This platform: no version, FALSE after the unknown answer.
    EXPECT_EQ(GetWinVer(name, 64, text, 64, &code), 0);
    EXPECT_EQ(win::utf16ToUtf8(win::asU16(name)), "unknown Windows version");
    EXPECT_EQ(code, 0);
}

TEST(Env, VariablesMachineNameAndOsInfo) {
    // An empty value still counts as present, while a missing variable also reads back as empty,
    // so only HasEnvironmentVariable tells the two apart.
    Environment::SetEnvironmentVariableW("ORV_ENV_EMPTY", "");
    EXPECT_TRUE(Environment::HasEnvironmentVariable("ORV_ENV_EMPTY"));
    EXPECT_EQ(Environment::GetEnvironmentVariableW("ORV_ENV_EMPTY"), "");
    Environment::SetEnvironmentVariableW("ORV_ENV_X", "a b");
    EXPECT_EQ(Environment::GetEnvironmentVariableW("ORV_ENV_X"), "a b");
    EXPECT_FALSE(Environment::HasEnvironmentVariable("ORV_ENV_MISSING"));
    EXPECT_EQ(Environment::GetEnvironmentVariableW("ORV_ENV_MISSING"), "");

    // The buffer is zeroed and gethostname gets one byte less than its size, so the name stays
    // terminated even when cut.
    char host[256] = {};
    ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
    EXPECT_EQ(Environment::GetMachineName(), host);
    // With no Windows version the OS part is Unknown, and getOsInfo joins it to the host name with
    // a space.
    EXPECT_EQ(Environment::GetOSVersion(), "Unknown");
    EXPECT_EQ(getOsInfo(), std::string(host) + " Unknown");
}

namespace {
// Runs a shell command and returns its standard output; if it cannot start, the result is empty.
// The exit status is not looked at.
std::string run(const std::string& cmd) {
    std::string out;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
    return out;
}
}  // namespace

// Each run of the helper with ORV_TRACE_SINK set appends one start event line to the sink, so the
// four cases leave four identical lines. /DISABLEMEMPOOL sets nopool and the perftool argument
// gives perf level 65535; a numeric -PerfRecvHwnd adds one receiver, while a non-numeric one is
// ignored.
TEST(EnvModuleStart, LoadingRunsTheStartSequenceAndWritesTheMarker) {
    const std::string sink = std::string(std::getenv("TMPDIR")) + "/trace.txt";
    // Removed first so that only this test's runs count.
    std::remove(sink.c_str());
    const std::string helper = orvtest::binDir() + "/kornel_env_start";
    struct Case {
        std::string args;
        std::string expected;
    } cases[] = {
        {"", "perfLevel=0 stubs=2 window=1 endpoint=1 receivers=0 nopool=0\n"},
        {"x/perftoolx /DISABLEMEMPOOL",
         "perfLevel=65535 stubs=2 window=1 endpoint=1 receivers=0 nopool=1\n"},
        {"-PerfRecvHwnd=42", "perfLevel=0 stubs=2 window=1 endpoint=1 receivers=1 nopool=0\n"},
        {"-PerfRecvHwnd=abc", "perfLevel=0 stubs=2 window=1 endpoint=1 receivers=0 nopool=0\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run("ORV_TRACE_SINK=" + sink + " " + helper + " " + c.args), c.expected)
            << c.args;
    }
    EXPECT_EQ(run(helper), cases[0].expected);  // no session: no marker

    std::ifstream f(sink);
    std::stringstream ss;
    ss << f.rdbuf();
    // The expected line pins the exact formatting of the start event built from its provider id
    // and event descriptor.
    const std::string line = FormatTraceEvent(kStartProviderId, kStartEvent) + "\n";
    EXPECT_EQ(line,
              "{4C96D757-000B-4A95-B299-BAF6EC634CAA} id=101 version=0 channel=9 level=4 opcode=1 "
              "task=1 keyword=0x8000000000000000\n");
    EXPECT_EQ(ss.str(), line + line + line + line);
}
