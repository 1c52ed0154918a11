// Whole logins through the exports with the login-core stand-in as a
// simulated account service and the scripted linkora: the requests of a
// login session, the service login, the ready wait and its time-out, the
// report to the three callbacks on the wait's thread, force-out, relogin,
// teardown during a wait, callbacks that call the exports again, and what
// the logs and reports never carry.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "base/newkornel/report/zel_elk.h"
#include "login/tests/login_fixture.h"
#include "login/zel_proto.h"
#include "platform/morvane/morvane_script.h"
#include "testing/secret_scan.h"
#include "testing/test_util.h"

namespace quireltest {
namespace {

using namespace std::chrono_literals;
using protocol::login::WaitReadyThread;

std::string base64(const std::string& s) {
    return stavlo::detail::base64_encode(reinterpret_cast<const unsigned char*>(s.data()),
                                         static_cast<unsigned int>(s.size()));
}

morvane::SimulatedAccount student() {
    morvane::SimulatedAccount a;
    a.account = u"student";
    a.password = "pw-enc";
    a.smsCode = "246810";
    a.uid = 4242;
    a.credit = "credit-1";
    a.cookie = std::string("\x01\x00cookie", 8);
    a.wanIp = 0x0100007F;
    a.passport = "passport-1";
    a.token = "tok-5060";
    a.picture = "GIF89a";
    return a;
}

class LoginFlow : public LoginTest {
protected:
    // A password login of the simulated student up to the service login.
    void passwordLogin() {
        ASSERT_EQ(ZelProto_LoginWithPwdEncrypt(u"student", "pw-enc"), 0);
        ASSERT_TRUE(script().waitIdle());
    }
    std::size_t transportCalls(const std::string& op) {
        const auto c = fake()->calls();
        return static_cast<std::size_t>(
            std::count_if(c.begin(), c.end(), [&](const auto& x) { return x.op == op; }));
    }
    // linkora reports ready on a thread of its own.
    void linkoraReady() {
        std::thread([this] { fake()->fireReady(); }).join();
    }
};

TEST_F(LoginFlow, PasswordLoginThroughServiceReadyToTheThreeCallbacks) {
    morvane::simulateAccount(student());
    init();
    passwordLogin();

    const auto start = requests(morvane::kStartLogin);
    const auto login = requests(morvane::kLogin);
    ASSERT_EQ(start.size(), 1u) << "the first request opens a login session";
    ASSERT_EQ(login.size(), 1u);
    const auto& s = static_cast<const MorvaneStartLoginRequest&>(*start[0]);
    const auto& l = static_cast<const MorvaneLoginRequest&>(*login[0]);
    EXPECT_TRUE(s.isAccount);
    EXPECT_EQ(s.lcid, 2052u);
    EXPECT_NE(s.json.find("\"pwd_login\""), std::string::npos);
    EXPECT_EQ(l.account, u"student");
    EXPECT_EQ(l.password, "pw-enc");
    EXPECT_TRUE(l.isAccount);
    EXPECT_EQ(l.lcid, 2052u);
    const auto j = script().journal().requests;
    EXPECT_LT(std::find(j.begin(), j.end(), start[0]), std::find(j.begin(), j.end(), login[0]))
        << "90015 before 90000";

    // Status 5: the transport is logged in with the user's uid.
    const auto t = fake()->calls();
    ASSERT_TRUE(std::any_of(t.begin(), t.end(),
                            [](const auto& c) { return c.op == "login" && c.uid == 4242; }));
    EXPECT_EQ(ZelProto_GetUid(), 4242u);
    EXPECT_FALSE(waitCalls(1, 50ms)) << "nothing is reported before the transport is ready";

    linkoraReady();
    ASSERT_TRUE(waitCalls(3));
    const auto c = calls();
    ASSERT_EQ(c.size(), 3u);
    EXPECT_EQ(c[0].what, "logined2 4242 credit-1/8 tok-5060/8 first");
    EXPECT_EQ(c[1].what, "logined 4242 credit-1 first");
    EXPECT_EQ(c[2].what, "userinfo 4242 " + base64(student().cookie) + "/12 student/7");
    EXPECT_EQ(c[0].thread, c[1].thread);
    EXPECT_EQ(c[1].thread, c[2].thread);
    EXPECT_NE(c[0].thread, std::this_thread::get_id()) << "on the ready wait's thread";
    EXPECT_EQ(ZelProto_GetStatus(), 0);
    EXPECT_FALSE(loggedStartingWith("from kxbsent to serviceready cost  ").empty());

    // The session runs: the next account request joins it.
    clearCalls();
    EXPECT_EQ(ZelProto_RefreshSmsCode(u"student"), 0);
    ASSERT_TRUE(script().waitIdle());
    EXPECT_EQ(requests(morvane::kRequestKxb).size(), 1u);
    EXPECT_EQ(requests(morvane::kStartLogin).size(), 1u);
    EXPECT_EQ(callTexts(), std::vector<std::string>{"sms 0"});
    EXPECT_NE(calls()[0].thread, c[0].thread) << "answers on the core's thread";
    EXPECT_EQ(ZelProto_LoginWithPwdEncrypt(u"student", "pw-enc"), 5) << "logged in already";
}

TEST_F(LoginFlow, WithoutTheReadySignalTheWaitReportsAfterItsTime) {
    WaitReadyThread::setWaitTime(150ms);
    morvane::simulateAccount(student());
    init();
    const auto begin = std::chrono::steady_clock::now();
    passwordLogin();
    ASSERT_TRUE(waitCalls(3));
    EXPECT_GE(std::chrono::steady_clock::now() - begin, 150ms);
    EXPECT_EQ(callTexts()[0], "logined2 4242 credit-1/8 tok-5060/8 first");
    EXPECT_TRUE(wasLogged("==>got future timeout "));
    EXPECT_FALSE(ZelProto_GetStatus() == 0) << "the transport never said ready";
}

TEST_F(LoginFlow, ForceOutLogsTheTransportAndTheCoreOut) {
    morvane::simulateAccount(student());
    init();
    passwordLogin();
    linkoraReady();
    ASSERT_TRUE(waitCalls(3));
    clearCalls();
    apStatus(37);  // logged in: the network statement and (37, 11), no logout task
    EXPECT_EQ(callTexts(), std::vector<std::string>{"event 4242 11"});
    EXPECT_TRUE(wasLogged("登录状态：Server or network error. retry later"));

    // Logged in again, then forced out: the stored status comes with code 15.
    passwordLogin();
    linkoraReady();
    ASSERT_TRUE(waitCalls(4));
    clearCalls();
    const std::size_t logoutsBefore = transportCalls("logout");
    auto out = std::make_shared<MorvaneForceOutEvent>();
    out->reason = 3;
    out->reasonText = "elsewhere";
    raise(out);
    EXPECT_EQ(callTexts(), std::vector<std::string>{"event 4242 15"});
    EXPECT_TRUE(
        wasLogged("protocol::login::LoginImp::_bizOnLogouted, logout LinkStatus:5, errorCode:15"));
    ASSERT_TRUE(orvtest::waitFor([&] {
        pump();
        return transportCalls("logout") > logoutsBefore;
    })) << "the logout task runs on the library's thread";
    ASSERT_TRUE(script().waitIdle());
    const auto outs = requests(morvane::kLogout);
    ASSERT_FALSE(outs.empty());
    EXPECT_EQ(static_cast<const MorvaneLogoutRequest&>(*outs.back()).linkStatus, 5);
    EXPECT_EQ(ZelProto_GetUid(), 0u);
    EXPECT_EQ(ZelProto_GetKXBToken("svc", "w"), 6) << "nobody is logged in";
}

TEST_F(LoginFlow, ReloginThroughStatus19IsReportedAsARelogin) {
    morvane::simulateAccount(student());
    init();
    passwordLogin();
    linkoraReady();
    ASSERT_TRUE(waitCalls(3));
    clearCalls();
    apStatus(6);  // subStatus 0: (6, 10), the user need not log in again
    EXPECT_EQ(callTexts(), std::vector<std::string>{"event 4242 10"});

    // The core logs in again by itself. No login request is pending, so the
    // ready notice does not end the wait: its time does.
    WaitReadyThread::setWaitTime(100ms);
    clearCalls();
    apStatus(19);
    ASSERT_TRUE(waitCalls(3));
    EXPECT_EQ(callTexts()[0], "logined2 4242 /0 tok-5060/8 relogin")
        << "the credentials went with the logout";
    EXPECT_EQ(callTexts()[1], "logined 4242  relogin");
}

TEST_F(LoginFlow, ASecondLoginWaitsForItsOwnReadySignal) {
    morvane::simulateAccount(student());
    init();
    passwordLogin();
    linkoraReady();
    ASSERT_TRUE(waitCalls(3));
    apStatus(7);  // (7, 6): logged out, the task logs the transport out
    ASSERT_TRUE(orvtest::waitFor([&] {
        pump();
        return transportCalls("logout") > 0;
    }));
    clearCalls();
    passwordLogin();
    EXPECT_EQ(requests(morvane::kStartLogin).size(), 2u) << "a new login session";
    EXPECT_FALSE(waitCalls(1, 100ms)) << "the first login's signal does not end this wait";
    linkoraReady();
    ASSERT_TRUE(waitCalls(3));
    EXPECT_EQ(callTexts()[1], "logined 4242 credit-1 first");
}

TEST_F(LoginFlow, AFailedServiceLoginStopsTheWaitWithoutAReport) {
    RootLayout layout;
    layout.linkora = Module::missing;
    makeRoot(layout);
    morvane::simulateAccount(student());
    init();
    passwordLogin();
    EXPECT_TRUE(wasLogged("login service return FAIL code:-6"));
    ASSERT_TRUE(orvtest::waitFor([&] {
        return wasLogged("---------end of WaitReadyThread run ----------");
    })) << "a stopped wait ends at once";
    pump();
    EXPECT_TRUE(callTexts().empty()) << "no success for a failed login";
    const auto j = script().journal().requests;
    ASSERT_FALSE(j.empty());
    EXPECT_EQ(j.back()->kind, morvane::kLogout) << "the core is logged out";
    EXPECT_FALSE(ZelProto_GetStatus() == 0);
}

TEST_F(LoginFlow, ReleaseDuringAWaitEndsItWithoutAReport) {
    init();
    logIn();
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_EQ(ZelProto_Release(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 5s) << "the wait was woken, not waited out";
    EXPECT_TRUE(callTexts().empty());
}

// Callbacks that call the exports again, from the core's thread and from
// the wait's thread.
std::atomic<int> g_reloginResult{-100};
std::atomic<int> g_tokenResult{-100};
void reloginOnLogout(std::uint32_t, int) {
    g_reloginResult = ZelProto_LoginWithPwdEncrypt(u"student", "pw-enc");
}
void askTokenWhenLoggedIn(std::uint32_t, const char*, bool) {
    g_tokenResult = ZelProto_GetKXBToken("svc-1", "win-9");
}

TEST_F(LoginFlow, CallbacksMayCallTheExportsAgain) {
    morvane::simulateAccount(student());
    init();
    ZelProto_SetKXBLoginedCallback(askTokenWhenLoggedIn);
    passwordLogin();
    linkoraReady();
    ASSERT_TRUE(waitCalls(3));  // logined2, userinfo and the query's answer, in any order
    EXPECT_EQ(g_tokenResult.load(), 0);
    ASSERT_TRUE(script().waitIdle());
    const auto texts = callTexts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), "query svc-1 tok-5060 win-9"), texts.end());

