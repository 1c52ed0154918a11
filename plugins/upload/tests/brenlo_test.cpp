// The upload core: credential renewal on a manual GMT clock, upload
// requests, the configuration, and a whole log upload over the fixture.
#include "plugins/upload/brenlo.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMetaMethod>
#include <QMetaObject>
#include <QMetaType>
#include <condition_variable>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

#include "platform/win/clock.h"
#include "plugins/upload/tests/upload_test_env.h"
#include "testing/fake_webapi_port.h"
#include "testing/log_capture.h"
#include "testing/secret_scan.h"
#include "webapi/apiservice/apidefine.h"

namespace {

// 2024-05-01 00:00:00 GMT.
constexpr std::int64_t kNowMs = 1714521600000;
// kNowMs in whole seconds: the GMT second the manual clock starts at, which the stamp and deadline
// checks compare against.
constexpr int kNow = 1714521600;

// ASCII only: every code unit of 0x80 or above becomes '?', enough for the ASCII log texts scanned
// here.
std::string utf8(const std::u16string& s) {
    std::string out;
    for (char16_t c : s) out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

// The AOSS lines as one text, without the name of the web API call that
// its lines give ("getUpLoadALiYunAuthorization"), which the scan would take
// for a credential's name.
std::string aossLog(const orvtest::LogCapture& log) {
    std::string all;
    for (const auto& t : log.texts("AOSS")) all += utf8(t) + "\n";
    const std::string call = "getUpLoadALiYunAuthorization";
    // Erasing resumes at the same position, so back-to-back occurrences all go.
    for (std::size_t at = all.find(call); at != std::string::npos; at = all.find(call, at))
        all.erase(at, call.size());
    return all;
}

class BrenloTest : public ::testing::Test {
protected:
    void SetUp() override {
        // configureOnce comes first because the manager accepts one configuration per process. The
        // fake port and the clock are set before the first delivery, so its deadline is computed
        // from kNow.
        uptest::configureOnce();
        previous_ = setWebApiPort(&port_);
        clock_ = std::make_unique<win::ManualClock>(0, kNowMs);
        // A good answer first: the retry count starts from 0 in every test.
        deliver(uptest::credentials());
        // The capture starts after the first delivery, so each test's counts see only its own
        // lines.
        log_ = std::make_unique<orvtest::LogCapture>();
    }
    void TearDown() override {
        // Outstanding answers and posted events are drained before the clock and port go, so no
        // answer from this test lands in the next.
        ASSERT_TRUE(port_.waitIdle());
        QCoreApplication::sendPostedEvents();
        log_.reset();
        clock_.reset();
        setWebApiPort(previous_);
    }
    Brenlo& b() { return Brenlo::instance(); }
    // Credentials with that expiry, through getAliAuth and the web API's
    // thread; `renewals` answer the renewal requests the answer causes.
    void deliver(const apiconst::ALiYunAuthorizatio& auth,
                 const std::vector<apiconst::ALiYunAuthorizatio>& renewals = {}) {
        // The answer and its renewals are queued before getAliAuth, so each request the chain
        // makes finds its answer waiting.
        port_.queueAuth(true, "", auth);
        for (const auto& r : renewals) port_.queueAuth(true, "", r);
        b().getAliAuth(AliAuthCb());
        settle();
    }
    // Lets every answer (and the renewals they cause) reach the UI thread.
    void settle() {
        // Up to 50 rounds, each waiting for the web thread and then running posted events; a round
        // that raised no new request ends the loop, and renewals that never stop fail the test.
        for (int k = 0; k < 50; ++k) {
            ASSERT_TRUE(port_.waitIdle());
            const std::size_t asked = port_.authRequests();
            QCoreApplication::sendPostedEvents();
            if (port_.authRequests() == asked) return;
        }
        FAIL() << "the renewals do not stop";
    }
    std::string expiresIn(int seconds, char separator = 'T') {
        // Formats kNow plus seconds in GMT as date, separator, time and 'Z'; expiresIn(301) ends
        // in "00:05:01Z".
        const std::time_t t = kNow + seconds;
        std::tm g{};
        gmtime_r(&t, &g);
        char buf[64];
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d%c%02d:%02d:%02dZ", g.tm_year + 1900,
                      g.tm_mon + 1, g.tm_mday, separator, g.tm_hour, g.tm_min, g.tm_sec);
        return buf;
    }

    orvtest::FakeWebApiPort port_;
    IWebApiPort* previous_ = nullptr;
    std::unique_ptr<win::ManualClock> clock_;
    std::unique_ptr<orvtest::LogCapture> log_;
};

TEST_F(BrenloTest, CredentialsTravelAsTheWebApiRecord) {
    // The queued signal's argument is the web API library's own record,
    // registered under its name.
    const QMetaType record = QMetaType::fromType<apiconst::ALiYunAuthorizatio>();
    // Signal and slot both carry the type registered under the record's name, which a queued
    // connection between threads needs in order to copy the argument.
    EXPECT_EQ(QMetaType::fromName("apiconst::ALiYunAuthorizatio"), record);
    const QMetaObject& mo = Brenlo::staticMetaObject;
    for (const char* name : {"signalOnAuth(apiconst::ALiYunAuthorizatio)",
                             "slotOnAuth(apiconst::ALiYunAuthorizatio)"}) {
        const int at = mo.indexOfMethod(QMetaObject::normalizedSignature(name));
        ASSERT_GE(at, 0) << name;
        EXPECT_EQ(mo.method(at).parameterMetaType(0), record) << name;
    }
}

TEST_F(BrenloTest, StampsReadTheFieldsAtTheirOffsets) {
    // The manual clock makes gmtTimestamp return kNow exactly.
    EXPECT_EQ(Brenlo::gmtTimestamp(), kNow);
    EXPECT_EQ(Brenlo::stampOf("2024-05-01 00:00:00"), kNow);
    EXPECT_EQ(Brenlo::stampOf("2024-05-01T00:00:00Z"), kNow);
    EXPECT_EQ(Brenlo::stampOf("2024/05/01-00.00.00"), kNow);  // separators unchecked
    // Text too short to parse reads as a value below 1.
    EXPECT_LT(Brenlo::stampOf(""), 1);
    EXPECT_LT(Brenlo::stampOf("never"), 1);
    EXPECT_EQ(Brenlo::stampOf("2024-05-01"), kNow);  // a missing time reads 0
}

TEST_F(BrenloTest, ExpiryAfterTheMarginSetsTheDeadlineAndTheCheckRenewsInTime) {
    // (seconds to expiry, separator, renewal requested at once)
    const struct {
        int seconds;
        char sep;
        bool renews;
    } rows[] = {{301, 'T', false}, {301, ' ', false}, {300, 'T', true}, {300, ' ', true},
                {1, 'T', true},    {0, 'T', true},    {-50, ' ', true}, {7200, 'T', false}};
    for (const auto& r : rows) {
        SCOPED_TRACE(expiresIn(r.seconds, r.sep));
        deliver(uptest::credentials());  // resets the retry count
        const std::size_t before = port_.authRequests();
        std::vector<apiconst::ALiYunAuthorizatio> renewal;  // the renewal's answer, when it asks
        if (r.renews) renewal.push_back(uptest::credentials());
        deliver(uptest::credentials(expiresIn(r.seconds, r.sep)), renewal);
        // Without a renewal the chain asks once, for the delivery itself; with one it asks twice.
        EXPECT_EQ(port_.authRequests() - before, r.renews ? 2u : 1u);
        if (!r.renews) {
            EXPECT_EQ(b().localTimestamp(), kNow + r.seconds - 300);
        }
    }

    // 301 s ahead: the deadline lies 1 s ahead, and the check asks at once.
    deliver(uptest::credentials(expiresIn(301)));
    std::size_t before = port_.authRequests();
    // With the deadline 1 s ahead the check asks at once and logs that delta.
    b().slotTimeout();
    settle();
    EXPECT_EQ(port_.authRequests() - before, 1u);
    EXPECT_EQ(log_->count(u"onCheckExpire dd trigger getauth 1"), 1u);

    // 2 h ahead: nothing to do until the clock reaches the window.
    deliver(uptest::credentials(expiresIn(7200)));
    before = port_.authRequests();
    b().slotTimeout();
    EXPECT_EQ(log_->count(u"onCheckExpire dd no need getauth "), 1u);
    // 6601 s later the deadline is 299 s ahead, which still triggers a request and logs 299; 299 s
    // more puts the deadline at the current time, which is logged as an error with delta 0.
    clock_->advanceMs((7200 - 300 - 299) * 1000ull);
    b().slotTimeout();
    settle();
    EXPECT_EQ(port_.authRequests() - before, 1u);
    EXPECT_EQ(log_->count(u"onCheckExpire dd trigger getauth 299"), 1u);
    clock_->advanceMs(299 * 1000ull);
    b().slotTimeout();
    EXPECT_EQ(log_->count(u" bug!!! onCheckExpire delta err 0"), 1u);
}

TEST_F(BrenloTest, FiveBadAnswersInARowStopTheRetries) {
    // Five answers, each expiring 100 s ahead, inside the 300 s margin, so each one asks again.
    for (int k = 0; k < 5; ++k) port_.queueAuth(true, "", uptest::credentials(expiresIn(100)));
    const std::size_t before = port_.authRequests();
    b().getAliAuth(AliAuthCb());
    settle();
    // The first answer and four renewals; the fifth bad answer asks no more.
    EXPECT_EQ(port_.authRequests() - before, 5u);
    // Retries 1 to 4 log with their count; the fifth answer logs "retry quit" instead.
    for (int n = 1; n <= 4; ++n)
        EXPECT_EQ(log_->count(u"bug!!! delta  to server will expire 100 retry " +
                              std::u16string(1, u'0' + n)),
                  1u);
    EXPECT_EQ(log_->count(u"bug!!![retry quit] delta  to server will expire 100 retry 5"), 1u);
    // A good answer resets the count.
    deliver(uptest::credentials());
    // An expiry already 10 s past is logged as an error delta of -10, and the count starts again
    // at 1 after the good answer.
    deliver(uptest::credentials(expiresIn(-10)), {uptest::credentials()});
    EXPECT_EQ(log_->count(u"bug!!!  delta  to server err -10 retry 1"), 1u);
}

TEST_F(BrenloTest, AnExpiryThatDoesNotParseCountsAsExpired) {
    // The deadline from SetUp's good answer, expected unchanged after the unparsable one.
    const int deadline = b().localTimestamp();
    const std::size_t before = port_.authRequests();
    // An unparsable expiry behaves like delta 0: an error line, one renewal, and no new deadline.
    deliver(uptest::credentials("soon"), {uptest::credentials()});
    EXPECT_EQ(port_.authRequests() - before, 2u);
    EXPECT_EQ(log_->countPrefix(u"bug!!! err to calculate expire server timestamp  "), 1u);
    EXPECT_EQ(log_->count(u"bug!!!  delta  to server err 0 retry 1"), 1u);
    EXPECT_EQ(b().localTimestamp(), deadline);
}

TEST_F(BrenloTest, GetAliAuthCallsBackOnTheWebThreadAndLogsNoSecret) {
    std::mutex m;
    std::condition_variable cv;
    std::vector<AliAuth> got;
    std::thread::id on;
    // A failed answer is logged with its error code but reaches no callback.
    port_.queueAuth(false, "http 500");
    b().getAliAuth([&](AliAuth a) {
        std::lock_guard<std::mutex> g(m);
        got.push_back(a);
    });
    settle();
    EXPECT_TRUE(got.empty());  // a failed request calls nobody
    EXPECT_EQ(log_->count(u"getUpLoadALiYunAuthorization success:false, errorCode:http 500"), 1u);

    port_.queueAuth(true, "", uptest::credentials(expiresIn(3600)));
    b().getAliAuth([&](AliAuth a) {
        std::lock_guard<std::mutex> g(m);
        got.push_back(a);
        on = std::this_thread::get_id();
        cv.notify_all();
    });
    settle();
    {
        std::unique_lock<std::mutex> lk(m);
        ASSERT_EQ(got.size(), 1u);
    }
    // The callback runs on the port's answer thread with the full secret and token, and the
    // deadline becomes kNow + 3300, that is 3600 minus the 300 s margin.
    EXPECT_TRUE(got[0].ok);
    EXPECT_EQ(got[0].AccessKeySecret, uptest::kSecret);
    EXPECT_EQ(got[0].SecurityToken, uptest::kToken);
    EXPECT_EQ(on, port_.answerThread());
    EXPECT_EQ(b().localTimestamp(), kNow + 3300);
    // The key id may appear in the log; the secret and the token must not.
    const std::string all = aossLog(*log_);
    EXPECT_NE(all.find(uptest::kKeyId), std::string::npos);
    EXPECT_EQ(orvtest::findSecret(all, {uptest::kSecret, uptest::kToken}), "");
}

TEST_F(BrenloTest, InitKeepsTheAcceptedConfigurationAndRunsTheCheck) {
    // A second Init with other texts keeps the configuration from configureOnce, yet it starts the
    // expiry check with a 120000 ms interval.
    b().Init("other.example", "other-log", "other-pub");
    const OssConfig c = b().GetConfig();
    EXPECT_EQ(c.endpoint, orvtest::OssFixture::kEndpoint);
    EXPECT_EQ(c.logBucket, uptest::kLogBucket);
    EXPECT_EQ(c.publicBucket, uptest::kPublicBucket);
    EXPECT_TRUE(b().checkRunning());
    EXPECT_EQ(b().checkInterval(), 120000);
    // DeInit stops the check and zeroes the deadline; a later Init starts the check again.
    b().DeInit();
    EXPECT_FALSE(b().checkRunning());
    EXPECT_EQ(b().localTimestamp(), 0);
    b().Init(orvtest::OssFixture::kEndpoint, uptest::kLogBucket, uptest::kPublicBucket);
    EXPECT_TRUE(b().checkRunning());
    b().DeInit();
}

TEST_F(BrenloTest, UpLoadRequestsAreCheckedBeforeTheyQueue) {
    int called = 0;
    const ZelAli::OSSResultCb cb = [&](ZelAli::OSSResult) { ++called; };
    const struct {
        const char* path;
        const char* object;
        bool accepted;
    } rows[] = {{"", "o", false}, {"/tmp/x.zip", "", false}, {"/tmp/nodot", "o", false}};
    for (const auto& r : rows) {
        ZelAliLogReq req;
        req.callback = cb;
        req.localPath = r.path;
        req.objectName = r.object;
        EXPECT_EQ(b().UpLoadLog(req), r.accepted);
        EXPECT_EQ(b().UpLoadPublic(r.path, r.object, cb), r.accepted);
    }
    EXPECT_EQ(called, 0);
    // Only the dotless path logs the "no ." line, once for each entry point.
    EXPECT_EQ(log_->count(u"Brenlo UpLoadLog localpath err: no . "), 1u);
    EXPECT_EQ(log_->count(u" UpLoadPublic localpath err: no . "), 1u);
}

TEST_F(BrenloTest, LogUploadEndToEnd) {
    clock_.reset();  // the fixture sees a real Date
    auto oss = uptest::startFixture();
    deliver(uptest::credentials());
    std::mutex m;
    std::condition_variable cv;
    std::vector<ZelAli::OSSResult> results;
    std::vector<std::thread::id> threads;
    // 4096 bytes under an upper-case .ZIP name: the log reports it as not zip, yet the put goes
    // out as application/zip.
    const std::string archive = uptest::scratchFile("report.ZIP", 4096);
    ZelAliLogReq req;
    req.flag = 1;
    req.localPath = archive;
    req.objectName = "zq/log/report.zip";
    req.callback = [&](ZelAli::OSSResult r) {
        std::lock_guard<std::mutex> g(m);
        results.push_back(r);
        threads.push_back(std::this_thread::get_id());
        cv.notify_all();
    };
    // From another thread: the request reaches the UI thread queued.
    bool accepted = false;
    // Called from another thread, UpLoadLog returns at once, and nothing reaches the fixture until
    // the UI thread runs the posted event.
    std::thread([&] { accepted = b().UpLoadLog(req); }).join();
    ASSERT_TRUE(accepted);
    EXPECT_EQ(log_->count(u"Brenlo UpLoadLog localpath not zip " +
                          std::u16string(archive.begin(), archive.end())),
              1u);
    EXPECT_TRUE(oss->requests().empty());
    QCoreApplication::sendPostedEvents();
    {
        std::unique_lock<std::mutex> lk(m);
        ASSERT_TRUE(cv.wait_for(lk, std::chrono::seconds(20), [&] { return !results.empty(); }));
    }
    ASSERT_TRUE(oss->waitRequests(1));
    const auto q = oss->requests()[0];
    // The fixture checks the signature, the token and the Date; Date needs the real clock, which
    // is why the manual clock was dropped.
    EXPECT_TRUE(q.signatureOk && q.tokenOk && q.dateOk);
    EXPECT_EQ(q.bucket, uptest::kLogBucket);
    EXPECT_EQ(q.key, "zq/log/report.zip");
    EXPECT_EQ(q.headers.at("content-type"), "application/zip");
    std::ifstream in(archive, std::ios::binary);
    EXPECT_EQ(q.body, std::string(std::istreambuf_iterator<char>(in), {}));
    EXPECT_EQ(q.bodySize, 4096u);
    std::lock_guard<std::mutex> g(m);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_TRUE(results[0].ok);
    EXPECT_EQ(results[0].filePath, archive);
    EXPECT_EQ(results[0].object, "zq/log/report.zip");
    // The callback runs on a pool worker, neither the test thread nor the web thread.
    EXPECT_NE(threads[0], std::this_thread::get_id());
    EXPECT_NE(threads[0], port_.answerThread());

    // The whole upload's log holds no credential.
    EXPECT_EQ(orvtest::findSecret(aossLog(*log_), {uptest::kSecret, uptest::kToken}), "");
}

TEST_F(BrenloTest, AFailedPutAnswersOnceWithTheRequestsFields) {
    ZelAliLogReq req;
    req.localPath = "/nonexistent/x.zip";
    req.objectName = "o.zip";
    std::vector<ZelAli::OSSResult> results;
    std::mutex m;
    std::condition_variable cv;
    req.callback = [&](ZelAli::OSSResult r) {
        std::lock_guard<std::mutex> g(m);
        results.push_back(r);
        cv.notify_all();
    };
    ASSERT_TRUE(b().UpLoadLog(req));  // on the UI thread: queued with the manager at once
    std::unique_lock<std::mutex> lk(m);
    ASSERT_TRUE(cv.wait_for(lk, std::chrono::seconds(20), [&] { return !results.empty(); }));
    EXPECT_FALSE(results[0].ok);
    EXPECT_EQ(results[0].filePath, "/nonexistent/x.zip");
    EXPECT_EQ(results[0].object, "o.zip");
    // The missing file ends the put before any network use, with code -1001 (kOpenFileError); the
    // message carries the request's object, content type, bucket and path.
    EXPECT_EQ(results[0].message,
              "OSS_Uplog fail put_object_from_file o.zip application/zip  to log-bucket "
              "result:fail  filePath /nonexistent/x.zip code  -1001 errcode OpenFileFail errmsg "
              "cannot open /nonexistent/x.zip reqid ");
}

}  // namespace
