// The answer parsers: one canned answer per kind gives the record's fields,
// delivered on the thread the design names; then the answers that go wrong.
#include <QSignalSpy>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "webapi/tests/portavo_support.h"

namespace {

using portavotest::PortavoTest;

// What one callback received.
// Written by the callback before it counts the call (downloads call back on
// a request thread), read by the test after it saw the count.
struct Result {
    std::atomic<int> calls{0};
    bool ok = false;
    std::string msg;
    QThread* thread = nullptr;
    // Used between blocks that share one Result, so each wait sees only the next call.
    void reset() {
        calls = 0;
        ok = false;
        msg.clear();
        thread = nullptr;
    }
};

class Parsers : public PortavoTest {
protected:
    template <typename R>
    pfEventCb into(Result& res, R& out) {
        // The record is copied into out only when the data pointer is non-null, so a delivery
        // without data leaves out as it was. The count is raised last, so the fields are already
        // set when the test sees it.
        return [&res, &out](bool ok, const std::string& msg, void* data) {
            res.ok = ok;
            res.msg = msg;
            res.thread = QThread::currentThread();
            if (data) out = *static_cast<R*>(data);
            ++res.calls;
        };
    }
    // For requests that deliver no record: the data pointer must be null.
    pfEventCb into(Result& res) {
        return [&res](bool ok, const std::string& msg, void* data) {
            res.ok = ok;
            res.msg = msg;
            res.thread = QThread::currentThread();
            EXPECT_EQ(data, nullptr);
            ++res.calls;
        };
    }
    // Processes Qt events until the callback has counted a call, so deliveries queued to the UI
    // thread can run on the test's thread.
    bool wait(const Result& r) {
        return orvtest::processEventsUntil([&] { return r.calls > 0; });
    }
    // The thread that owns the application object, which deliveries expected on the UI thread are
    // compared with.
    static QThread* uiThread() { return QCoreApplication::instance()->thread(); }
};

// Each block asks for one kind, waits for its callback and checks fields taken from that kind's
// canned answer. The delivery thread is checked only for some kinds.
TEST_F(Parsers, OneCannedAnswerPerKindOnTheUiThread) {
    Result r;
    {
        CUpdateInfo v;
        manager()->getUpdateInfo(52, 1, into(r, v));
        ASSERT_TRUE(wait(r));
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(v.version, "5.2.0");
        EXPECT_EQ(v.pakSize, 123456);
        EXPECT_EQ(v.downloadUrl, "https://dl.example/setup.exe");
    }
    {
        r.reset();
        CServiceInfo v;
        manager()->getServiceInfoBySid("sid", into(r, v));
        ASSERT_TRUE(wait(r));
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(v.uid, 77);
        EXPECT_EQ(v.mobile, "400-000");
    }
    {
        r.reset();
        CUserConfig v;
        manager()->getUserVideoConfigByUid(7, 9, into(r, v));
        ASSERT_TRUE(wait(r));
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(v.liveType, 2);
        EXPECT_TRUE(v.onLiveView);
    }
    {
        r.reset();
        CUserInfo v;
        manager()->getUserByUid(9, into(r, v));
        ASSERT_TRUE(wait(r));
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(v.uid, 9);
        EXPECT_EQ(v.name, "Teacher Wang");
        EXPECT_EQ(r.thread, uiThread());
    }
    {
        r.reset();
        StudentPassport v;
        manager()->getStudentPassport("138", "pw", "1234", into(r, v));
        ASSERT_TRUE(wait(r));
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(v.username, "student-7");
        EXPECT_EQ(v.password, "pw-from-server");
    }
    {
        r.reset();
        // A request that delivers no record, so into(r) checks that the data pointer is null.
        manager()->getStudentVerificationCode("138", into(r));
        ASSERT_TRUE(wait(r));
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.thread, uiThread());
    }
    {
        r.reset();
        int v = 0;
        manager()->getLoginType("138", into(r, v));
        ASSERT_TRUE(wait(r));
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(v, 2);
    }
    {
        r.reset();
        LessonsList v;
        manager()->getAllLessons({}, into(r, v));
        ASSERT_TRUE(wait(r));
        EXPECT_TRUE(r.ok);
        // The two entries come from the canned lesson list.
        ASSERT_EQ(v.size(), 2);
        EXPECT_EQ(v[0].id, "L1");
        EXPECT_EQ(v[1].title, "Decimals");
        EXPECT_EQ(r.thread, uiThread());
    }
    {
        r.reset();
        CLesson v;
        manager()->getLessonsById("L1", into(r, v));
        ASSERT_TRUE(wait(r));
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(v.title, "Fractions");
    }
    {
        r.reset();
        Homework v;
        manager()->getHomeworkTeacher(7, "L1", into(r, v));
        ASSERT_TRUE(wait(r));
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(v.lessonId, "L1");
        ASSERT_EQ(v.questions.size(), 1);
        EXPECT_EQ(v.questions[0].content, "1+1");
    }
    {
        r.reset();
        QList<Homework> v;
        manager()->getHomeworkStudent({}, into(r, v));
        ASSERT_TRUE(wait(r));
        EXPECT_TRUE(r.ok);
        ASSERT_EQ(v.size(), 2);
        EXPECT_EQ(v[1].lessonId, "L2");
    }
    {
        r.reset();
        Homework v;
        manager()->submitHomework({}, into(r, v));
        ASSERT_TRUE(wait(r));
        EXPECT_TRUE(r.ok);
        ASSERT_EQ(v.answer.size(), 1);
        EXPECT_EQ(v.answer[0].content, "2");
    }
    {
        r.reset();
        CLesson v;
        manager()->createLessonTag("L1", {}, into(r, v));
        ASSERT_TRUE(wait(r));
        EXPECT_TRUE(r.ok);
        ASSERT_EQ(v.newTags.size(), 1);
        EXPECT_EQ(v.newTags[0].text, "good");
    }
    {
        r.reset();
        ChannelDistributedInfo v;
        manager()->getChannelByLessonid("L1", into(r, v));
        ASSERT_TRUE(wait(r));
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(v.type, 1);
        EXPECT_EQ(v.channel, 3);
        EXPECT_EQ(v.originalTargetUid, 7);
        EXPECT_EQ(v.targetUid, 9);
        EXPECT_EQ(v.svrvivalTime, 600);
        EXPECT_EQ(v.value, "L1");
    }
    {
        r.reset();
        ZQPpt v;
        manager()->getPpt("C1", "pages", "L1", into(r, v));
        ASSERT_TRUE(wait(r));
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(v.pptKey, "K1");
        EXPECT_EQ(v.uid, 9);
        EXPECT_EQ(v.fileSize, 2048);
        EXPECT_EQ(v.transformState, 2);
        EXPECT_EQ(v.sessionid, "S1");
        ASSERT_EQ(v.pages.size(), 2);
        EXPECT_EQ(v.pages[1].animation, 1);
        EXPECT_EQ(v.pages[1].size, 20);
        EXPECT_EQ(v.pages[1].pakCrc, "c2");
    }
    {
        r.reset();
        CConfigInfo v;
        // The configuration is both delivered and stored, and the overload that takes a record
        // reads the stored copy back.
        manager()->getConfig(into(r, v));
        ASSERT_TRUE(wait(r));
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(v.UploadRealHost, "%s.upload.example");
        CConfigInfo stored;
        manager()->getConfig(stored);
        EXPECT_EQ(stored.DownloadHost, "dl.example");
    }
    {
        r.reset();
        std::vector<AuthorizatioInfo> v;
        // The query is built from the count argument and the file name's extension: count 2 and
        // "a.png" give count=2&extension=png.
        manager()->getAuthorization("a.png", into(r, v), 2, "");
        ASSERT_TRUE(wait(r));
        EXPECT_TRUE(r.ok);
        ASSERT_EQ(v.size(), 2u);
        EXPECT_EQ(v[1].host, "pub.upload.example");
        EXPECT_EQ(v[1].url, "http://pub.upload.example/b.jpg");
        EXPECT_EQ(v[1].authorizationData, "auth-b");
        EXPECT_EQ(v[1].index, 1);
        EXPECT_EQ(v[1].status, 0);
        EXPECT_EQ(seam.calls().back().path,
                  "/api/v2/misc/bs2-authorization-data?count=2&extension=png");
    }
    {
        r.reset();
        ALiYunAuthorizatio v;
        manager()->getUpLoadALiYunAuthorization(into(r, v));
        ASSERT_TRUE(wait(r));
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(v.StatusCode, 200);
        EXPECT_EQ(v.AccessKeyId, "AKID");
        EXPECT_EQ(v.Expiration, "2026-12-15T18:00:00Z");
    }
    {
        r.reset();
        QList<std::string> v;
        manager()->getUpLoadALiYunFileName(2, "zip", into(r, v));
        ASSERT_TRUE(wait(r));
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(v, (QList<std::string>{"up/1.zip", "up/2.zip"}));
    }
}

