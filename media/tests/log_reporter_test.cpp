// The media log reporter: one JSON record per reporting statement, and the
// library's zelunp functions kept apart from the base library's.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "media/report/media_log_reporter.h"
#include "media/report/report_log.h"
#include "media/tests/media_test_util.h"

namespace {

using zelunp::ReportBoker;

// The four strings one sink call receives: project, key2, store, and the JSON record.
struct Pushed {
    std::string project, key2, store, json;
};

// Catches the library reporter's records while it lives.
class SinkCapture {
public:
    // Installs a sink on the process-wide reporter. Each push is appended under m_ because withMsg
    // reads the same vector.
    SinkCapture() {
        ReportBoker::reporter().setSink([this](const std::string& p, const std::string& k,
                                               const std::string& s, const std::string& j) {
            std::lock_guard<std::mutex> g(m_);
            pushed_.push_back({p, k, s, j});
        });
    }
    // An empty function removes the sink, so the reporter no longer calls into this object once it
    // is gone.
    ~SinkCapture() { ReportBoker::reporter().setSink({}); }
    // Other statements may also push records while the capture lives, so records are picked out by
    // their parsed msg field.
    std::vector<Pushed> withMsg(const std::string& msg) {
        std::lock_guard<std::mutex> g(m_);
        std::vector<Pushed> out;
        for (const auto& p : pushed_)
            if (nlohmann::json::parse(p.json)["msg"] == msg) out.push_back(p);
        return out;
    }

private:
    std::mutex m_;
    std::vector<Pushed> pushed_;
};

TEST(MediaLogReporter, RecordKeysInOrderAndZerosBeforeTheUpdates) {
    std::vector<Pushed> seen;
    // A separate reporter with its own sink; its first argument comes back as platformver.
    ReportBoker r("Linux 6.1", [&](const std::string& p, const std::string& k, const std::string& s,
                                   const std::string& j) {
        seen.push_back({p, k, s, j});
    });
    // This record is pushed before any id is set, so its appid, uid and sid are 0.
    r.uplogW("[ActiveSvr]", "before", zelunp::LOG_INFO, 0);
    r.setAppid(10000);
    r.setUid(9001);
    r.setSid(42);
    // LOG_ERROR appears as level 2 in the record, and the message contains a two-byte UTF-8
    // character.
    r.uplogW("[ActiveSvr]", "n\xC3\xA4h", zelunp::LOG_ERROR, -5);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].project, "zq-orvanto-client-ornatek");
    EXPECT_EQ(seen[0].key2, "ZelOrnatekPC");
    EXPECT_EQ(seen[0].store, "zq-orvanto-client-ornatek");

    const auto first = nlohmann::json::parse(seen[0].json);
    EXPECT_EQ(first["appid"], 0);
    EXPECT_EQ(first["uid"], 0);
    EXPECT_EQ(first["sid"], 0);

    const auto j = nlohmann::json::parse(seen[1].json);
    std::vector<std::string> keys;
    // nlohmann::json stores objects in a std::map, so this key list comes out sorted whatever
    // order was written; the raw-text check below tests the actual output order.
    for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"appid", "code", "level", "module", "msg", "nettype",
                                              "platform", "platformver", "sid", "timestamp", "type",
                                              "uid", "version"}));
    // Ten characters: no space after the colon, appid first, and its value 10000 begins with 1.
    EXPECT_EQ(seen[1].json.substr(0, 10), "{\"appid\":1");  // compact, in that order
    EXPECT_EQ(j["appid"], 10000);
    EXPECT_EQ(j["uid"], 9001);
    EXPECT_EQ(j["sid"], 42);
    EXPECT_EQ(j["level"], 2);
    EXPECT_EQ(j["code"], -5);
    EXPECT_EQ(j["module"], "[ActiveSvr]");
    EXPECT_EQ(j["msg"], "n\xC3\xA4h");
    EXPECT_NE(seen[1].json.find("n\xC3\xA4h"), std::string::npos);  // UTF-8, not escaped
    EXPECT_EQ(j["platform"], "PC");
    EXPECT_EQ(j["platformver"], "Linux 6.1");
    EXPECT_EQ(j["nettype"], "None");
    EXPECT_EQ(j["type"], "log");
    EXPECT_EQ(j["version"], "Ornatek_2.0.2.1");
}

