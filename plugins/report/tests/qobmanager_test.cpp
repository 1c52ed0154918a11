// The report manager over the fakes: the whole road of a log upload with the
// thread of each step, the failures that end a request, the start-up
// collection on a fixed clock, the re-upload of the retry file, statistics
// and the report payload.
#include "plugins/report/qobmanager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "platform/fenwix/qvsettings.h"
#include "platform/win/clock.h"
#include "plugins/report/qobjobthread.h"
#include "plugins/report/qobreport.h"
#include "plugins/report/qobtools.h"
#include "plugins/report/tests/report_test_env.h"
#include "testing/log_capture.h"
#include "testing/test_util.h"

namespace {

using namespace ZelStatis;
namespace fs = std::filesystem;

// 2024-05-01 10:00:00 UTC.
constexpr std::int64_t kNowMs = 1714557600000;

// The manager is a process-wide singleton, so each test points it at a fresh temporary log folder
// and the fake web API, and resets both afterwards.
class ManagerTest : public ::testing::Test {
protected:
    // Routes the manager's web calls to this test's fake port before any request is made.
    void SetUp() override {
        rpt::usePort(&port_);
        mgr().setLogDir(dir_.path());
    }
    // Pending port and uploader work is drained before the port is unhooked, so no late answer
    // reaches fakes that the fixture is about to destroy.
    void TearDown() override {
        rpt::settle(port_, &brenlo_);
        rpt::usePort(nullptr);
    }
    static QobManager& mgr() { return QobManager::instance(); }
    std::thread::id jobThread() { return mgr().jobThread().workerId(); }
    // The name ends up in the statistics ext and reserve2, type 10 maps to the kind
    // "UserFeedback", and errCode becomes the report's cause. A callback is set only when a box is
    // given, which makes the request behave like an async one.
    QobUpLogReq request(bool async, rpt::ResultBox* box = nullptr) {
        QobUpLogReq r;
        r.context = mgr().newContextId();
        r.async = async;
        r.name = "13800000000";
        r.type = 10;
        r.errCode = 7;
        r.desc = "slow video";
        if (box) r.callback = box->callback();
        return r;
    }
    // Reads the context count on the job thread, where the request steps run.
    std::size_t contexts() {
        return rpt::onJobThread([] { return mgr().contextCount(); });
    }
    // The logs of a client: its log, the media engines' folders and one
    // dated folder of today, so that the packing moves nothing.
    fs::path clientLogs() {
        rpt::writeFile(dir_.path() / "studara.lg", "app log\n");
        rpt::writeFile(dir_.path() / "zq" / "z1.log", "zq log\n");
        rpt::writeFile(dir_.path() / "agora" / "a1.log", "agora log\n");
        // Index 0 names today's first dated folder, so packing finds that today already has a
        // folder.
        const fs::path dated = newFolderPath(dir_.path(), 0);
        rpt::writeFile(dated / "studara.lg", "yesterday's\n");
        return dated;
    }

