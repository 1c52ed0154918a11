// The library over the real web client and verified TLS against the
// loopback web API: login, lessons and a download, the reporting component
// told who logged in, and no secret in the log.
#include <QString>
#include <atomic>
#include <cstring>
#include <fstream>
#include <sstream>

#include "testing/fake_stavlo.h"
#include "testing/log_capture.h"
#include "testing/secret_scan.h"
#include "webapi/tests/portavo_support.h"

namespace {

using orvtest::FakeWebApi;

// Written by the callback before it counts the call (downloads call back on
// a request thread), read by the test after it saw the count.
struct Result {
    // Atomic because download callbacks run on a request thread; it is incremented last, so ok and
    // msg are complete once a nonzero count is seen.
    std::atomic<int> calls{0};
    bool ok = false;
    std::string msg;
};

class EndToEnd : public portavotest::PortavoTest {
protected:
    // Switches the service to the real web client, starts the fake API with the given certificate
    // trust and points both hosts at it.
    void start(FakeWebApi::Trust trust) {
        service()->setRequestFunction({});  // the real web client
        api = std::make_unique<FakeWebApi>(trust);
        ApiServiceConfig::getInstance()->setBaseUrl(api->baseUrl());
        ApiServiceConfig::getInstance()->setProductionUrl(api->baseUrl());
    }
    void TearDown() override {
        // The manager quits and pending work settles before the server is destroyed.
        manager()->quit();
        settle();
        api.reset();
        PortavoTest::TearDown();
    }
    template <typename R>
    static pfEventCb into(Result& res, R* out) {
        return [&res, out](bool ok, const std::string& msg, void* data) {
            res.ok = ok;
            res.msg = msg;
            if (out && data) *out = *static_cast<R*>(data);
            ++res.calls;
        };
    }
    static bool wait(const Result& r) {
        // Processes events for up to 30000 ms until the first callback has counted itself.
        return orvtest::processEventsUntil([&] { return r.calls > 0; }, 30000);
    }