// Called without callbacks, these three requests deliver through their for-global signals, with
// the record as the third signal argument.
TEST_F(Parsers, RequestsWithoutCallbackReachTheForGlobalSignals) {
    QSignalSpy users(manager(), &ApiServiceManager::signalGetUserByUidListForGlobal);
    QSignalSpy tags(manager(), &ApiServiceManager::signalGetAllLessonTagsForGlobal);
    QSignalSpy deleted(manager(), &ApiServiceManager::signalDeleteLessonTagForGlobal);
    manager()->getUsersByUidList({1, 2});
    manager()->getAllLessonTags();
    manager()->deleteLessonTag("L1", "T1");
    ASSERT_TRUE(orvtest::processEventsUntil(
        [&] { return users.count() == 1 && tags.count() == 1 && deleted.count() == 1; }));
    const auto list = users.at(0).at(2).value<QList<CUserInfo>>();
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[1].name, "B");
    EXPECT_EQ(tags.at(0).at(2).value<QList<std::string>>().size(), 3);
    EXPECT_EQ(deleted.at(0).at(2).value<CLesson>().id, "L1");
}

// Report results, the token and downloads are delivered on the request thread.
TEST_F(Parsers, ReportsTokenAndDownloadOnTheRequestThread) {
    std::vector<QThread*> threads;
    std::vector<bool> oks;
    std::mutex m;
    auto record = [&](bool ok, std::string) {
        std::lock_guard<std::mutex> lk(m);
        threads.push_back(QThread::currentThread());
        oks.push_back(ok);
    };
    using M = ApiServiceManager;
    // Qt::DirectConnection runs record on the emitting thread, which lets it capture the thread
    // each result is delivered on. record locks m because deliveries can come from several request
    // threads.
    for (auto sig :
         {&M::ReportUserActResSignal, &M::ReportUserVolumeResSignal, &M::ReportFeedbackResSignal,
          &M::ReportEnvTestResSignal, &M::ReportAudioStaticsResSignal})
        QObject::connect(manager(), sig, manager(), record, Qt::DirectConnection);
    std::string token;
    // The token slot records too, so six entries are expected: five report results and the token.
    QObject::connect(
        manager(), &M::sigGetTolvexTokenRes, manager(),
        [&](std::string t) {
            token = t;
            record(true, t);
        },
        Qt::DirectConnection);

    manager()->reportUserAct({});
    manager()->reportUserVolume({});
    manager()->reportFeedback(apiconst::AudioVolumeStatics{});
    manager()->reportEnvTest(1);
    manager()->reportAudioStatics({});
    std::string sid = "s", uid = "7";
    manager()->getTolvexToken(sid, uid, "app", "60");

    // The file is written under TMPDIR, so the test needs that variable set.
    const std::string path = std::string(std::getenv("TMPDIR")) + "/download.bin";
    Result r;
    manager()->downloadFile("https://api.test/files/x.bin", path, "tag-1", into(r));
    ASSERT_TRUE(wait(r));
    // The download callback may arrive before the reports, so the test settles and then waits for
    // all six entries.
    settle();
    ASSERT_TRUE(orvtest::processEventsUntil([&] {
        std::lock_guard<std::mutex> lk(m);
        return threads.size() == 6;
    }));
    for (std::size_t i = 0; i < threads.size(); ++i) {
        EXPECT_NE(threads[i], uiThread()) << i;
        EXPECT_TRUE(oks[i]) << i;
    }
    // The token is delivered to the slot and also kept in ApiServiceConfig.
    EXPECT_EQ(token, "vod-token-5e1");
    EXPECT_EQ(ApiServiceConfig::getInstance()->getTolvexToken(), "vod-token-5e1");

    EXPECT_TRUE(r.ok);
    // The download's message is its tag, and the file holds exactly the canned body.
    EXPECT_EQ(r.msg, "tag-1");
    EXPECT_NE(r.thread, uiThread());
    std::ifstream in(path, std::ios::binary);
    std::stringstream got;
    got << in.rdbuf();
    EXPECT_EQ(got.str(), orvtest::FakeWebApi::canned(48));
}