    orvtest::FakeWebApiPort port_;
    rpt::FakeBrenlo brenlo_;
    rpt::ElkRecorder elk_;
    rpt::TempDir dir_;
};

// Ids are "qob_req_" followed by a counter. substr(8) skips that eight-character prefix, so
// qob_req_5 must be followed by qob_req_6.
TEST_F(ManagerTest, ContextIdsComeFromOneCounter) {
    const std::string a = mgr().newContextId();
    const std::string b = mgr().newContextId();
    ASSERT_EQ(a.rfind("qob_req_", 0), 0u);
    EXPECT_EQ(std::stoull(b.substr(8)), std::stoull(a.substr(8)) + 1);
}

TEST_F(ManagerTest, WholeRoadWithTheThreadOfEachStep) {
    // A fixed zone and clock make the dated folder names and the times in the report exact.
    orvtest::ScopedTz tz("UTC");
    win::ManualClock clock(0, kNowMs);
    const fs::path dated = clientLogs();
    // This advance happens before the request, so it counts toward the report time but not toward
    // the upload delay.
    clock.advanceMs(1000);
    port_.setFeedbackResult(true, "posted");
    rpt::ResultBox box;
    QobUpLogReq r = request(false, &box);
    r.lessonId = "lesson-road";
    // Holding the uploader keeps the archive queued while the clock moves, which gives the upload
    // a measurable duration.
    brenlo_.hold(true);
    mgr().UpLog(r);
    ASSERT_TRUE(brenlo_.waitQueued(1));
    clock.advanceMs(1000);  // the upload takes a second
    brenlo_.hold(false);
    ASSERT_TRUE(box.wait());
    // The callback can fire before the statistics push and the other tail steps finish, so
    // everything is settled before checking them.
    rpt::settle(port_, &brenlo_);

    // The caller hears once, on the web API thread that answered the post.
    ASSERT_EQ(box.results().size(), 1u);
    const QobLogResult res = box.results()[0];
    EXPECT_TRUE(res.success);
    // The post's answer text "posted" follows the fixed success text.
    EXPECT_EQ(res.message, "[Normal] onZipAll and onUploadAliyun success  posted");
    // The detail holds the object name, the step that ended the request, and the post's outcome as
    // 1.
    EXPECT_EQ(res.detail, "n0.zip onNotifyApisvr 1");
    EXPECT_EQ(res.context, r.context);
    EXPECT_EQ(box.threads()[0], port_.answerThread());

    // Names and the post were asked for on the job thread, the archive
    // handed over there, and the statistics message sent on the worker
    // that delivered the upload result.
    ASSERT_EQ(port_.nameRequests().size(), 1u);
    // One name with the extension "zip" is asked for per upload.
    EXPECT_EQ(port_.nameRequests()[0], std::make_pair(1u, std::string("zip")));
    for (const auto& id : port_.callerThreads()) EXPECT_EQ(id, jobThread());
    ASSERT_EQ(brenlo_.uploads().size(), 1u);
    EXPECT_EQ(brenlo_.uploads()[0].caller, jobThread());
    EXPECT_EQ(brenlo_.uploads()[0].objectName, "n0.zip");
    EXPECT_EQ(brenlo_.uploads()[0].localPath, (dir_.path() / "n0.zip").string());
    ASSERT_EQ(elk_.pushes().size(), 1u);
    EXPECT_EQ(elk_.pushes()[0].thread, brenlo_.workerId());
    const auto elk = nlohmann::json::parse(elk_.pushes()[0].json);
    EXPECT_EQ(elk["action"], "uploadlogfile");
    // Only the one-second advance made while the upload was held falls inside the delay, giving
    // 1000.
    EXPECT_EQ(elk["delay"], 1000u);
    EXPECT_EQ(elk["ext"], "13800000000");
    EXPECT_EQ(
        elk["msg"],
        R"({"cause":"UserFeedback","feedback":"slow video","url":"https://log-bkt.oss.fake/n0.zip"})");

    // The report.
    ASSERT_EQ(port_.feedbacks().size(), 1u);
    const WebApiDataReporter rep = port_.feedbacks()[0];
    EXPECT_EQ(rep.appName, "studara");
    EXPECT_EQ(rep.log, "https://log-bkt.oss.fake/n0.zip");
    EXPECT_EQ(rep.type, 10);
    EXPECT_EQ(rep.cause, 7);
    // The kind name and the description are joined with no separator.
    EXPECT_EQ(rep.feedback, "UserFeedbackslow video");
    EXPECT_EQ(rep.reserve2, "13800000000");
    EXPECT_EQ(rep.reserve3, "lesson-road");
    // The clock started at kNowMs and moved twice by 1000 ms, so the report time in seconds is
    // 1714557600 + 2.
    EXPECT_EQ(rep.reportTime, kNowMs / 1000 + 2);

    // The archive: the log, zq, agora, then the newest dated folder.
    const auto entries = rpt::pythonZipEntries(dir_.path() / "n0.zip");
    const std::string d = dated.filename().string();
    EXPECT_EQ(rpt::names(entries), (std::vector<std::string>{"studara.lg", "zq\\z1.log",
                                                             "agora\\a1.log", d + "\\studara.lg"}));
    // These are bits 1 and 2 of the zip general-purpose flags; for deflate, a value of 2 marks
    // maximum compression.
    for (const auto& e : entries) EXPECT_EQ(e.flags & 6, 2);  // level 9
    // A finished request no longer holds a context.
    EXPECT_EQ(contexts(), 0u);
}

// In Sync mode the uploader answers on the calling job thread, so the statistics push comes from
// there as well.
TEST_F(ManagerTest, UploadAnsweredOnTheCallingThreadAndAFailedPost) {
    brenlo_.setMode(rpt::FakeBrenlo::Mode::Sync);
    port_.setFeedbackResult(false, "post failed");
    rpt::writeFile(dir_.path() / "studara.lg", "x");
    rpt::ResultBox box;
    mgr().UpLog(request(false, &box));
    ASSERT_TRUE(box.wait());
    rpt::settle(port_, &brenlo_);
    ASSERT_EQ(box.results().size(), 1u);
    EXPECT_FALSE(box.results()[0].success);
    EXPECT_EQ(box.results()[0].message,
              "[Normal] onZipAll and onUploadAliyun success  post failed");
    EXPECT_EQ(box.results()[0].detail, "n0.zip onNotifyApisvr 0");
    ASSERT_EQ(elk_.pushes().size(), 1u);
    EXPECT_EQ(elk_.pushes()[0].thread, jobThread());
    // A failed post leaves no retry entry, because only the archive upload itself failing writes
    // one.
    EXPECT_FALSE(fs::exists(dir_.path() / "qoberr.xml"));  // the archive is up
}

// A once-per-lesson async request only records the lesson id: it asks for no names and uploads
// nothing.
TEST_F(ManagerTest, LessonIdRules) {
    orvtest::LogCapture log;
    QobUpLogReq once = request(true);
    once.oncePerLesson = true;
    once.lessonId = "L1";
    mgr().UpLog(once);
    EXPECT_EQ(mgr().lessonId(), "L1");
    rpt::settle(port_, &brenlo_);
    EXPECT_TRUE(port_.nameRequests().empty());  // only announced
    QobElkMsg m;
    m.module = "lesson";
    mgr().OnElkMsg(m);
    // Statistics messages sent after that carry the recorded lesson as moduleid.
    EXPECT_EQ(nlohmann::json::parse(elk_.pushes().back().json)["moduleid"], "L1");

    QobUpLogReq other = request(true);
    other.lessonId = "L2";
    mgr().UpLog(other);
    // A different lesson id is logged as a bug, yet that request still uploads with its own id L2,
    // and the stored id stays L1.
    EXPECT_EQ(log.count(u"bug!!!QobManager::UpLog lessionid L2 diff with set L1"), 1u);
    rpt::settle(port_, &brenlo_);
    mgr().UpLog(request(true));
    rpt::settle(port_, &brenlo_);
    EXPECT_EQ(mgr().lessonId(), "L1");
    // The two posts come from the L2 request and from the request with no lesson id, which takes
    // the stored L1.
    ASSERT_EQ(port_.feedbacks().size(), 2u);
    std::multiset<std::string> lessons{port_.feedbacks()[0].reserve3,
                                       port_.feedbacks()[1].reserve3};
    EXPECT_EQ(lessons, (std::multiset<std::string>{"L1", "L2"}));
    // Async requests log their notification with true and reach no callback.
    EXPECT_EQ(log.countPrefix(u"onNotifyUserAsync true"), 2u);  // async: no callback
}

// Each case is a name answer that cannot be used: a refusal carrying an error code, two names, or
// none. Each ends the request at once with a failure and frees its context.
TEST_F(ManagerTest, NameFailuresEndTheRequestAtOnce) {
    const struct {
        bool ok;
        std::vector<std::string> names;
        std::string message;
    } cases[] = {
        {false, {}, "getUpLoadALiYunFileName fail: errorCode:boom"},
        {true, {"a.zip", "b.zip"}, "onAliyunAuthResByApisvr  filelist err size : 2"},
        {true, {}, "onAliyunAuthResByApisvr  filelist err size : 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        // This queues the next name answer: success flag, error code, names.
        port_.queueNames(c.ok, "boom", c.names);
        rpt::ResultBox box;
        const QobUpLogReq r = request(false, &box);
        mgr().UpLog(r);
        ASSERT_TRUE(box.wait());
        rpt::settle(port_, &brenlo_);
        ASSERT_EQ(box.results().size(), 1u);
        EXPECT_FALSE(box.results()[0].success);
        EXPECT_EQ(box.results()[0].message, c.message);
        EXPECT_EQ(box.results()[0].context, r.context);
        EXPECT_EQ(contexts(), 0u);
    }
    EXPECT_TRUE(brenlo_.uploads().empty());
    EXPECT_FALSE(fs::exists(dir_.path() / "qoberr.xml"));
}

// A refused hand-over and an upload that fails later both report "upAli fail" with the local
// archive as the detail. Each one appends a retry entry, and neither makes a post.
TEST_F(ManagerTest, RefusedOrFailedUploadWritesTheRetryEntry) {
    rpt::writeFile(dir_.path() / "studara.lg", "x");
    for (const bool refuse : {true, false}) {
        SCOPED_TRACE(refuse ? "refused" : "failed");
        brenlo_.setMode(refuse ? rpt::FakeBrenlo::Mode::Refuse : rpt::FakeBrenlo::Mode::Later);
        brenlo_.setUploadOk(false);
        const std::string name = refuse ? "refused.zip" : "failed.zip";
        port_.queueNames(true, "", {name});
        rpt::ResultBox box;
        mgr().UpLog(request(false, &box));
        ASSERT_TRUE(box.wait());
        rpt::settle(port_, &brenlo_);
        EXPECT_FALSE(box.results()[0].success);
        EXPECT_EQ(box.results()[0].message, "[Normal] upAli fail ");
        EXPECT_EQ(box.results()[0].detail, (dir_.path() / name).string());
        EXPECT_EQ(contexts(), 0u);
    }
    EXPECT_TRUE(port_.feedbacks().empty());
    QVSettings retry(dir_.path() / "qoberr.xml");
    // The entries are numbered from 1, in the order the failures came.
    EXPECT_EQ(retry.tagValue(u"report/count", u""), u"2");
    EXPECT_EQ(retry.tagValue(u"report/log1", u""),
              QobUtils::utf8ToWide((dir_.path() / "refused.zip").string()));
    EXPECT_EQ(retry.tagValue(u"report/log2", u""),
              QobUtils::utf8ToWide((dir_.path() / "failed.zip").string()));
    // The feedback key holds the description, "lastfail", and the key of the newest entry.
    EXPECT_EQ(retry.tagValue(u"report/feedback", u""), u"slow video lastfail report/log2");
}

// One name points into a folder that does not exist; the other climbs out of the log folder with
// "../". Both make packing fail before any upload.
TEST_F(ManagerTest, PackingFailures) {
    rpt::TempDir outside("outside");
    // The escape reaches the other temporary folder through a parent step.
    const std::string escape = "../" + outside.path().filename().string() + "/x.zip";
    for (const std::string& name : {std::string("nodir/x.zip"), escape}) {
        SCOPED_TRACE(name);
        port_.queueNames(true, "", {name});
        rpt::ResultBox box;
        const QobUpLogReq r = request(false, &box);
        mgr().UpLog(r);
        ASSERT_TRUE(box.wait());
        EXPECT_EQ(box.results()[0].message, "[Normal] onZipAll fail ,context " + r.context);
        // The detail is the URL the archive would have had: the fake bucket followed by the name.
        EXPECT_EQ(box.results()[0].detail, "https://log-bkt.oss.fake/" + name);
    }
    // Nothing was written outside the log folder.
    EXPECT_FALSE(fs::exists(outside.path() / "x.zip"));
    EXPECT_TRUE(brenlo_.uploads().empty());
}

// The unreadable source is a symbolic link to a file that does not exist.
TEST_F(ManagerTest, ReportGoesUpWithWhatCouldBePacked) {
    // A source in zq\ that cannot be opened (a link to nothing), beside
    // readable logs or alone; today's folder exists, so nothing is moved.
    for (const bool readableToo : {true, false}) {
        SCOPED_TRACE(readableToo ? "beside readable logs" : "alone");
        rpt::TempDir dir;
        mgr().setLogDir(dir.path());
        fs::create_directories(newFolderPath(dir.path(), 0));
        if (readableToo) {
            rpt::writeFile(dir.path() / "studara.lg", "app log\n");
            rpt::writeFile(dir.path() / "agora" / "a1.log", "agora log\n");
        }
        fs::create_directories(dir.path() / "zq");
        fs::create_symlink(dir.path() / "zq" / "nowhere.log", dir.path() / "zq" / "gone.log");
        const std::size_t before = brenlo_.uploads().size();
        orvtest::LogCapture log;
        rpt::ResultBox box;
        const QobUpLogReq r = request(false, &box);
        mgr().UpLog(r);
        ASSERT_TRUE(box.wait());
        rpt::settle(port_, &brenlo_);
        ASSERT_EQ(box.results().size(), 1u);
        std::size_t named = 0;
        for (const auto& t : log.texts()) named += t.find(u"gone.log") != std::u16string::npos;
        // The left-out source is named in the log in both rounds.
        EXPECT_GE(named, 1u);  // the source left out is logged
        if (readableToo) {
            EXPECT_TRUE(box.results()[0].success) << box.results()[0].message;
            ASSERT_EQ(brenlo_.uploads().size(), before + 1);
            EXPECT_EQ(rpt::names(rpt::pythonZipEntries(brenlo_.uploads().back().localPath)),
                      (std::vector<std::string>{"studara.lg", "agora\\a1.log"}));
        } else {
            // With no readable source at all, packing fails and nothing is uploaded.
            EXPECT_FALSE(box.results()[0].success);
            EXPECT_EQ(box.results()[0].message, "[Normal] onZipAll fail ,context " + r.context);
            EXPECT_EQ(brenlo_.uploads().size(), before);
        }
        // The fixture's folder is restored for the next round and for TearDown.
        mgr().setLogDir(dir_.path());
    }
}

// Start-up collection on a fixed clock.
class StartUpTest : public ManagerTest {
protected:
    // Start-up work is queued and then settled, so the checks see its end state.
    void startUp() {
        mgr().OnStartUp();
        rpt::settle(port_, &brenlo_);
    }
    // Returns only the dated folders, sorted by name.
    std::vector<fs::path> dated() {
        std::vector<fs::path> out;
        for (const auto& s : QobTools::zSubFolders(dir_.path()))
            if (s.filename().string().rfind("ZelOrvantoTCR_", 0) == 0) out.push_back(s);
        std::sort(out.begin(), out.end());
        return out;
    }
    // Creates the file and sets its exact length; the added bytes are zeros.
    void sized(const fs::path& p, std::uint64_t size) {
        rpt::writeFile(p, "");
        fs::resize_file(p, size);
    }
    orvtest::ScopedTz tz_{"UTC"};
    win::ManualClock clock_{0, kNowMs};
};

TEST_F(StartUpTest, FirstStartOfTheDayMovesTheLogsIntoIndexZero) {
    rpt::writeFile(dir_.path() / "studara.lg", "log");
    rpt::writeFile(dir_.path() / "zq" / "z.log", "z");
    rpt::writeFile(dir_.path() / "agora" / "a.log", "a");
    startUp();
    const auto folders = dated();
    ASSERT_EQ(folders.size(), 1u);
    // The format is the prefix, date, (hour-minute-second), [two-digit index], and the epoch
    // milliseconds, here in UTC.
    EXPECT_EQ(folders[0].filename().string(),
              "ZelOrvantoTCR_2024-05-01(10-00-00)[00]_" + std::to_string(kNowMs));
    EXPECT_EQ(rpt::readFile(folders[0] / "studara.lg"), "log");
    EXPECT_TRUE(fs::exists(folders[0] / "zq" / "z.log"));
    EXPECT_TRUE(fs::exists(folders[0] / "agora" / "a.log"));
    EXPECT_FALSE(fs::exists(dir_.path() / "studara.lg"));
    // The day's folder counter is read through the config on the job thread.
    EXPECT_EQ(rpt::onJobThread(
                  [] { return mgr().withConfig([](ZConfig& c) { return c.number_today_; }); }),
              0);
}

TEST_F(StartUpTest, SizeAboveTheThresholdMovesIntoTheNextIndex) {
    // The threshold is 41943040 bytes, which is 40 × 1024 × 1024. A file of exactly that size
    // stays put, while one byte more moves it into index 1, because index 0 already exists.
    for (const std::uint64_t size : {41943040ull, 41943041ull}) {
        SCOPED_TRACE(size);
        rpt::TempDir dir;
        mgr().setLogDir(dir.path());
        fs::create_directories(newFolderPath(dir.path(), 0));
        clock_.advanceMs(1000);
        sized(dir.path() / "studara.lg", size);
        startUp();
        const fs::path moved = newFolderPath(dir.path(), 1);
        EXPECT_EQ(fs::exists(moved / "studara.lg"), size > 41943040);
        EXPECT_EQ(fs::exists(dir.path() / "studara.lg"), size <= 41943040);
        mgr().setLogDir(dir_.path());
    }
}

TEST_F(StartUpTest, KeepsFiveFoldersAndSixArchives) {
    // Seven valid folders of earlier days, one from the future, one of today.
    for (int k = 0; k < 7; ++k) {
        // k = 0 lies ten days back and k = 6 four days back.
        const std::int64_t t = kNowMs - (10 - k) * 86400000ll;
        fs::create_directories(dir_.path() / ("ZelOrvantoTCR_2024-04-2" + std::to_string(k) +
                                              "(10-00-00)[00]_" + std::to_string(t)));
    }
    // A folder stamped one day ahead of now.
    const fs::path future = dir_.path() / ("ZelOrvantoTCR_2024-05-02(10-00-00)[00]_" +
                                           std::to_string(kNowMs + 86400000));
    fs::create_directories(future);
    // Eight archives, oldest first, the oldest named by a pending retry entry.
    for (int k = 0; k < 8; ++k)
        rpt::writeFile(dir_.path() / ("a" + std::to_string(k) + ".zip"), "z");
    rpt::writeFile(dir_.path() / "caps.ZIP", "z");
    // The retry file lists a0.zip as pending.
    rpt::writeFile(dir_.path() / "qoberr.xml",
                   "[report]\ncount=1\nlog1=" + (dir_.path() / "a0.zip").string() + "\n");
    // Refusing the re-upload keeps a0's entry pending through start-up.
    brenlo_.setMode(rpt::FakeBrenlo::Mode::Refuse);  // the re-upload stays pending
    startUp();

    std::set<std::string> left;
    for (const auto& e : fs::directory_iterator(dir_.path())) left.insert(e.path().filename());
    // The two oldest folders, ten and nine days back, are removed; the other five stay.
    for (int k = 0; k < 2; ++k)
        EXPECT_EQ(left.count("ZelOrvantoTCR_2024-04-2" + std::to_string(k) + "(10-00-00)[00]_" +
                             std::to_string(kNowMs - (10 - k) * 86400000ll)),
                  0u);
    EXPECT_EQ(dated().size(), 5u + 1 + 1);  // five kept, the future one, today's new one
    EXPECT_TRUE(left.count(future.filename()));
    // It stays despite being the oldest, because its entry is pending.
    EXPECT_TRUE(left.count("a0.zip"));  // pending
    // a1 and a2 are the oldest archives with no pending entry; removing them leaves a0 plus a3 to
    // a7, six in all.
    EXPECT_FALSE(left.count("a1.zip"));
    EXPECT_FALSE(left.count("a2.zip"));
    for (int k = 3; k < 8; ++k) EXPECT_TRUE(left.count("a" + std::to_string(k) + ".zip"));
    // An upper-case extension is not treated as an archive to prune.
    EXPECT_TRUE(left.count("caps.ZIP"));
}

// Re-upload of the retry file's archives.
class ReUploadTest : public ManagerTest {
protected:
    // Writes the retry file as a [report] section with count, log1…logN, a user name, the
    // feedback, and the report type.
    void retryFile(const std::vector<std::string>& paths) {
        std::string text = "[report]\ncount=" + std::to_string(paths.size()) + "\n";
        for (std::size_t k = 0; k < paths.size(); ++k)
            text += "log" + std::to_string(k + 1) + "=" + paths[k] + "\n";
        // Report type 20 is turned into the "ErrorReport" prefix of the re-posted feedback.
        text += "username=13800000000\nfeedback=old lastfail report/log1\nreporttype=20\n";
        rpt::writeFile(dir_.path() / "qoberr.xml", text);
    }
    void startUp() {
        mgr().OnStartUp();
        rpt::settle(port_, &brenlo_);
    }
};

TEST_F(ReUploadTest, ThreePendingEntriesThreeUploadsThenTheFileIsGone) {
    orvtest::LogCapture log;
    std::vector<std::string> paths;
    for (const char* n : {"o1.zip", "o2.zip", "o3.zip"}) {
        rpt::writeFile(dir_.path() / n, n);
        paths.push_back((dir_.path() / n).string());
    }
    retryFile(paths);
    // Each re-upload takes one queued name, in order.
    for (const char* n : {"r1.zip", "r2.zip", "r3.zip"}) port_.queueNames(true, "", {n});
    startUp();
    EXPECT_FALSE(fs::exists(dir_.path() / "qoberr.xml"));
    ASSERT_EQ(brenlo_.uploads().size(), 3u);
    std::set<std::string> contexts;
    for (const auto& t : log.texts())
        if (t.rfind(u"[UPLOG]sendAuthorization ctx ", 0) == 0)
            contexts.insert(QobUtils::wideToAnsi(t.substr(29, t.find(u' ', 29) - 29)));
    EXPECT_EQ(contexts.size(), 3u);
    // Each new archive holds the old one under its own name.
    std::set<std::string> inner;
    for (const char* n : {"r1.zip", "r2.zip", "r3.zip"})
        for (const auto& e : rpt::pythonZipEntries(dir_.path() / n)) inner.insert(e.name);
    EXPECT_EQ(inner, (std::set<std::string>{"o1.zip", "o2.zip", "o3.zip"}));
    ASSERT_EQ(port_.feedbacks().size(), 3u);
    // The stored feedback is reposted after the kind prefix.
    EXPECT_EQ(port_.feedbacks()[0].feedback, "ErrorReportold lastfail report/log1");
    EXPECT_EQ(port_.feedbacks()[0].reserve2, "13800000000");
    // Re-uploads have no caller, so no notification is logged.
    EXPECT_EQ(log.countPrefix(u"onNotifyUserAsync"), 0u);  // no result for anyone
}

// The entries are a relative climb, an absolute system path, a link inside the log folder pointing
// outside, a file in another folder, and a missing file. None of them asks for names, uploads, or
// posts.
TEST_F(ReUploadTest, TamperedAndMissingEntriesNeverUpload) {
    rpt::TempDir other("other");
    rpt::writeFile(other.path() / "secret.zip", "private");
    fs::create_symlink(other.path() / "secret.zip", dir_.path() / "link.zip");
    retryFile({"../../etc/passwd", "/etc/passwd", (dir_.path() / "link.zip").string(),
               (other.path() / "secret.zip").string(), (dir_.path() / "gone.zip").string()});
    startUp();
    EXPECT_TRUE(port_.nameRequests().empty());
    EXPECT_TRUE(brenlo_.uploads().empty());
    EXPECT_TRUE(port_.feedbacks().empty());
    // Rejected entries count as finished, so once none is left the file is deleted.
    EXPECT_FALSE(fs::exists(dir_.path() / "qoberr.xml"));  // every entry finished
}

// The first start-up is refused; the second hands both archives over, and both uploads fail.
TEST_F(ReUploadTest, RefusedOrFailedReUploadKeepsTheEntry) {
    rpt::writeFile(dir_.path() / "o1.zip", "1");
    rpt::writeFile(dir_.path() / "o2.zip", "2");
    retryFile({(dir_.path() / "o1.zip").string(), (dir_.path() / "o2.zip").string()});
    const std::string before = rpt::readFile(dir_.path() / "qoberr.xml");
    brenlo_.setMode(rpt::FakeBrenlo::Mode::Refuse);
    startUp();
    brenlo_.setMode(rpt::FakeBrenlo::Mode::Later);
    brenlo_.setUploadOk(false);
    startUp();
    // Only the second start-up's two hand-overs are recorded.
    EXPECT_EQ(brenlo_.uploads().size(), 2u);
    EXPECT_TRUE(port_.feedbacks().empty());
    QVSettings retry(dir_.path() / "qoberr.xml");
    // A failing re-upload keeps its own entry and does not append another.
    EXPECT_EQ(retry.tagValue(u"report/count", u""), u"2");  // no new entries
    EXPECT_EQ(retry.tagValue(u"report/log1", u""),
              QobUtils::utf8ToWide((dir_.path() / "o1.zip").string()));
    EXPECT_EQ(retry.tagValue(u"report/log2", u""),
              QobUtils::utf8ToWide((dir_.path() / "o2.zip").string()));
}

// Login results go out with the event id EvtLoginResult; click records keep their own event id.
// Both go to the user-act report.
TEST_F(ManagerTest, LoginAndClickStatistics) {
    QobLoginResult empty;
    // The path strings are passed on verbatim, trailing space included.
    empty.path = "WHNetWork::s2c_LoginResp ";
    empty.label = "login";
    empty.result = "Success";
    mgr().LoginResultStat(empty);
    QobLoginResult abc = empty;
    abc.param = "abc";
    abc.duration = "12";
    abc.from = "web";
    mgr().LoginResultStat(abc);
    QobClickStat click;
    click.path = "WHToolBar::on_brush_clicked ";
    click.eventId = "Evt_Click_Pen";
    mgr().reportClickStat(click);

    const auto acts = port_.userActs();
    ASSERT_EQ(acts.size(), 3u);
    EXPECT_EQ(acts[0].eventId, "EvtLoginResult");
    // An empty param gives empty content rather than an empty JSON object.
    EXPECT_EQ(acts[0].content, "");
    EXPECT_EQ(acts[0].path, "WHNetWork::s2c_LoginResp ");
    EXPECT_EQ(acts[0].result, "Success");
    // A set param is wrapped as a one-key JSON object.
    EXPECT_EQ(acts[1].content, R"({"param":"abc"})");
    EXPECT_EQ(acts[1].duration, "12");
    EXPECT_EQ(acts[1].from, "web");
    EXPECT_EQ(acts[1].label, "login");
    EXPECT_EQ(acts[2].eventId, "Evt_Click_Pen");
    EXPECT_EQ(acts[2].label, "click");
    EXPECT_EQ(acts[2].path, "WHToolBar::on_brush_clicked ");
    // Clicks get the label "click" and the result "other", and leave content, from and duration
    // empty.
    EXPECT_EQ(acts[2].result, "other");
    EXPECT_EQ(acts[2].content + acts[2].from + acts[2].duration, "");
}

// The kind names come from the request type; types 20 and 21 both give "ErrorReport".
TEST(ReportPayload, KindsAndFeedbackForms) {
    EXPECT_EQ(reportKindName(40), "AnrReport");
    EXPECT_EQ(reportKindName(22), "EndClassReport");
    EXPECT_EQ(reportKindName(30), "HookReport");
    QobUploadJob job;
    job.url = "https://b.e/n.zip";
    job.request.type = 21;
    job.request.desc = "crash";
    job.request.lessonId = "L9";
    WebApiDataReporter r = GenRptData(&job);
    EXPECT_EQ(r.feedback, "ErrorReportcrash");
    EXPECT_EQ(r.useWideFeedback, 0);
    EXPECT_EQ(r.log, "https://b.e/n.zip");
    EXPECT_EQ(r.reserve3, "L9");
    EXPECT_EQ(r.osVersion, clientInfo().osInfo);
    job.request.type = 10;
    job.request.useWideDesc = true;
    // With wide text chosen, the narrow feedback stays empty and the wide one carries the prefix
    // and the text.
    job.request.wideDesc = u"\u5361\u987f";
    r = GenRptData(&job);
    EXPECT_EQ(r.feedback, "");
    EXPECT_EQ(r.wideFeedback, u"UserFeedback\u5361\u987f");
    EXPECT_EQ(r.useWideFeedback, 1);
    r = GenRptData(nullptr);
    EXPECT_EQ(r.appName, "studara");
    // A null job still yields the app name, with an error text in the feedback.
    EXPECT_EQ(r.feedback, " GenRptData fail, bf is null");
}

}  // namespace