    std::unique_ptr<FakeWebApi> api;
};

std::string header(const orvtest::LoopbackHttp::Request& r, const char* name) {
    auto it = r.headers.find(name);
    return it == r.headers.end() ? "<none>" : it->second;
}

TEST_F(EndToEnd, LoginLessonsAndDownloadOverVerifiedTls) {
    start(FakeWebApi::Trust::yes);
    orvtest::FakeStavlo stavlo;
    orvtest::LogCapture log;

    // Two rounds with a logout between them show that every login tells the reporting component
    // again, so the call count equals the round number.
    for (int round = 1; round <= 2; ++round) {
        Result r;
        CUserInfo user;
        // login returns 0 once the request is filed; the user record and the outcome arrive later
        // through the callback.
        ASSERT_EQ(manager()->login(7, "ticket-secret", user, into<CUserInfo>(r, &user)), 0);
        ASSERT_TRUE(wait(r));
        ASSERT_TRUE(r.ok) << r.msg;
        EXPECT_EQ(user.name, "Li Lei");
        EXPECT_TRUE(manager()->getIsLogined(7));
        // Told once per login, on the request thread, and released again.
        const auto told = stavlo.calls("setLoginUser");
        ASSERT_EQ(told.size(), static_cast<std::size_t>(round));
        EXPECT_EQ(told.back().args, std::vector<std::string>{"sid-7f3a"});
        EXPECT_NE(told.back().thread, std::this_thread::get_id());
        EXPECT_EQ(stavlo.references(), 0);
        EXPECT_TRUE(stavlo.calls("LoginResultStat").empty());  // the classroom's to report
        if (round == 1) manager()->logout();
        settle();
    }

    Result lessons;
    LessonsList list;
    manager()->getAllLessons({}, into<LessonsList>(lessons, &list));
    ASSERT_TRUE(wait(lessons));
    EXPECT_TRUE(lessons.ok);
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0].id, "L1");

    const std::string path = std::string(std::getenv("TMPDIR")) + "/lesson.bin";
    Result download;
    manager()->downloadFile(api->baseUrl() + "/files/lesson.bin", path, "page-1",
                            into<int>(download, nullptr));
    ASSERT_TRUE(wait(download));
    EXPECT_TRUE(download.ok);
    // The string handed to downloadFile comes back as the callback's message.
    EXPECT_EQ(download.msg, "page-1");
    std::ifstream in(path, std::ios::binary);
    std::stringstream got;
    got << in.rdbuf();
    // The saved file must equal the fake's canned content byte for byte.
    EXPECT_EQ(got.str(), FakeWebApi::canned(48));

    // What the server saw: the token after the login, on the API host.
    settle();
    for (const auto& req : api->http().requests()) {
        // The login POST goes out without a token, while the lesson list and the download on the
        // API host carry the session id as Bearer.
        if (req.path() == "/api/v2/session" && req.method == "POST") {
            EXPECT_EQ(header(req, "Authorization"), "<none>");
        } else if (req.path() == "/api/v2/lesson" || req.path() == "/files/lesson.bin") {
            EXPECT_EQ(header(req, "Authorization"), "Bearer sid-7f3a") << req.target;
        }
    }

    // Credentials of requests and answers never reach the log.
    Result passport;
    manager()->getStudentPassport("138", "pw-secret", "v-code-77", into<int>(passport, nullptr));
    ASSERT_TRUE(wait(passport));
    std::string sid = "sid-7f3a", uid = "7";
    // This call takes no callback, so the test later polls the config for the returned token
    // instead.
    manager()->getTolvexToken(sid, uid, "app", "60");
    Result oss;
    manager()->getUpLoadALiYunAuthorization(into<int>(oss, nullptr));
    ASSERT_TRUE(wait(oss));
    Result auth;
    manager()->getAuthorization("a.jpg", into<int>(auth, nullptr), 2, "");
    ASSERT_TRUE(wait(auth));
    settle();
    // Waits until the asynchronous token answer is stored in the config before the log is scanned.
    ASSERT_TRUE(orvtest::processEventsUntil(
        [&] { return ApiServiceConfig::getInstance()->getTolvexToken() == "vod-token-5e1"; }));
    const std::vector<std::string> secrets = {"sid-7f3a",  "ticket-secret",  "pw-secret",
                                              "v-code-77", "pw-from-server", "vod-token-5e1",
                                              "AKSECRET",  "STOKEN",         "auth-a"};
    // The library's own names that contain a credential's name, and the
    // masked query values.
    const auto scan = [&](std::string text) {
        // Library names and masked values that merely contain a credential's name are replaced by
        // "#" first, so findSecret judges only the remaining text.
        for (const char* name :
             {"getTolvexToken", "onTolvexToken", "TolvexTokenRecived", "getStudentPassport",
              "password=***", "ALiYunAuthorization", "GetAuthorization", "_onGetAuthorization",
              "getAuthorization", "authorization-data", "vod-token"})
            for (std::size_t at; (at = text.find(name)) != std::string::npos;)
                text.replace(at, std::strlen(name), "#");
        return orvtest::findSecret(text, secrets);
    };
    std::size_t lines = 0;
    for (const auto& text : log.texts("Portavo")) {
        ++lines;
        EXPECT_EQ(scan(QString::fromStdU16String(text).toStdString()), "")
            << QString::fromStdU16String(text).toStdString();
    }
    // More than 20 tagged lines shows the Portavo log was really captured, so clean scans mean
    // something.
    EXPECT_GT(lines, 20u);
    // Every captured line, tagged or not, is also checked for the raw secret values, with no
    // masking.
    for (const auto& text : log.texts()) {
        const std::string line = QString::fromStdU16String(text).toStdString();
        for (const auto& v : secrets) EXPECT_EQ(line.find(v), std::string::npos) << line;
    }
}

// With an untrusted certificate, the connection fails before any request reaches the server, and
// the callback reports "curl connect fail".
TEST_F(EndToEnd, AnUntrustedCertificateIsATransportFailure) {
    start(FakeWebApi::Trust::no);
    Result r;
    CUserInfo user;
    manager()->getUserByUid(9, into<CUserInfo>(r, &user));
    ASSERT_TRUE(wait(r));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.msg, "curl connect fail");
    EXPECT_EQ(api->http().requestCount(), 0u);
}

}  // namespace
