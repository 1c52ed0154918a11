// The component and its facade: the once-per-lesson rule, synchronous
// uploads with their wait, the scene check, the module going away with a
// waiter pending, and one upload end to end through the real upload plug-in
// to the object-storage fixture.
#include "plugins/report/stavlo.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include "platform/drovil/app_data_path.h"
#include "platform/win/folders.h"
#include "platform/win/strings.h"
#include "plugins/report/qobmanager.h"
#include "plugins/report/tests/report_test_env.h"
#include "testing/log_capture.h"
#include "testing/loopback_tls.h"
#include "testing/oss_fixture.h"
#include "testing/qt_app.h"
#include "testing/secret_scan.h"
#include "testing/test_paths.h"
#include "testing/test_util.h"

// The port this program offers to the plug-in modules it loads.
extern "C" __attribute__((visibility("default"))) IWebApiPort* orvHostWebApiPort() {
    return rpt::g_hostPort.load();
}

namespace {

namespace fs = std::filesystem;

class StavloTest : public ::testing::Test {
protected:
    void SetUp() override {
        rpt::usePort(&port_);
        ZelStatis::QobManager::instance().setLogDir(dir_.path());
        rpt::writeFile(dir_.path() / "studara.lg", "log\n");
    }
    void TearDown() override {
        brenlo_.hold(false);
        rpt::settle(port_, &brenlo_);
        Stavlo::setSyncWait(std::chrono::milliseconds(30000));
        rpt::usePort(nullptr);
    }
    static Stavlo& s() { return Stavlo::instance(); }
    QobUpLogReq request(rpt::ResultBox* box = nullptr) {
        QobUpLogReq r;
        r.name = "user";
        r.type = 22;
        r.desc = "end of class";
        r.lessonId = "lesson-s";
        if (box) r.callback = box->callback();
        return r;
    }