    ZelProto_SetKXBLoginEventCallback(reloginOnLogout);
    apStatus(12);  // (12, 1)
    EXPECT_EQ(g_reloginResult.load(), 0) << "logged out before the callback ran";
    ASSERT_TRUE(script().waitIdle());
    EXPECT_EQ(requests(morvane::kStartLogin).size(), 2u);
    EXPECT_EQ(ZelProto_GetUid(), 4242u) << "the login from the callback went through";
}

// Every log statement (of every library) and every report of a whole life of
// the library: password login with a picture code, service ready, renewed
// credit, token query, cookie, SMS code, forced out, SMS login.
TEST_F(LoginFlow, NoLogOrReportCarriesASecret) {
    morvane::SimulatedAccount a = student();
    a.password = "pw-S3cr3t-1";
    a.smsCode = "sms-S3cr3t-2";
    a.credit = "credit-S3cr3t-3";
    a.token = "token-S3cr3t-5";
    a.cookie = "cookie-S3cr3t-6";
    a.picture = "picdata-S3cr3t-8";
    morvane::simulateAccount(a);
    const std::vector<std::string> secrets = {
        a.password,       a.smsCode,      a.credit,  "credit-S3cr3t-4", a.token,          a.cookie,
        base64(a.cookie), "pic-S3cr3t-7", a.picture, base64(a.picture), "appkey-S3cr3t-9"};

    init("appkey-S3cr3t-9");
    EXPECT_EQ(ZelProto_RefreshPicCode(u"student"), 0);
    ASSERT_TRUE(script().waitIdle());
    EXPECT_EQ(ZelProto_LoginWithPwdEncryptPicCode(u"student", "pw-S3cr3t-1", "pic-S3cr3t-7"), 0);
    ASSERT_TRUE(script().waitIdle());
    linkoraReady();
    ASSERT_TRUE(waitCalls(4));
    answer(R"({"op_cmd":7,"credit_renew":{"uid":"4242","credit":"credit-S3cr3t-4"}})");
    EXPECT_EQ(ZelProto_GetKXBToken("svc", "win"), 0);
    int n = 0;
    ZelProto_GetCookie(&n);
    EXPECT_EQ(ZelProto_RefreshSmsCode(u"student"), 0);
    ASSERT_TRUE(script().waitIdle());
    raise(std::make_shared<MorvaneForceOutEvent>());
    pump();
    EXPECT_EQ(ZelProto_LoginWithSmsEncrypt(u"student", "sms-S3cr3t-2"), 0);
    ASSERT_TRUE(script().waitIdle());
    ZelProto_Release();

    const auto texts = callTexts();
    for (const char* seen : {"pic picdata-S3cr3t-8/16 0", "credit 4242 credit-S3cr3t-4",
                             "query svc token-S3cr3t-5 win", "sms 0", "event 4242 15"})
        EXPECT_NE(std::find(texts.begin(), texts.end(), seen), texts.end())
            << seen << ": the flow reached the callback";

    // The library's own names that contain a credential's name.
    const auto scan = [&](std::string text) {
        for (const char* name : {"GetKXBToken", "GetCookie", "RefreshSmsCode"})
            for (std::size_t at; (at = text.find(name)) != std::string::npos;)
                text.replace(at, std::strlen(name), "#");
        return orvtest::findSecret(text, secrets);
    };
    std::size_t statements = 0;
    for (const Logged& l : allLogged()) {
        ++statements;
        EXPECT_EQ(scan(l.text), "") << l.moduleFile << ": " << l.text;
    }
    for (const Reported& r : reported()) {
        ++statements;
        EXPECT_EQ(scan(r.text), "") << r.module << ": " << r.text;
    }
    EXPECT_GT(statements, 100u);
}

}  // namespace
}  // namespace quireltest
