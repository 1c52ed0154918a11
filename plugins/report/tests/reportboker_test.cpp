// The ELK broker: the exact record, login id and placeholder rules, module
// ids, statistics fields and the user id.
#include "plugins/report/reportboker.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/win/clock.h"
#include "plugins/report/tests/report_test_env.h"
#include "testing/log_capture.h"
#include "testing/test_paths.h"
#include "testing/test_util.h"

namespace {

using ZelStatis::ReportBoker;

// Test harness: builds a ReportBoker with fixed device details and swaps its pusher for a lambda
// that records each push instead of sending it, always answering success.
struct Broker {
    Broker() : boker(device()) {
        boker.setPusher([this](const std::string& p, const std::string& k, const std::string& s,
                               const std::string& j) {
            // Only project, key, store and JSON text are captured; the fifth field is left at its
            // default.
            pushes.push_back({p, k, s, j, {}});
            return true;
        });
    }
    static ReportBoker::Device device() {
        ReportBoker::Device d;
        d.deviceName = "Linux";
        d.platformVersion = "Linux 6.1";
        d.version = "5.2.0";
        d.lifeId = "0f8fad5b-d9cb-469f-a165-70867728950e";
        return d;
    }
    // Parses the JSON text of the most recent push; a test must have caused at least one push
    // first, since back() on an empty vector is undefined.
    nlohmann::json last() const { return nlohmann::json::parse(pushes.back().json); }
    ReportBoker boker;
    std::vector<rpt::ElkPush> pushes;
};

// Builds a minimal event/click message for one module with the given login id and optional module
// id; every other field keeps its default.
QobElkMsg message(const std::string& module, const std::string& loginId,
                  const std::string& moduleId = "") {
    QobElkMsg m;
    m.type = "event";
    m.action = "click";
    m.module = module;
    m.loginid = loginId;
    m.moduleid = moduleId;
    return m;
}

// A login-flag message comes first, then a statistics message with every field set, under UTC and
// a fixed manual clock, so the pushed JSON can be compared byte for byte with the stored file.
TEST(ReportBoker, StatisticsRecordIsExact) {
    orvtest::ScopedTz tz("UTC");
    win::ManualClock clock(0, 1614848707042);
    Broker b;
    QobElkMsg login;
    login.flag = true;
    login.loginid = "L-42";
    b.boker.onMsg(login);
    EXPECT_TRUE(b.pushes.empty());  // login only: nothing is sent
    b.boker.setLessonId("lesson-9");

    QobElkMsg m;
    m.type = "statistics";
    m.loginid = "QOB_LOGINID_DOVADAVOV";
    m.action = "uploadlogfile";
    // Non-ASCII bytes in ext make the file comparison cover how text is encoded.
    m.ext = "13800000000 \xc3\xa9";
    m.msg = R"({"cause":"UserFeedback","feedback":"slow","url":"https://b.e/n1.zip"})";
    m.module = "report";
    m.delay = 1234;
    m.result = -5;
    m.uid = 77;
    b.boker.onMsg(m);
    ASSERT_EQ(b.pushes.size(), 1u);
    EXPECT_EQ(b.pushes[0].project, "zq-orvanto-client-k12app");
    EXPECT_EQ(b.pushes[0].key2, "v12_aduvudo");
    EXPECT_EQ(b.pushes[0].logStore, "zq-orvanto-client-k12app");
    EXPECT_EQ(b.pushes[0].json, rpt::readFile(orvtest::sourceDir() +
                                              "/plugins/report/tests/data/elk_statistics.json"));
}

TEST(ReportBoker, LoginIdsPlaceholdersAndModuleIds) {
    orvtest::LogCapture log;
    Broker b;
    // Before any login id: sent with an empty one, after the bug line.
    b.boker.onMsg(message("lesson", "QOB_LOGINID_DOVADAVOV"));
    EXPECT_EQ(b.last()["loginid"], "");
    EXPECT_EQ(log.countPrefix(u" bug!!! still no loginid for lesson"), 1u);
    EXPECT_FALSE(b.last().contains("delay"));
    EXPECT_FALSE(b.last().contains("result"));
    EXPECT_EQ(b.last()["ext"], "");
    EXPECT_EQ(b.last()["msg"], "");
    // With delay and result left out, the record holds exactly 17 keys.
    EXPECT_EQ(b.last().size(), 17u);

    // Two logins in a row: the change from A to B is logged once, and the login record carries the
    // login id as its moduleid.
    b.boker.onMsg(message("login", "A"));
    b.boker.onMsg(message("login", "B"));
    EXPECT_EQ(log.countPrefix(u"[changed]loginid from A to B"), 1u);
    EXPECT_EQ(b.last()["moduleid"], "B");
    EXPECT_EQ(b.boker.loginId(), "B");

    b.boker.setLessonId("L1");
    const struct {
        const char* module;
        const char* moduleId;
        const char* sent;
    } ids[] = {
        {"lesson", "", "L1"},
        {"lesson", "QOB_LOGINID_DOVADAVOV", "L1"},
        {"lesson", "L2", "L2"},  // kept, the difference logged
        {"room", "R7", "R7"},
    };
    // Each row sends the placeholder login id, which goes out as B; for lesson, an empty or
    // placeholder module id becomes the lesson id L1, while L2 is sent as given and the mismatch
    // logged once; room passes its id through.
    for (const auto& k : ids) {
        b.boker.onMsg(message(k.module, "QOB_LOGINID_DOVADAVOV", k.moduleId));
        EXPECT_EQ(b.last()["moduleid"], k.sent);
        EXPECT_EQ(b.last()["loginid"], "B");
    }
    EXPECT_EQ(log.countPrefix(u"bug!!! QOB_MD_LESSON id  L2 differ to L1"), 1u);
}

// A nonzero uid is remembered and a later zero does not reset it; text that is not valid UTF-8 is
// still pushed, with the bad bytes replaced.
TEST(ReportBoker, UserIdAndBadText) {
    Broker b;
    QobElkMsg m = message("room", "x");
    m.uid = 5;
    b.boker.onMsg(m);
    m.uid = 0;  // never clears it
    b.boker.onMsg(m);
    EXPECT_EQ(b.last()["uid"], 5u);
    m.msg = "bad \xff\xfe utf-8";  // converted, never a failure
    b.boker.onMsg(m);
    EXPECT_EQ(b.pushes.size(), 3u);
    EXPECT_EQ(b.last()["msg"], "bad \xef\xbf\xbd\xef\xbf\xbd utf-8");
}

}  // namespace