    orvtest::FakeWebApiPort port_;
    rpt::FakeBrenlo brenlo_;
    rpt::ElkRecorder elk_;
    rpt::TempDir dir_;
};

TEST_F(StavloTest, OncePerLessonPassesEachLessonOnce) {
    orvtest::LogCapture log;
    // The last lesson id lives as long as the process: ids of this run only.
    const std::string run = ZelStatis::QobManager::instance().newContextId();
    const auto announce = [&](const std::string& lesson) {
        QobUpLogReq r;
        r.oncePerLesson = true;
        r.lessonId = lesson + run;
        EXPECT_TRUE(s().ZelRpt_UpLog(r));
        return log.countPrefix(u"QobManager::UpLog set lessionid from ");
    };
    EXPECT_EQ(announce("once-A"), 1u);
    EXPECT_EQ(announce("once-A"), 1u);         // not passed on again
    EXPECT_TRUE(s().ZelRpt_UpLog(request()));  // an upload in between changes nothing
    EXPECT_EQ(announce("once-A"), 1u);
    EXPECT_EQ(announce("once-B"), 2u);
    EXPECT_EQ(announce("once-A"), 3u);
    EXPECT_EQ(log.countPrefix(u"ZelRpt_UpLog userinfo[qob_req_"), 4u);
    rpt::settle(port_, &brenlo_);
    EXPECT_EQ(port_.feedbacks().size(), 1u);
}

TEST_F(StavloTest, SyncLogReturnsAtOnceAndDeliversTheResult) {
    rpt::ResultBox box;
    brenlo_.hold(true);
    const std::string id = s().ZelRpt_SyncLog(request(&box));
    ASSERT_EQ(id.rfind("qob_req_", 0), 0u);
    ASSERT_TRUE(brenlo_.waitQueued(1));
    EXPECT_TRUE(box.results().empty());  // the upload is still on its way
    brenlo_.hold(false);
    ASSERT_TRUE(box.wait());
    rpt::settle(port_, &brenlo_);
    ASSERT_EQ(box.results().size(), 1u);
    EXPECT_TRUE(box.results()[0].success);
    EXPECT_EQ(box.results()[0].context, id);
    EXPECT_EQ(port_.feedbacks().at(0).type, 22);
}

TEST_F(StavloTest, SyncLogTimesOutOnceAndDropsTheLateResult) {
    orvtest::LogCapture log;
    Stavlo::setSyncWait(std::chrono::milliseconds(0));  // the 30 s have passed
    rpt::ResultBox box;
    brenlo_.hold(true);
    const std::string id = s().ZelRpt_SyncLog(request(&box));
    ASSERT_TRUE(box.wait());
    EXPECT_FALSE(box.results()[0].success);
    EXPECT_EQ(box.results()[0].message, "UpLog timeout");
    EXPECT_EQ(box.results()[0].context, "");
    EXPECT_EQ(box.results()[0].detail, "ZelRpt_SyncLog [" + id +
                                           "] async false name:user type 22 desc:end of class "
                                           "err_code  0 lessonid lesson-s");
    brenlo_.hold(false);
    rpt::settle(port_, &brenlo_);
    EXPECT_EQ(box.results().size(), 1u);  // the manager's result came too late
    EXPECT_EQ(port_.feedbacks().size(), 1u);

    // Without a callback the upload still runs; only a line is written.
    Stavlo::setSyncWait(std::chrono::milliseconds(30000));
    s().ZelRpt_SyncLog(request());
    rpt::settle(port_, &brenlo_);
    EXPECT_TRUE(orvtest::waitFor([&] { return s().waiters() == 0; }));
    EXPECT_EQ(log.countPrefix(u"bug!!! ZelRpt_SyncLog ready,but no usercb UpLog ready"), 1u);
    EXPECT_EQ(port_.feedbacks().size(), 2u);
}

TEST_F(StavloTest, SceneCheckAndInit) {
    const struct {
        const char* scene;
        int answer;
    } scenes[] = {{"normal", 0}, {"networkResume", 0}, {"flash", 0},
                  {"", -1},      {"Normal", -1},       {nullptr, -1}};
    for (const auto& k : scenes) EXPECT_EQ(s().CheckScene(k.scene, 0, 0, nullptr), k.answer);

    s().init();
    const fs::path expected = fs::path(win::appDataFolder()) / "Orvanto" / "clientsdk" / "log" / "";
    EXPECT_EQ(ZelStatis::QobManager::instance().logDir(), expected);
    EXPECT_EQ(win::utf16ToUtf8(AppDataPath::GetLogPath()).back(), '/');
    s().setLoginUser("sid-1");
    EXPECT_EQ(ZelStatis::QobManager::instance().loginUser(), "sid-1");
}

TEST(StavloModule, UnloadWithAWaiterPending) {
    // A program of its own loads libstavlo.so, leaves a synchronous upload
    // waiting and ends: the waiter is told and joined before the module goes.
    const std::string helper = orvtest::binDir() + "/stavlo_unload";
    EXPECT_EQ(orvtest::runProgram(helper, orvtest::binDir() + "/libstavlo.so"), 0);
}

// One log upload through the real upload plug-in to the object-storage
// fixture, with the report posted to the fake web API.
TEST(StavloEndToEnd, UpLogPutsTheArchiveAndPostsTheReport) {
    orvtest::qtApp();
    const std::string keyId = "STS.E2eKeyId";
    const std::string secret = "E2e/Secret+Value9";
    const std::string token = "CAIS-e2e+Token/xyz==";
    orvtest::OssFixture oss;
    oss.addCredentials(keyId, secret, token);
    oss.setKeepBodyLimit(1 << 20);
    orvtest::trustLoopbackCert(oss.settings());
    orvtest::FakeWebApiPort port;
    rpt::usePort(&port);
    rpt::ElkRecorder elk;
    rpt::TempDir dir;
    ZelStatis::QobManager::instance().setLogDir(dir.path());
    rpt::writeFile(dir.path() / "studara.lg", std::string(100000, 'L'));
    rpt::writeFile(dir.path() / "zq" / "z.log", "zq\n");
    orvtest::LogCapture log;

    ASSERT_TRUE(kavrin::comMgr()->loadPlugin(orvtest::binDir() + "/libbrenlo.so"));
    apiconst::ALiYunAuthorizatio auth;
    auth.AccessKeyId = keyId;
    auth.AccessKeySecret = secret;
    auth.SecurityToken = token;
    auth.Expiration = "2037-01-01T00:00:00Z";
    auth.StatusCode = 200;
    port.queueAuth(true, "", auth);
    std::atomic<bool> authed{false};
    {
        comptr<IBrenlo> brenlo = kavrin::comMgr()->find<IBrenlo>("com.zq.brenlo");
        ASSERT_TRUE(brenlo);
        brenlo->Init(orvtest::OssFixture::kEndpoint, "log-bucket", "pub-bucket");
        brenlo->getAliAuth([&](AliAuth) { authed = true; });
    }
    ASSERT_TRUE(orvtest::processEventsUntil([&] { return authed.load(); }));
    QCoreApplication::sendPostedEvents();  // the credentials reach the upload core

    QobUpLogReq r;
    r.name = "13800000000";
    r.type = 10;
    r.desc = "no sound";
    ASSERT_TRUE(Stavlo::instance().ZelRpt_UpLog(r));
    ASSERT_TRUE(orvtest::processEventsUntil([&] { return port.feedbacks().size() == 1; }, 30000));
    rpt::settle(port);

    const auto puts = oss.requests();
    ASSERT_EQ(puts.size(), 1u);
    EXPECT_EQ(puts[0].method, "PUT");
    EXPECT_EQ(puts[0].bucket, "log-bucket");
    EXPECT_EQ(puts[0].key, "n0.zip");
    EXPECT_TRUE(puts[0].signatureOk);
    EXPECT_TRUE(puts[0].tokenOk);
    EXPECT_EQ(puts[0].status, 200);
    EXPECT_EQ(puts[0].body, rpt::readFile(dir.path() / "n0.zip"));
    EXPECT_EQ(port.feedbacks()[0].log, "https://log-bucket.oss.orvtest/n0.zip");
    EXPECT_EQ(port.feedbacks()[0].feedback, "UserFeedbackno sound");
    EXPECT_EQ(elk.pushes().size(), 1u);

    // No credential in the clear in what the reporting and upload plug-ins
    // wrote (the names of the calls that ask for names and credentials aside,
    // which read like one).
    std::string written;
    for (const auto& l : log.lines())
        if (l.module == "ZelRPT" || l.module == "AOSS" || l.module == "ZelElk")
            written += win::utf16ToUtf8(l.text) + "\n";
    ASSERT_NE(written.find("onUploadAliyun UpLoadLog call success"), std::string::npos);
    for (const std::string call :
         {"getUpLoadALiYunAuthorization", "getAuthorization", "sendAuthorization"})
        for (std::size_t at = written.find(call); at != std::string::npos;
             at = written.find(call, at))
            written.erase(at, call.size());
    EXPECT_EQ(orvtest::findSecret(written, {secret, token}), "") << written;
    rpt::usePort(nullptr);
}

}  // namespace