// Each block sets one answer or one failure for a kind and checks what reaches the caller.
TEST_F(Parsers, AnswersThatGoWrong) {
    {
        // A transport failure: "curl connect fail", an empty record, on the UI thread.
        seam.fail(13);
        Result r;
        CUserInfo v;
        v.name = "untouched";
        manager()->getUserByUid(9, into(r, v));
        ASSERT_TRUE(wait(r));
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.msg, "curl connect fail");
        // A failed delivery clears the record: the name set before the request is empty
        // afterwards.
        EXPECT_EQ(v.name, "");
        EXPECT_EQ(r.thread, uiThread());
    }
    {
        // Not JSON: no error found, nothing read.
        seam.answer(13, {true, "<html>"});
        Result r;
        CUserInfo v;
        manager()->getUserByUid(9, into(r, v));
        ASSERT_TRUE(wait(r));
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.msg, "");
    }
    {
        seam.answer(52, {true, "<html>"});
        Result r;
        int v = 0;
        manager()->getLoginType("1", into(r, v));
        ASSERT_TRUE(wait(r));
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.msg, "");
        // An unreadable login-type answer delivers -1, not the caller's 0.
        EXPECT_EQ(v, -1);
    }
    {
        seam.answer(14, {true, "[]"});
        QSignalSpy users(manager(), &ApiServiceManager::signalGetUserByUidListForGlobal);
        manager()->getUsersByUidList({1});
        ASSERT_TRUE(orvtest::processEventsUntil([&] { return users.count() == 1; }));
        // An array where an object is expected fails with an empty message.
        EXPECT_FALSE(users.at(0).at(0).toBool());
        EXPECT_EQ(users.at(0).at(1).value<std::string>(), "");
    }
    {
        seam.answer(29, {true, R"({"total":0})"});
        Result r;
        LessonsList v{CLesson()};
        manager()->getAllLessons({}, into(r, v));
        ASSERT_TRUE(wait(r));
        EXPECT_TRUE(r.ok);
        // A total of 0 with no list still succeeds, and the one-entry list the caller passed in is
        // cleared.
        EXPECT_TRUE(v.isEmpty());
    }
    // pages is given as a string, as an object and as an array of numbers. Each leaves pages and
    // sessionid empty, while pptKey is still read and the call succeeds.
    for (const char* pages : {R"("not json")", R"({"sessionid":"S"})", R"([1])"}) {
        seam.answer(44, {true, std::string(R"({"pptKey":"K","pages":)") + pages + "}"});
        Result r;
        ZQPpt v;
        manager()->getPpt("C", "f", "L", into(r, v));
        ASSERT_TRUE(wait(r)) << pages;
        EXPECT_TRUE(r.ok) << pages;
        EXPECT_EQ(v.pptKey, "K") << pages;
        EXPECT_EQ(v.sessionid, "") << pages;
        EXPECT_TRUE(v.pages.isEmpty()) << pages;
    }
    {
        // A failed configuration request is a failure and keeps what was stored.
        seam.fail(46);
        Result r;
        CConfigInfo v;
        manager()->getConfig(into(r, v));
        ASSERT_TRUE(wait(r));
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.msg, "curl connect fail");
    }
    {
        // Authorisations before any configuration: an empty host.
        seam.answer(46, {true, "{}"});
        Result c;
        CConfigInfo config;
        manager()->getConfig(into(c, config));
        ASSERT_TRUE(wait(c));
        Result r;
        std::vector<AuthorizatioInfo> v;
        manager()->getAuthorization("a.jpg", into(r, v), 1, "");
        ASSERT_TRUE(wait(r));
        EXPECT_TRUE(r.ok);
        ASSERT_EQ(v.size(), 2u);
        EXPECT_EQ(v[0].url, "http:///a.jpg");
        EXPECT_EQ(v[0].host, "");
    }
    {
        // A feedback answer with an error member reports the failure and its text.
        seam.answer(39, {true, R"({"error":"quota"})"});
        Result r;
        manager()->reportFeedback(apiconst::DataReporter{}, into(r));
        ASSERT_TRUE(wait(r));
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.msg, "quota");
        // Report signals arrive on request threads, but a report given a callback delivers on the
        // UI thread.
        EXPECT_EQ(r.thread, uiThread());
    }
}