TEST(MediaLogReporter, TimestampEndsWithALineFeed) {
    const std::string t = ReportBoker::timestampNow();
    // The timestamp has milliseconds, and the line feed is part of the returned string.
    EXPECT_TRUE(std::regex_match(t, std::regex(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3}\n)")))
        << t;
}

TEST(MediaLogReporter, AStatementThatIsNotUtf8IsLoggedNotPushed) {
    std::vector<std::string> seen;
    ReportBoker r("os", [&](const std::string&, const std::string&, const std::string&,
                            const std::string& j) { seen.push_back(j); });
    mediatest::LogCapture log;
    // 0xFF cannot occur in UTF-8; the statement yields no push and exactly one log line instead.
    r.uplogW("[x]", "bad \xFF byte", zelunp::LOG_INFO, 0);
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(log.countContaining("uplogW EXCEPTION "), 1);
}

TEST(MediaLogReporter, ReportingStatementWritesItsLineAndItsRecord) {
    SinkCapture sink;
    mediatest::LogCapture log;
    // A single reporting statement produces both a log line under its module and a record whose
    // msg is the streamed text.
    MRLOG("[ActiveSvr]", "ActiveSvr", "test") << "qos line " << 7;
    const auto records = sink.withMsg("qos line 7");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(nlohmann::json::parse(records[0].json)["module"], "[ActiveSvr]");
    EXPECT_EQ(log.count("[ActiveSvr]", "qos line 7"), 1);

    // The exports reach this library's reporter.
    zelunp::api_updateSid(31);
    MRLOG("[ActiveSvr]", "ActiveSvr", "test") << "after sid";
    const auto after = sink.withMsg("after sid");
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(nlohmann::json::parse(after[0].json)["sid"], 31);
    zelunp::api_updateSid(0);
}

// Both libraries export zelunp::api_updateWanIp(std::string) and each binds
// its own: the two symbols live in their own modules.
TEST(MediaLogReporter, EachLibraryKeepsItsOwnZelunpExports) {
    // dlsym takes the mangled symbol string, so the function is looked up by this name.
    const char* const name =
        "_ZN6zelunp15api_updateWanIpENSt7__cxx1112basic_stringIcSt11char_"
        "traitsIcESaIcEEE";
    // RTLD_NOLOAD returns a handle only if the library is already loaded, so both must be in the
    // process already. Each handle adds a reference, which the dlclose calls at the end release.
    void* media = dlopen("libmediora.so", RTLD_NOW | RTLD_NOLOAD);
    void* base = dlopen("libkornel.so", RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(media, nullptr);
    ASSERT_NE(base, nullptr);
    void* fromMedia = dlsym(media, name);
    void* fromBase = dlsym(base, name);
    ASSERT_NE(fromMedia, nullptr);
    ASSERT_NE(fromBase, nullptr);
    // Different addresses mean each library has its own definition rather than one binding to the
    // other's.
    EXPECT_NE(fromMedia, fromBase);
    Dl_info mi{}, bi{};
    ASSERT_NE(dladdr(fromMedia, &mi), 0);
    ASSERT_NE(dladdr(fromBase, &bi), 0);
    // dladdr reports the file that contains each address, confirming which module defines each
    // symbol.
    EXPECT_NE(std::string(mi.dli_fname).find("libmediora.so"), std::string::npos);
    EXPECT_NE(std::string(bi.dli_fname).find("libkornel.so"), std::string::npos);
    // Functions only this library has are found in it alone.
    EXPECT_NE(dlsym(media, "_ZN6zelunp13api_updateSidEj"), nullptr);
    // The base library has no api_updateSid at all.
    EXPECT_EQ(dlsym(base, "_ZN6zelunp13api_updateSidEj"), nullptr);
    dlclose(media);
    dlclose(base);
}

}  // namespace
