/*
 * Checks ParsePerfSwitches on command lines given both as one joined string and as an argument
 * list, comparing the three flags and the ordered list of receiver and log-file actions field by
 * field. It also checks which CPerfConfig fields enableAll and disableAll change and which they
 * leave alone.
 */
#include <gtest/gtest.h>

#include "base/perflog/perfconfig.h"

using Perf::ParsePerfSwitches;
using Perf::PerfSwitchAction;

TEST(PerfSwitches, ParsesTheCommandLine) {
    using A = PerfSwitchAction;
    // The cases show how parsing works. perftool is found inside a longer argument. The
    // -PerfRecvHwnd= number skips leading spaces, stops at the first non-digit, gives 0 when no
    // digit follows and saturates at 0xFFFFFFFF. An empty value adds no action, a log-file value
    // is taken whole even when it looks like a switch, and actions keep command-line order.
    struct Case {
        std::vector<std::u16string> args;
        bool perfTool, makePerf, noPool;
        std::vector<A> actions;
    } cases[] = {
        {{u"app"}, false, false, false, {}},
        {{u"app", u"x/perftoolx"}, true, false, false, {}},
        {{u"app", u"/makeperf"}, false, true, false, {}},
        {{u"app", u"/DisableMemPool"}, false, false, true, {}},
        {{u"app", u"-PerfRecvHwnd=1234"}, false, false, false, {{A::Receiver, 1234, {}}}},
        {{u"app", u"-PerfRecvHwnd=  77z"}, false, false, false, {{A::Receiver, 77, {}}}},
        {{u"app", u"-PerfRecvHwnd=abc"}, false, false, false, {{A::Receiver, 0, {}}}},
        {{u"app", u"-PerfRecvHwnd=99999999999"},
         false,
         false,
         false,
         {{A::Receiver, 0xFFFFFFFF, {}}}},
        {{u"app", u"-PerfRecvHwnd="}, false, false, false, {}},
        {{u"app", u"-PerfRecvHwnd=-PerfLogFile=/tmp/x.plg"},
         false,
         false,
         false,
         {{A::Receiver, 0, {}}}},
        {{u"app", u"-PerfLogFile=-PerfRecvHwnd="},
         false,
         false,
         false,
         {{A::LogFile, 0, u"-PerfRecvHwnd="}}},
        {{u"app", u"-PerfLogFile=/tmp/a b.plg", u"-PerfLogFile="},
         false,
         false,
         false,
         {{A::LogFile, 0, u"/tmp/a b.plg"}}},
        {{u"app", u"-PerfLogFile=/a.plg", u"-PerfRecvHwnd=5"},
         false,
         false,
         false,
         {{A::LogFile, 0, u"/a.plg"}, {A::Receiver, 5, {}}}},
    };
    for (const Case& c : cases) {
        std::u16string line;
        // Joins the arguments with single spaces into the line that the parser also receives.
        for (const auto& a : c.args) line += (line.empty() ? u"" : u" ") + a;
        SCOPED_TRACE(std::string(line.begin(), line.end()));
        const auto s = ParsePerfSwitches(line, c.args);
        EXPECT_EQ(s.perfTool, c.perfTool);
        EXPECT_EQ(s.makePerf, c.makePerf);
        EXPECT_EQ(s.disableMemPool, c.noPool);
        EXPECT_EQ(s.actions, c.actions);
    }
}

TEST(PerfSwitches, DisableMemPoolIsSeenInTheFirst259UnitsOnly) {
    const std::u16string pad(250, u'x');
    // At the front the 15-unit switch ends at unit 15. Behind 250 units of padding and a space it
    // would end at unit 266, past the 259 units examined.
    EXPECT_TRUE(ParsePerfSwitches(u"/disablemempool" + pad, {}).disableMemPool);
    EXPECT_FALSE(ParsePerfSwitches(pad + u" /disablemempool", {}).disableMemPool);
}

TEST(PerfSwitches, EnableAllAndDisableAllKeepTheirOwnFields) {
    Perf::CPerfConfig c;
    c.stubsEnabled = 0;
    c.longDispatchReport = 0;
    // enableAll sets the level to 65535 and four switches to 1 but leaves stubsEnabled at 0.
    // disableAll zeroes the level and three samplers and keeps multiProcessStubs and
    // longDispatchReport.
    c.enableAll();
    EXPECT_EQ(c.perfLevel.load(), 65535u);
    EXPECT_EQ(c.stackSampling.load() + c.timeSampling + c.wmiSampling + c.multiProcessStubs, 4u);
    EXPECT_EQ(c.stubsEnabled.load(), 0u);
    c.disableAll();
    EXPECT_EQ(c.perfLevel.load() + c.stackSampling + c.timeSampling + c.wmiSampling, 0u);
    EXPECT_EQ(c.multiProcessStubs.load(), 1u);
    EXPECT_EQ(c.longDispatchReport.load(), 1u);
}
