/*
 * Checks the records the unified reporter builds, either byte for byte or member by member. It is
 * given a fixed identity and a sink that stores each pushed record. The fixture pins TZ to UTC and
 * runs on a manual clock, so every timestamp is known in advance. Each test pushes statements
 * through uplogW and reads back the stored project, key, store and JSON text; the identity read
 * from the system is checked on its own.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/log/zellog.h"
#include "base/unireport/uni_reporter.h"
#include "platform/win/clock.h"

namespace {

using zelunp::ReportBoker;
using zelunp::ReportIdentity;

// One record as the sink receives it, its four strings in the order of the sink's arguments.
struct Pushed {
    std::string project, key2, logStore, json;
};

// A reporter with a fixed identity, on a manual clock in UTC, whose records
// are kept here.
class UniReport : public ::testing::Test {
protected:
    // Setting TZ and then calling tzset makes the stamp print in UTC whatever the machine's zone;
    // TearDown undoes both for later tests.
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
    }
    void TearDown() override {
        unsetenv("TZ");
        tzset();
    }
    // The default identity values show up in the golden record as appname, lifeid, deviceid and
    // platformver, in that order. The sink captures this fixture, so a reporter must not outlive
    // it.
    ReportBoker make(ReportIdentity id = {"client.bin", "0a1b2c3d-0000-4000-8000-00000000abcd",
                                          "dev-9", "HOST Linux 6.1"}) {
        return ReportBoker(std::move(id), [this](const std::string& p, const std::string& k,
                                                 const std::string& s, const std::string& j) {
            pushed.push_back({p, k, s, j});
        });
    }
    // 2021-03-05 09:07:03.045 UTC.
    win::ManualClock clock_{0, 1614935223045};
    std::vector<Pushed> pushed;
};

// Every statement shares the same file and function, so only module and level vary between tests.
#define STATEMENT(module, level) \
    CZelLogStream((module), (level), "login/LoginImp", 1, "protocol::login::LoginImp::f")

TEST_F(UniReport, GoldenRecord) {
    ReportBoker r = make();
    r.updateAppid("ZelProto_Init", "app-1");
    r.updateUid("_bizOnLogined", 42);
    {
        CZelLogStream s = STATEMENT("Quirel", 1);
        s << "ZelProto_Login \"quoted\" " << 7;
        r.uplogW("Quirel", s, zelunp::LOG_ERROR, 3, "log");
    }
    ASSERT_EQ(pushed.size(), 1u);
    EXPECT_EQ(pushed[0].project, "zq-orvanto-client-quirel");
    EXPECT_EQ(pushed[0].key2, "client.bin");
    EXPECT_EQ(pushed[0].logStore, "zq-orvanto-client-quirel");
    // Members come in name order, and the quotes in the log text are escaped. LOG_ERROR is sent as
    // level 2, and the given type log becomes interface for this module. The timestamp is the
    // manual clock's time with milliseconds and a trailing newline.
    EXPECT_EQ(pushed[0].json,
              R"({"appid":"app-1","appname":"client.bin","code":3,"deviceid":"dev-9","level":2,)"
              R"("lifeid":"0a1b2c3d-0000-4000-8000-00000000abcd",)"
              R"("log":"ZelProto_Login \"quoted\" 7","module":"Quirel","nettype":"None",)"
              R"("platform":"PC","platformver":"HOST Linux 6.1",)"
              R"("timestamp":"2021-03-05 09:07:03.045\n","type":"interface","uid":42,)"
              R"("version":"1.0.0.1"})");
}

TEST_F(UniReport, TagMappingAndDefaults) {
    ReportBoker r = make();
    const struct {
        const char* module;
        const char* type;
        const char* sentModule;
        const char* sentType;
    } cases[] = {
        {"QuirelCallBack", "log", "Quirel", "callback"},
        {"Quirel", "anything", "Quirel", "interface"},
        {"QuirelLogin", "log", "QuirelLogin", "log"},
        {"Login", "kind", "Login", "kind"},
    };
    // QuirelCallBack is sent as module Quirel with type callback, and Quirel forces type interface
    // whatever was given. Other modules, QuirelLogin included, keep the module and type they were
    // given.
    for (const auto& c : cases) {
        pushed.clear();
        CZelLogStream s = STATEMENT(c.module, 1);
        s << "x";
        r.uplogW(c.module, s, zelunp::LOG_INFO, 0, c.type);
        ASSERT_EQ(pushed.size(), 1u);
        const std::string& j = pushed[0].json;
        EXPECT_NE(j.find(std::string("\"module\":\"") + c.sentModule + "\""), std::string::npos)
            << j;
        EXPECT_NE(j.find(std::string("\"type\":\"") + c.sentType + "\""), std::string::npos) << j;
        // Before any update: an empty appid and uid the number 0.
        EXPECT_NE(j.find(R"("appid":"")"), std::string::npos);
        EXPECT_NE(j.find(R"("uid":0,)"), std::string::npos);
    }
}

TEST_F(UniReport, SurrogatePairsBecomeOneCodePoint) {
    ReportBoker r = make();
    const struct {
        std::u16string text;
        std::string utf8;
    } cases[] = {
        {u"a\U0001F600b",
         "a\xF0\x9F\x98\x80"
         "b"},
        {std::u16string(u"x") + char16_t(0xD83D) + u"y", "x\xEF\xBF\xBDy"},  // lone high
        {std::u16string(u"x") + char16_t(0xDE00), "x\xEF\xBF\xBD"},          // lone low
        {std::u16string{char16_t(0xDE00), char16_t(0xD83D)}, "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {u"\u00e9\u4e2d", "\xC3\xA9\xE4\xB8\xAD"},
    };
    // A surrogate pair becomes one four-byte sequence. A lone half, high or low and in either
    // order, becomes the same three-byte sequence each time. Characters outside pairs take two or
    // three bytes.
    for (const auto& c : cases) {
        pushed.clear();
        CZelLogStream s = STATEMENT("Login", 1);
        s << c.text;
        r.uplogW("Login", s, zelunp::LOG_INFO, 0, "log");
        ASSERT_EQ(pushed.size(), 1u);
        EXPECT_NE(pushed[0].json.find("\"log\":\"" + c.utf8 + "\""), std::string::npos)
            << pushed[0].json;
    }
}

TEST_F(UniReport, DisabledStatementStillGoesAndBadIdentityIsCaught) {
    ReportBoker r = make();
    {
        CZelLogStream s = STATEMENT("Login", 60000);  // above every threshold
        ASSERT_FALSE(s.enabled());
        s << "not kept";
        r.uplogW("Login", s, zelunp::LOG_INFO, 0, "log");
    }
    // The record still goes out, but the text streamed into the disabled statement is not kept, so
    // its log member is empty.
    ASSERT_EQ(pushed.size(), 1u);
    EXPECT_NE(pushed[0].json.find(R"("log":"")"), std::string::npos);

    // A name that is not UTF-8 cannot be written: no record, no exception.
    ReportBoker bad = make({"bad\xff.bin", "", "", ""});
    pushed.clear();
    CZelLogStream s = STATEMENT("Login", 1);
    s << "y";
    bad.uplogW("Login", s, zelunp::LOG_INFO, 0, "log");
    EXPECT_TRUE(pushed.empty());
}

// The record is written without the JSON library, exactly as that library
// writes it: its own reading and writing give the same text back, every
// member as it was given; text it would refuse gives no record.
TEST_F(UniReport, RecordTextIsTheJsonLibrarysOwn) {
    // The NUL case gives its length explicitly so the NUL stays in the string. Each text fills
    // every identity member, the appid, the module and the type at once.
    const std::string written[] = {
        "plain",
        "quote \" backslash \\ slash /",
        std::string("controls \b\f\n\r\t \x01\x1f\x7f end"),
        std::string("nul \0 inside", 12),
        "utf-8 \xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF",
    };
    for (const std::string& text : written) {
        ReportBoker r = make({text, text, text, text});
        r.updateAppid("t", text);
        pushed.clear();
        CZelLogStream s = STATEMENT(text.c_str(), 1);
        s << "log";
        r.uplogW(text, s, zelunp::LOG_WARN, -12, text);
        ASSERT_EQ(pushed.size(), 1u) << text;
        const std::string& j = pushed[0].json;
        const nlohmann::json v = nlohmann::json::parse(j);
        // Parsing and dumping again must give back the same text, so the escaping and member order
        // match the library's compact output exactly.
        EXPECT_EQ(v.dump(), j);
        EXPECT_EQ(v["appid"], text);
        EXPECT_EQ(v["platformver"], text);
        EXPECT_EQ(v["type"], text);
        EXPECT_EQ(v["code"], -12);
    }
    // Each of these is malformed UTF-8; used as the appid, it must stop the record from being
    // pushed at all.
    const char* refused[] = {"\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE4\xB8", "\xFF"};
    for (const char* bad : refused) {
        ReportBoker r = make();
        r.updateAppid("t", bad);
        pushed.clear();
        CZelLogStream s = STATEMENT("Login", 1);
        r.uplogW("Login", s, zelunp::LOG_INFO, 0, "log");
        EXPECT_TRUE(pushed.empty()) << bad;
    }
}

TEST_F(UniReport, ConcurrentUpdatesAndRecordsStayWhole) {
    // The sink runs inside uplogW on this thread while the writer thread updates. Each record's
    // appid must be either the empty initial value or the full new one, never a mix of the two.
    ReportBoker r(ReportIdentity{"a", "b", "c", "d"}, [](const std::string&, const std::string&,
                                                         const std::string&, const std::string& j) {
        // Either update is seen whole.
        const bool before = j.find(R"("appid":"","appname")") != std::string::npos;
        const bool after = j.find(R"("appid":"a-long-application-id-value")") != std::string::npos;
        EXPECT_TRUE(before || after) << j;
    });
    std::thread writer([&] {
        for (int i = 0; i < 200; ++i) {
            r.updateAppid("t", "a-long-application-id-value");
            r.updateUid("t", static_cast<unsigned>(i));
        }
    });
    for (int i = 0; i < 200; ++i) {
        CZelLogStream s = STATEMENT("Login", 1);
        r.uplogW("Login", s, zelunp::LOG_INFO, 0, "log");
    }
    writer.join();
}

// The app name must be the test binary's name. Each life id has the UUID form and newLifeId gives
// a different one. The device id is 64 lower-case hex digits, the same on every call, and never
// contains the raw machine id.
TEST(UniReportIdentity, SystemValues) {
    const ReportIdentity id = ReportBoker::systemIdentity();
    EXPECT_EQ(id.appName, "kornel_tests");
    EXPECT_TRUE(
        std::regex_match(id.lifeId, std::regex("[0-9a-f]{8}(-[0-9a-f]{4}){3}-[0-9a-f]{12}")))
        << id.lifeId;
    EXPECT_NE(ReportBoker::newLifeId(), id.lifeId);
    EXPECT_TRUE(std::regex_match(id.deviceId, std::regex("[0-9a-f]{64}"))) << id.deviceId;
    EXPECT_EQ(ReportBoker::systemIdentity().deviceId, id.deviceId);
    // The raw system id never leaves the machine.
    std::ifstream in("/etc/machine-id");
    std::string raw;
    if (in >> raw && !raw.empty()) {
        EXPECT_EQ(id.deviceId.find(raw), std::string::npos);
    }
    EXPECT_FALSE(id.platformVer.empty());

    // Thread id strings are decimal digits and differ between this thread and another one.
    const std::string mine = zelunp::getThreadIdOfString();
    std::string other;
    std::thread([&] { other = zelunp::getThreadIdOfString(); }).join();
    EXPECT_TRUE(std::regex_match(mine, std::regex("[0-9]+")));
    EXPECT_NE(mine, other);
}

}  // namespace
