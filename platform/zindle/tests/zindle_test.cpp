// The report SDK stand-in: what its logging backend writes, and the backend
// hook the tests of its callers use.
#include "platform/zindle/zindle.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/log/zellog.h"
#include "platform/zindle/zindle_backend.h"
#include "testing/recording_zindle.h"

namespace {

// Lines that the zindle module logs, collected by tap; lines from other modules are dropped.
std::vector<std::u16string> g_lines;
void tap(unsigned short, const char*, const char* module, const unsigned short* message) {
    if (std::string(module) == "zindle") g_lines.push_back(win::asU16(message));
}

TEST(Zindle, LogsEveryCallButNeverTheKey) {
    g_lines.clear();
    ZelSetLogFilter(tap);
    // A 32-character key, of which only the length may show up in the log.
    StartZindle("0123456789abcdef0123456789abcdef", "1.2.3", "app");
    // This value is above the signed 32-bit range, so the expected line shows it printed as
    // unsigned.
    SetReportUser(4000000001u);
    ReportMetricsCount(50239, "PBAPLoginReqURI", "request_count", 1, 1);
    ReportMetricsReturnCode(50239, "PBAPLoginResURI", 35, "0");
    QuitZindle();
    StartZindle(nullptr, nullptr, nullptr);  // null texts are empty ones
    // Removing the filter before the comparison keeps later logging out of g_lines.
    ZelSetLogFilter(nullptr);
    const std::vector<std::u16string> want = {
        u"StartZindle, app=app ver=1.2.3 key length=32",
        u"SetReportUser, uid=4000000001",
        u"ReportMetricsCount, id=50239 name=PBAPLoginReqURI key=request_count value=1 weight=1",
        u"ReportMetricsReturnCode, id=50239 name=PBAPLoginResURI elapsed=35 code=0",
        u"QuitZindle",
        u"StartZindle, app= ver= key length=0",
    };
    EXPECT_EQ(g_lines, want);
}

TEST(Zindle, BackendsNestAndTheLoggingOneComesBack) {
    std::vector<std::string> outer, inner;
    {
        // Each recorder takes the calls while it is the newest; the expected lists require that
        // destroying b hands the calls back to a.
        orvtest::RecordingZindle a;
        SetReportUser(1);
        {
            orvtest::RecordingZindle b;
            ReportMetricsReturnCode(7, "n", -3, "504");
            inner = b.calls();
        }
        QuitZindle();
        outer = a.calls();
    }
    EXPECT_EQ(outer, (std::vector<std::string>{"SetReportUser 1", "QuitZindle"}));
    EXPECT_EQ(inner, (std::vector<std::string>{"ReportMetricsReturnCode 7 n -3 504"}));
    // A null result once both recorders are gone shows that the logging backend is in place again.
    EXPECT_EQ(zindle::setBackend(nullptr), nullptr);
}

}  // namespace