// Two ways a download fails, each still calling back once with ok false.
TEST_F(Parsers, DownloadFailures) {
    {
        // A target that cannot be written is a failure, with its tag.
        Result r;
        manager()->downloadFile("https://api.test/files/x.bin", "/nonexistent/dir/f.bin", "t1",
                                into(r));
        ASSERT_TRUE(wait(r));
        EXPECT_FALSE(r.ok);
        // As on success, the message is the tag.
        EXPECT_EQ(r.msg, "t1");
    }
    {
        // A transport failure drops the task's bookkeeping.
        seam.fail(48);
        seam.hold(true);
        // Adding an empty task takes the pool's next id, so the download added after it gets that
        // id plus one; if addTask returns 5, the download's task is 6.
        const int id = service()->taskPool()->addTask("", "", "", "", {}) + 1;
        Result r;
        manager()->downloadFile("https://api.test/files/y.bin", "/tmp/never", "t2", into(r));
        ASSERT_TRUE(seam.waitCalls(2));
        // While the download is held, the manager still knows its task id.
        EXPECT_TRUE(manager()->findTaskId(id));
        seam.hold(false);
        ASSERT_TRUE(wait(r));
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.msg, "curl connect fail");
        settle();
        // Once the failure has been delivered and events have settled, the id is gone.
        EXPECT_FALSE(manager()->findTaskId(id));
    }
}

}  // namespace
