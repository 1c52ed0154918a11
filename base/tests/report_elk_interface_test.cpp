/*
 * Tests the exported elk report interface. StartReport registers a named context carrying an app
 * id, name, version, uid, user name and test flag, and the Report and Update calls turn records
 * into JSON with that context's fields for worker threads to send to the fixture's scripted
 * server. The fixture fixes the device id and sets the time zone to UTC so record texts are
 * stable, and its teardown closes both context names so the module's workers stop. waitForRecords
 * gathers the arrays carried by all requests and counts report_type keys while it moves a manual
 * clock.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>

#include "base/newkornel/report/elk_report.h"
#include "base/tests/elk_test_util.h"
#include "platform/win/clock.h"

namespace {

using elktest::carriedArray;
using elktest::LogCapture;

class ElkInterface : public elktest::ElkTest {
protected:
    void SetUp() override {
        ElkTest::SetUp();
        stavlo::detail::setReportDeviceId("dev-1");
        // TZ=UTC with tzset keeps time conversions independent of the host's zone.
        setenv("TZ", "UTC", 1);
        tzset();
    }
    void TearDown() override {
        // Closes both names the tests use, whether or not the test already closed them.
        for (const char* name : {"app", "second"}) CloseReport(name);
        // Clears the device id so it does not carry over into other tests.
        stavlo::detail::setReportDeviceId("");
        unsetenv("TZ");
        tzset();
        ElkTest::TearDown();
    }
    // Everything the server got, as the JSON array texts joined, once it
    // holds n records (one request may carry several). The workers' sleeps
    // pass on `clock`, moved on meanwhile.
    std::string waitForRecords(std::size_t n, win::ManualClock& clock) {
        // The mover runs for the whole wait so the workers' virtual sleeps end and they send.
        webtest::ClockMover mover(clock, [] { return true; });
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (true) {
            std::string all;
            for (const auto& r : server_->requests()) all += carriedArray(r);
            std::size_t count = 0;
            // Each record holds exactly one report_type key, so the count of occurrences is the
            // record count.
            for (auto p = all.find("\"report_type\""); p != std::string::npos;
                 p = all.find("\"report_type\"", p + 1))
                ++count;
            // On time-out the EXPECT fails but the text is still returned, for the failure
            // messages.
            if (count >= n || std::chrono::steady_clock::now() > until) {
                EXPECT_GE(count, n) << all;
                return all;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
};

TEST_F(ElkInterface, GoldenLogErrorAndStatisticsRecords) {
    win::ManualClock clock(0, 1614935223045);  // 2021-03-05 09:07:03.045 UTC
    ASSERT_TRUE(StartReport("a1", "app", "2.0", "7", "bob", false));
    // The SYSTEMTIME fields are year, month, day of week, day, hour, minute, second and
    // milliseconds; the record's date prints them without zero padding, with milliseconds last
    // after a colon.
    SYSTEMTIME t{2021, 3, 5, 5, 9, 7, 3, 45};
    EXPECT_TRUE(ReportLog("app", &t, "boom", "a.cpp", 12, "f"));
    // The statistics kind is given by index; index 3 appears in the record as leave_group.
    EXPECT_TRUE(ReportStatistics("app", 3, "ok"));
    const std::string all = waitForRecords(2, clock);
    // The log record's sub_report_type is function:file[line], its keys are in alphabetical order,
    // and each record ends in a line feed.
    EXPECT_NE(all.find(R"({"appid":"a1","apptype":"pc","date":"2021-3-5 9:7:3:45",)"
                       R"("detail":"boom","device_id":"dev-1","report_type":"log","sid":"",)"
                       R"("statistics":"","statistics_result":"","sub_report_type":"f:a.cpp[12]",)"
                       R"("uid":"7","user_name":"bob"})"
                       "\n"),
              std::string::npos)
        << all;
    EXPECT_NE(all.find(R"({"appid":"a1","apptype":"pc","date":"2021-3-5 9:7:3:45",)"
                       R"("detail":"","device_id":"dev-1","report_type":"statistics","sid":"",)"
                       R"("statistics":"leave_group","statistics_result":"ok",)"
                       R"("sub_report_type":"","uid":"7","user_name":"bob"})"
                       "\n"),
              std::string::npos)
        << all;
    // The request query names the app, its version and the client_sdk event type.
    EXPECT_NE(server_->requests()[0].find("app_name=app&app_version=2.0&ev_type=client_sdk"),
              std::string::npos);
    CloseReport("app");  // the workers read the clock: they end before it
}

// An empty app name or a reused name is refused; the test flag is read only when the module
// starts, and it logs test mode:localhost.
TEST_F(ElkInterface, RegistryRulesAndRefusals) {
    EXPECT_FALSE(StartReport("a", "", "1", "u", "n", false));
    ASSERT_TRUE(StartReport("a", "app", "1", "u", "n", true));
    EXPECT_FALSE(StartReport("a", "app", "1", "u", "n", true));
    // The second context does not restart the module: its `test` is not read.
    ASSERT_TRUE(StartReport("b", "second", "1", "u", "n", false));
    EXPECT_EQ(LogCapture::instance().count("elk log sdk init......"), 1);
    EXPECT_EQ(LogCapture::instance().count("test mode:localhost"), 1);

    SYSTEMTIME t{2021, 1, 0, 1, 0, 0, 0, 0};
    // Refusals: an unknown context, null time or text, statistics index 8 or -1, a null user name,
    // and an empty context name.
    EXPECT_FALSE(ReportLog("nobody", &t, "d", "s", 1, "f"));
    EXPECT_FALSE(ReportError("app", nullptr, "d", "s", 1, "f"));
    EXPECT_FALSE(ReportLogW("app", nullptr, "s", 1, "f"));
    EXPECT_FALSE(ReportStatistics("app", 8, "x"));
    EXPECT_FALSE(ReportStatistics("app", -1, "x"));
    EXPECT_FALSE(UpdateReportUid("nobody", 1));
    EXPECT_FALSE(UpdateReportUsername("app", nullptr));
    EXPECT_FALSE(UpdateReportUsernameW("app", nullptr));
    EXPECT_FALSE(UpdateReportInfo("", "1", "2"));

    // Closing one context keeps the module; the last one stops its workers.
    CloseReport("second");
    // Closing one of two contexts keeps the module's workers running.
    EXPECT_GT(stavlo::detail::runningWorkers(), 0);
    CloseReport("app");
    EXPECT_EQ(stavlo::detail::runningWorkers(), 0);
    ASSERT_TRUE(StartReport("a", "app", "1", "u", "n", false));
    EXPECT_GT(stavlo::detail::runningWorkers(), 0);
    // Starting again after the last close initialises the module a second time.
    EXPECT_EQ(LogCapture::instance().count("elk log sdk init......"), 2);
}

// Wide texts are UTF-16 turned into UTF-8, so a surrogate pair gives four bytes; the uid prints as
// unsigned decimal up to the 32-bit maximum.
TEST_F(ElkInterface, UpdatesAndWideTexts) {
    win::ManualClock clock;
    ASSERT_TRUE(StartReport("a", "app", "1", "u", "n", false));
    EXPECT_TRUE(UpdateReportUid("app", 4294967295u));
    EXPECT_TRUE(UpdateReportUsernameW("app", u"\u00e9\U0001F600"));
    EXPECT_TRUE(ReportErrorW("app", u"x\U0001F600y", "s.cpp", 3, "g"));
    std::string all = waitForRecords(1, clock);
    EXPECT_NE(all.find(R"("detail":"x)"
                       "\xF0\x9F\x98\x80"
                       R"(y")"),
              std::string::npos)
        << all;
    EXPECT_NE(all.find(R"("report_type":"error")"), std::string::npos);
    EXPECT_NE(all.find(R"("sub_report_type":"g:s.cpp[3]")"), std::string::npos);
    EXPECT_NE(all.find(R"("uid":"4294967295","user_name":")"
                       "\xC3\xA9\xF0\x9F\x98\x80"
                       "\""),
              std::string::npos)
        << all;

    // Later updates replace the context fields, and the user name set last wins.
    EXPECT_TRUE(UpdateReportInfo("app", "12", "carol"));
    EXPECT_TRUE(UpdateReportUsername("app", "dave"));
    EXPECT_TRUE(ReportLogW("app", u"second", "s.cpp", 4, "g"));
    // Requests accumulate on the server, so two records means the earlier one plus the new one.
    all = waitForRecords(2, clock);
    EXPECT_NE(all.find(R"("detail":"second","device_id":"dev-1","report_type":"log",)"),
              std::string::npos);
    EXPECT_NE(all.find(R"("uid":"12","user_name":"dave"})"), std::string::npos) << all;
}

// FormatA formats into a per-thread buffer and returns a pointer to it: 2047 characters fit with
// the terminator, 2048 give an empty string, and a null format gives an empty string too.
TEST(ElkFormatA, BoundsAndPerThreadBuffers) {
    EXPECT_STREQ(FormatA("%s-%d", "x", 5), "x-5");
    const std::string fits(2047, 'a');
    EXPECT_EQ(std::string(FormatA("%s", fits.c_str())), fits);
    const std::string over(2048, 'a');
    EXPECT_STREQ(FormatA("%s", over.c_str()), "");
    EXPECT_STREQ(FormatA(nullptr), "");
    const char* mine = FormatA("main");
    std::string theirs;
    // Another thread's call writes to its own buffer, so the main thread's result stays intact.
    std::thread([&] { theirs = FormatA("other %d", 1); }).join();
    EXPECT_STREQ(mine, "main");
    EXPECT_EQ(theirs, "other 1");
}

}  // namespace
