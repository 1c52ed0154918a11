// The login implementation's decisions, table by table: the link statuses,
// the login answer's uiaction and errcode, which logout codes need a new
// login, the SMS-code result, the other answers, and the event handler's
// 23 kinds with what each forwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "base/newkornel/report/zel_elk.h"
#include "login/login/login_event_handler.h"
#include "login/protocol_wrapper.h"
#include "login/tests/login_fixture.h"
#include "login/zel_proto.h"
#include "testing/test_util.h"

namespace quireltest {
namespace {

// Sentinel for "no login-event callback": a row with it expects no event, and storedLinkStatus
// returns it when the core received no logout request. It lies far outside every status and code
// the tables use, including -1.
constexpr int kNone = -1000;  // no login-event callback expected

// Each check drives the implementation directly through imp() and reads its decisions back from
// three places: the callback texts, the library's statements, and the requests the scripted core
// recorded.
class LoginImpTest : public LoginTest {
protected:
    // A fresh library for each row: no login state carries over.
    void restart() {
        // Releasing, then pumping the library's thread, lets work queued by the previous row run
        // before the script is reset. Otherwise a late logout or request could land in the next
        // row's journal.
        ZelProto_Release();
        pump();
        script().reset();
        // Calls and statements are cleared after init, so a row starts with nothing that init
        // itself reported or logged.
        init();
        clearCalls();
        clearStatements();
    }
    // The link status the logout request carries: what the implementation stored.
    std::int32_t storedLinkStatus() {
        // Asking for a logout is the only way to read the stored link status, because the logout
        // request carries it. It also logs out, so callers do it last in a row.
        imp()->logout();
        const auto outs = requests(morvane::kLogout);
        // The request list is reset only by restart, so back() is the newest logout request. For
        // example, a status-37 row with no earlier logout reads 37 from its only request.
        return outs.empty() ? kNone
                            : static_cast<const MorvaneLogoutRequest&>(*outs.back()).linkStatus;
    }
    // Transport calls accumulate over the fixture's life. Callers take a count before acting and
    // compare the count afterwards, never an absolute number.
    std::size_t transportCalls(const std::string& op) {
        const auto c = fake()->calls();
        return static_cast<std::size_t>(
            std::count_if(c.begin(), c.end(), [&](const auto& x) { return x.op == op; }));
    }
    // Matches the text the login-event callback records. For example, event(77, 11) gives "event
    // 77 11".
    std::string event(std::uint32_t uid, int code) {
        return "event " + std::to_string(uid) + " " + std::to_string(code);
    }
    // Only a statement from module "Login" counts. The same text under another module would not
    // make a row's network column true.
    bool networkStatement() {
        for (const Logged& l : logged())
            if (l.module == "Login" && l.text == "登录状态：Server or network error. retry later")
                return true;
        return false;
    }
};

// The same status can mean different things depending on whether a user is logged in. Status 37
// gives code 11 and the network statement when logged in, but code 13 and no statement when not;
// status 8 gives 11 or 2 the same way.
TEST_F(LoginImpTest, LinkStatusTable) {
    const struct {
        std::int32_t status;
        std::int32_t sub;
        // When true, the row first logs in with logIn's default uid 77, so the expected event
        // carries 77 instead of 0.
        bool loggedIn;
        int code;  // kNone: no logout
        bool network;
    } rows[] = {
        {3, 0, false, 11, true},        {3, 0, true, 11, true},
        {8, 0, true, 11, true},         {8, 0, false, 2, false},
        {9, 0, true, 11, true},         {9, 0, false, 2, false},
        {10, 0, true, 11, true},        {10, 0, false, 2, false},
        {8004, 0, true, 11, true},      {8004, 0, false, 2, false},
        {37, 0, true, 11, true},        {37, 0, false, 13, false},
        {6, 0, false, 10, false},       {6, 1, false, 9, false},
        {6, 2, false, kNone, false},    {7, 0, false, 6, false},
        {11, 0, false, 7, false},       {12, 0, false, 1, false},
        {13, 0, false, 3, false},       {18, 0, false, 3, false},
        {22, 0, false, 3, false},       {15, 0, false, 4, false},
        {17, 0, false, 5, false},       {21, 0, false, 5, false},
        {24, 0, false, 8, false},       {25, 0, true, 12, false},
        {38, 0, false, 14, false},      {0, 0, false, kNone, false},
        {1, 0, true, kNone, false},     {2, 0, false, kNone, false},
        {4, 0, false, kNone, false},    {14, 0, false, kNone, false},
        {16, 0, false, kNone, false},   {20, 0, false, kNone, false},
        {23, 0, false, kNone, false},   {26, 0, false, kNone, false},
        {36, 0, false, kNone, false},   {39, 0, false, kNone, false},
        {8001, 0, false, kNone, false}, {8003, 0, false, kNone, false},
        {8005, 0, false, kNone, false}, {-1, 0, false, kNone, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message()
                     << "status " << r.status << "." << r.sub << (r.loggedIn ? " logged in" : ""));
        // Each row restarts so that no row's stored status, repeated-code memory or uid carries
        // over to the next.
        restart();
        if (r.loggedIn) logIn();
        // Clearing after logIn keeps the login's own statements out of networkStatement.
        clearStatements();
        // Called directly on the test thread with errCode 100 and the row's sub status. Sub status
        // changes the outcome only for status 6: 0 gives code 10, 1 gives code 9, and 2 gives no
        // event.
        imp()->onLinkStatus("msg", 100, r.status, r.sub);
        const std::uint32_t uid = r.loggedIn ? 77 : 0;
        EXPECT_EQ(callTexts(), r.code == kNone ? std::vector<std::string>{}
                                               : std::vector<std::string>{event(uid, r.code)});
        EXPECT_EQ(networkStatement(), r.network);
        // Every reported code also drops the uid to 0, while a row with no event keeps it. For
        // example, status 1 while logged in leaves the uid at 77.
        EXPECT_EQ(ZelProto_GetUid(), r.code == kNone ? uid : 0u);
        // The status is stored whatever the row decided, including -1 and statuses with no event.
        EXPECT_EQ(storedLinkStatus(), r.status);
    }
}

// Status 5 and status 19 both reach the service login once. A later 5 while logged in is only
// stored.
TEST_F(LoginImpTest, Status5Or19StartsOneServiceLogin) {
    for (const std::int32_t status : {5, 19}) {
        SCOPED_TRACE(status);
        restart();
        // The uid the scripted core reports. The service login must take it from the core, since
        // nothing here passes it in.
        script().setUid(31);
        const std::size_t before = transportCalls("login");
        imp()->onLinkStatus("", 100, status, 0);
        imp()->onLinkStatus("", 100, 5, 0);  // logged in already: stored, nothing else
        EXPECT_EQ(transportCalls("login"), before + 1);
        // The newest transport call is the service login, and it carries the core's uid, 31.
        EXPECT_EQ(fake()->calls().back().uid, 31u);
        EXPECT_EQ(ZelProto_GetUid(), 31u);
        EXPECT_TRUE(wasLogged("login service return ok code:0"));
        // The login itself reports nothing when onLinkStatus returns. The three logged-in
        // callbacks come later, from the ready wait.
        EXPECT_TRUE(callTexts().empty());
    }
}

// Maps op_cmd 1 answers to an event code and a stored status. Errcode 1000020 or 1000071 gives 5
// with status 21. Errcodes 1000012 to 1000014 give 17 with 8001, and any other refusal gives 10
// with 8001. Uiaction 5 behaves as uiaction 1, and errcode may arrive as a string.
TEST_F(LoginImpTest, LoginAnswerTable) {
    const struct {
        const char* name;
        std::string json;
        std::vector<std::string> calls;
        std::int32_t linkStatus;  // after; 0 is the value at start
        const char* line;         // a statement it writes, or null
    } rows[] = {
        {"refused, wrong password",
         R"({"op_cmd":1,"login_res":{"uiaction":1,"errcode":1000010}})",
         {"event 0 6"},
         7,
         "protocol::login::LoginImp::_bizOnLogouted, logout LinkStatus:7, errorCode:6"},
        {"refused 1000020",
         R"({"op_cmd":1,"login_res":{"uiaction":1,"errcode":1000020}})",
         {"event 0 5"},
         21,
         "protocol::login::LoginImp::_bizOnLogouted, logout LinkStatus:7, errorCode:5"},
        {"refused 1000071",
         R"({"op_cmd":1,"login_res":{"uiaction":1,"errcode":"1000071"}})",
         {"event 0 5"},
         21,
         nullptr},
        {"locked 1000012",
         R"({"op_cmd":1,"login_res":{"uiaction":1,"errcode":1000012}})",
         {"event 0 17"},
         8001,
         nullptr},
        {"locked 1000013",
         R"({"op_cmd":1,"login_res":{"uiaction":1,"errcode":1000013}})",
         {"event 0 17"},
         8001,
         nullptr},
        {"locked 1000014",
         R"({"op_cmd":1,"login_res":{"uiaction":5,"errcode":1000014}})",
         {"event 0 17"},
         8001,
         nullptr},
        {"other refusal",
         R"({"op_cmd":1,"login_res":{"uiaction":1,"errcode":5}})",
         {"event 0 10"},
         8001,
         "protocol::login::LoginImp::_bizOnLogouted, logout LinkStatus:8001, errorCode:10"},
        {"uiaction 5 as 1",
         R"({"op_cmd":1,"login_res":{"uiaction":5,"errcode":1000010}})",
         {"event 0 6"},
         7,
         nullptr},
        {"uiaction 3", R"({"op_cmd":1,"login_res":{"uiaction":3}})", {"event 0 16"}, 8001, nullptr},
        {"uiaction 4", R"({"op_cmd":1,"login_res":{"uiaction":4}})", {"event 0 18"}, 8001, nullptr},
        {"uiaction 7",
         R"({"op_cmd":1,"login_res":{"uiaction":7}})",
         {"event 0 0"},
         0,
         "protocol::login::LoginImp::_bizOnLogouted, logout LinkStatus:8001, errorCode:0"},
        {"two verification steps",
         R"({"op_cmd":1,"login_res":{"uiaction":2,"next_verify":[{"data_type":1,"data":"QUJD"},{"data_type":1}]}})",
         {"event 0 19"},
         0,
         "next verify size err, logout "},
        {"no picture step",
         R"({"op_cmd":1,"login_res":{"uiaction":2,"next_verify":[{"data_type":2,"data":"QUJD"}]}})",
         {"event 0 19"},
         0,
         nullptr},
        {"empty picture",
         R"({"op_cmd":1,"login_res":{"uiaction":2,"next_verify":[{"data_type":1,"data":""}]}})",
         {"event 0 19"},
         0,
         "next verify bmp err, logout "},
        {"picture step",
         R"({"op_cmd":1,"login_res":{"uiaction":2,"next_verify":[{"data_type":"1","data":"Qk0AAQ=="}]}})",
         {std::string("next BM\0\1/4", 11)},
         0,
         nullptr},
        {"not JSON", "{op_cmd:1", {}, 0, nullptr},
        {"unknown op_cmd 8", R"({"op_cmd":8,"login_res":{"uiaction":1}})", {}, 0, nullptr},
    };
    // Each row restarts, so the stored status starts at 0. Rows that expect 0 therefore show that
    // the answer stored nothing new.
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        restart();
        // Type 0 is passed as the response type. The statement checked after this call shows that
        // the type is logged for every answer.
        imp()->onKxbResponse(0, r.json);
        EXPECT_EQ(callTexts(), r.calls);
        // The "not JSON" and unknown op_cmd 8 rows end here with no callback and the status still
        // 0. The answer was logged and otherwise ignored.
        EXPECT_EQ(storedLinkStatus(), r.linkStatus);
        if (r.line) {
            EXPECT_TRUE(wasLogged(r.line));
        }
        // Even an unparsable answer writes its type statement, so this holds for every row.
        EXPECT_TRUE(wasLogged("protocol::login::LoginImp::onKxbResponse, type:0"));
    }
}

// An accepted login (uiaction 0) reports nothing itself. It only keeps uid and credit for the
// later report, and its next requests join the running session.
TEST_F(LoginImpTest, AnAcceptedLoginKeepsTheCreditAndJoinsTheSession) {
    init();
    imp()->onKxbResponse(
        1, R"({"op_cmd":1,"login_res":{"uiaction":0,"uid":"123","credit":"cr-123"}})");
    EXPECT_TRUE(callTexts().empty()) << "the login completes with the access-point status";
    // The uid appears in the statement, but the credit never does; the loop below checks every
    // statement for it.
    EXPECT_TRUE(wasLogged("protocol::login::LoginImp::onKXBLoginEvent, save credit uid:123"));
    for (const Logged& l : logged()) EXPECT_EQ(l.text.find("cr-123"), std::string::npos);
    // With a session open, the picture request goes as a KXB request, not as a new StartLogin.
    ZelProto_RefreshPicCode(u"acc");
    EXPECT_EQ(requests(morvane::kRequestKxb).size(), 1u) << "no new login session";
    EXPECT_TRUE(requests(morvane::kStartLogin).empty());

    // The credit is what the logged-in callbacks receive.
    protocol::login::WaitReadyThread::setWaitTime(std::chrono::milliseconds(50));
    logIn(123);
    ASSERT_TRUE(waitCalls(3));
    // The second report is "logined" with the credit kept from the accepted answer: uid 123,
    // credit cr-123.
    EXPECT_EQ(callTexts()[1], "logined 123 cr-123 first");
    // "uid" beyond 32 bits keeps its low 32 bits.
    imp()->onKxbResponse(1, R"({"op_cmd":1,"login_res":{"uiaction":0,"uid":"4294967298"}})");
    // 4294967298 is 2^32 + 2, so the low 32 bits give uid 2.
    EXPECT_TRUE(wasLogged("protocol::login::LoginImp::onKXBLoginEvent, save credit uid:2"));
}

// For each code from -1 to 21, checks which codes reported after a logout also queue a transport
// logout (NeedLogout). Every code drops the uid, whether or not it needs a logout.
TEST_F(LoginImpTest, NeedLogoutOverCodesMinus1To21) {
    for (int code = -1; code <= 21; ++code) {
        SCOPED_TRACE(code);
        restart();
        logIn();
        clearCalls();
        clearStatements();
        const std::size_t before = transportCalls("logout");
        imp()->_bizOnLogouted(5, code);
        // NeedLogout holds for codes 0 to 20 except 10, 11 and 19. So 21 and -1 are not
        // NeedLogout, while 6 is.
        const bool need = code >= 0 && code <= 20 && code != 10 && code != 11 && code != 19;
        // -1 is the code last reported at start: not reported again.
        EXPECT_EQ(callTexts(), code == -1 ? std::vector<std::string>{}
                                          : std::vector<std::string>{event(77, code)});
        if (code != -1) {
            EXPECT_TRUE(wasLogged(std::string(need ? "onKXBLoginEventCallback NeedLogout, uid:77"
                                                   : "onKXBLoginEventCallback not NeedLogout, "
                                                     "uid:77") +
                                  ", code:" + std::to_string(code)));
        }
        EXPECT_EQ(ZelProto_GetUid(), 0u) << "logged out";
        // The logout task runs on the library's thread, so it is pumped repeatedly before the
        // transport's logout count is read.
        for (int i = 0; i < 20; ++i) pump();
        EXPECT_EQ(transportCalls("logout"), before + (need ? 1 : 0)) << "the logout task";
    }
}

// When the same code comes twice and is not NeedLogout, it is reported once. A NeedLogout code is
// reported every time.
TEST_F(LoginImpTest, ARepeatedCodeIsReportedOnceUnlessItNeedsANewLogin) {
    init();
    imp()->_bizOnLogouted(8001, 10);
    imp()->_bizOnLogouted(8001, 10);
    // Code 6 is NeedLogout only while a uid is set. Here the uid is 0, so the second 6 is dropped
    // as a repeat.
    imp()->_bizOnLogouted(8001, 6);  // nobody logged in: not a NeedLogout
    imp()->_bizOnLogouted(8001, 6);
    EXPECT_EQ(callTexts(), (std::vector<std::string>{"event 0 10", "event 0 6"}));
    clearCalls();
    // Logging in between the two 6s makes each of them NeedLogout, so both reach the callback.
    logIn();
    imp()->_bizOnLogouted(5, 6);
    logIn();
    imp()->_bizOnLogouted(5, 6);
    EXPECT_EQ(callTexts(), (std::vector<std::string>{"event 77 6", "event 77 6"}));
    clearCalls();
    // With the callback cleared, the decision still runs and is only logged. The uid in the
    // statement is 0 because the previous logout cleared it.
    ZelProto_SetKXBLoginEventCallback(nullptr);
    imp()->_bizOnLogouted(5, 3);
    EXPECT_TRUE(callTexts().empty());
    EXPECT_TRUE(wasLogged("onKXBLoginEventCallback not NeedLogout, no callback, uid:0, code:3"));
}

// Maps op_cmd 2 answers to the SMS result. When the user does not exist the result is 101,
// whatever the errcode. Errcodes 1000060 to 1000062 pass through as they are. Any other errcode
// gives the uiaction, so errcode 5 with uiaction 3 gives 3. is_user_exist may be a string.
TEST_F(LoginImpTest, SmsCodeResult) {
    const struct {
        std::string body;
        int result;
    } rows[] = {
        {R"("is_user_exist":0,"uiaction":3,"errcode":1000061)", 101},
        {R"("is_user_exist":"1","uiaction":3,"errcode":1000061)", 1000061},
        {R"("is_user_exist":1,"uiaction":3,"errcode":1000060)", 1000060},
        {R"("is_user_exist":1,"uiaction":3,"errcode":1000062)", 1000062},
        {R"("is_user_exist":1,"uiaction":3,"errcode":5)", 3},
        {R"("uiaction":2)", 101},  // absent reads as 0: unregistered
    };
    init();
    for (const auto& r : rows) {
        SCOPED_TRACE(r.body);
        clearCalls();
        imp()->onKxbResponse(0, R"({"op_cmd":2,"sendsms_res":{)" + r.body + "}}");
        EXPECT_EQ(callTexts(), std::vector<std::string>{"sms " + std::to_string(r.result)});
    }
    // With no SMS callback registered, the result goes to reported() under QuirelCallBack and not
    // to a call. Uiaction 4 gives result 4 here.
    ZelProto_SetKXBRefreshSMSEventCallback(nullptr);
    clearCalls();
    imp()->onKxbResponse(0, R"({"op_cmd":2,"sendsms_res":{"uiaction":4,"is_user_exist":1}})");
    EXPECT_TRUE(callTexts().empty());
    const auto r = reported();
    EXPECT_TRUE(std::any_of(r.begin(), r.end(), [](const Reported& x) {
        return x.module == "QuirelCallBack" &&
               x.text == "onKXBRefreshSMSEventCallback, no callback, result:4";
    }));
}

// A picture answer passes the decoded picture only when errcode is 0; errcode 3 gives "pic /0 3"
// and logs the description and context. Query and credit answers forward their fields. Tokens and
// credits are kept out of the statements.
TEST_F(LoginImpTest, PictureQueryAndCreditAnswers) {
    init();
    // The encoding of the three bytes "GIF". It is decoded back, so the callback receives "GIF/3",
    // the data followed by its length.
    const std::string gif =
        stavlo::detail::base64_encode(reinterpret_cast<const unsigned char*>("GIF"), 3);
    imp()->onKxbResponse(
        0, R"({"op_cmd":3,"refreshpic_res":{"errcode":0,"pic":")" + gif + R"(","context":"c1"}})");
    imp()->onKxbResponse(0, R"({"op_cmd":3,"refreshpic_res":{"errcode":3,"pic":")" + gif +
                                R"(","context":"c2","description":"bad"}})");
    imp()->onKxbResponse(0, R"({"op_cmd":3,"refreshpic_res":{"errcode":0,"pic":""}})");
    imp()->onKxbResponse(
        0, R"({"op_cmd":4,"query_res":{"appid":"a1","token":"tk-9","context":"win-3"}})");
    imp()->onKxbResponse(0, R"({"op_cmd":7,"credit_renew":{"uid":"12345","credit":"cr-2"}})");
    EXPECT_EQ(callTexts(), (std::vector<std::string>{"pic GIF/3 0", "pic /0 3", "pic /0 0",
                                                     "query a1 tk-9 win-3", "credit 12345 cr-2"}));
    EXPECT_TRUE(wasLogged("onKXBRefreshPicEventCallback fail,description:bad, context:c2"));
    EXPECT_TRUE(wasLogged("KXBQueryEventCallback, appid:a1, context:win-3"));
    for (const Logged& l : logged()) {
        EXPECT_EQ(l.text.find("tk-9"), std::string::npos) << l.text;
        EXPECT_EQ(l.text.find("cr-2"), std::string::npos) << l.text;
    }

    // The last registration wins; null brings the "no callback" statements.
    ZelProto_SetKXBQueryEventCallback(nullptr);
    ZelProto_SetKXBUpdateCreditEventCallback(nullptr);
    clearCalls();
    imp()->onKxbResponse(0, R"({"op_cmd":4,"query_res":{"appid":"a1","context":"w"}})");
    // A numeric uid is accepted as well as the string form used above.
    imp()->onKxbResponse(0, R"({"op_cmd":7,"credit_renew":{"uid":5}})");
    EXPECT_TRUE(callTexts().empty());
    EXPECT_TRUE(wasLogged("KXBQueryEventCallback, no callback, appid:a1, context:w"));
    EXPECT_TRUE(wasLogged("onKXBUpdateCreditEventCallback, no callback, uid:5"));
}

// One event of each kind through the core: the two handler statements and
// what the login implementation writes (or does) with the fields.
TEST_F(LoginImpTest, TheEventHandlersTwentyThreeKinds) {
    init();
    using Make = std::function<std::shared_ptr<MorvaneEvent>()>;
    // Wraps a builder of a concrete event so that each row's event is made fresh when called and
    // upcast to the base type that raise takes.
    const auto make = [](auto fill) -> Make {
        return [fill] {
            auto e = fill();
            return std::static_pointer_cast<MorvaneEvent>(e);
        };
    };
    const struct {
        const char* handler;
        Make event;
        std::vector<std::string> lines;  // of the login implementation, in order
    } rows[] = {
        {"onNotifyAccountInfo",
         make([] {
             auto e = std::make_shared<MorvaneAccountInfoEvent>();
             e->uid = 9, e->wanIp = 1, e->apIp = 2, e->isp = 3, e->area = -4;
             e->cookies = "cookie-v", e->password = "pass-v", e->account = "acc";
             e->passport = "pp", e->ticket = "ticket-v", e->clientVersion = "1.2";
             return e;
         }),
         {"protocol::login::LoginImp::onAccountInfo, uid:9, wanIp:1, apIp:2, isp:3, area:-4, "
          "account:acc, passport:pp, clientVersion:1.2"}},
        {"onNotifyGetSingleSid",
         make([] {
             auto e = std::make_shared<MorvaneSingleSidEvent>();
             e->asid = 1, e->sid = 2;
             return e;
         }),
         {"protocol::login::LoginImp::onGetSingleSidById, asid:1, sid:2"}},
        {"onNotifyGetMultiSids",
         make([] {
             auto e = std::make_shared<MorvaneMultiSidsEvent>();
             e->resCode = 3, e->sids = {{1, 2}, {3, 4}};
             return e;
         }),
         {"protocol::login::LoginImp::onGetMultiSidsByAsids, sids size:2, rescode:3"}},
        {"onNotifyGetAppToken",
         make([] {
             auto e = std::make_shared<MorvaneAppTokenEvent>();
             e->appId = "a", e->token = "secret-token", e->value = 5;
             return e;
         }),
         {"protocol::login::LoginImp::onAppToken, appid:a"}},
        {"onNotifyCodeStatus",
         make([] {
             auto e = std::make_shared<MorvaneCodeStatusEvent>();
             e->status = 3;
             return e;
         }),
         {"protocol::login::LoginImp::onLinkStatus2, status:3, err:0"}},
        {"onNotifyGetSafetyLevel",
         make([] {
             auto e = std::make_shared<MorvaneSafetyLevelEvent>();
             e->description = "d", e->safetyPrompt = "p", e->uid = 7, e->score = 65535;
             return e;
         }),
         {"protocol::login::LoginImp::onGetQuerySafetyLevel, uid:7, description:d, "
          "safetyPrompt:p, safetyLevelScore:65535"}},
        {"onNotifyCheckBeginner",
         make([] {
             auto e = std::make_shared<MorvaneCheckBeginnerEvent>();
             e->isBeginner = 1;
             return e;
         }),
         {"protocol::login::LoginImp::onCheckBeginner, isBeginner:true"}},
        {"onNotifyGetOnlineStatus",
         make([] {
             auto e = std::make_shared<MorvaneOnlineStatusListEvent>();
             e->clients = {"x", "y"}, e->times = {5};
             return e;
         }),
         {"protocol::login::LoginImp::onGetOnlineStatus", "cilent1:x", "cilent2:y", "time1:5"}},
        {"onNotifyKickClient",
         make([] {
             auto e = std::make_shared<MorvaneKickClientEvent>();
             e->code = 6;
             return e;
         }),
         {"protocol::login::LoginImp::onKickSomeClient, kickoffCode:6"}},
        {"onNotifySetImid",
         make([] {
             auto e = std::make_shared<MorvaneSetImidEvent>();
             e->imid = 7;
             return e;
         }),
         {"protocol::login::LoginImp::onSetImid, imid:7"}},
        {"onOnlineStatusNotify",
         make([] {
             auto e = std::make_shared<MorvaneOnlineStatusEvent>();
             e->state = 1, e->platform = 2, e->client = 3, e->appId = 255;
             e->desc = "d", e->clientFrom = "f";
             return e;
         }),
         {"protocol::login::LoginImp::onOnlineStatusChanged, state:1, platform:2, client:3, "
          "appid:255, desc:d, clientFrom:f"}},
        {"onNotifyApStatus",
         make([] {
             auto e = std::make_shared<MorvaneApStatusEvent>();
             e->status = 7, e->message = "m";
             return e;
         }),
         {"protocol::login::LoginImp::onLinkStatus, status:7, errCode:100, errMsg:m"}},
        {"onNotifyDynamicToken",
         make([] {
             auto e = std::make_shared<MorvaneDynamicTokenEvent>();
             e->contexts = {"c1"};
             e->tokens = {{2, "a", "b", "secret-token"}, {3, "c", "d", "secret-token"}};
             return e;
         }),
         {"protocol::login::LoginImp::onDynamicTokenWithContext", "context1:c1", "token1 type:2",
          "token2 type:3"}},
        {"onNotifyDynamicTokenError",
         make([] {
             auto e = std::make_shared<MorvaneDynamicTokenErrorEvent>();
             e->tokenType = 3;
             return e;
         }),
         {"protocol::login::LoginImp::onDynamicTokenErr, tokenType:3"}},
        {"onNotifyPicCode",
         make([] { return std::make_shared<MorvanePicCodeEvent>(); }),
         {"protocol::login::LoginImp::onPicCodeWithContext"}},
        {"onNotifyRefreshPicCode",
         make([] {
             auto e = std::make_shared<MorvaneRefreshPicCodeEvent>();
             e->result = 1, e->picId = "id", e->picData = "data";
             return e;
         }),
         {"protocol::login::LoginImp::onRefreshPicCode, res:1, pic_id:id, pic_data length:4"}},
        {"onNotifyRefreshSmsCode",
         make([] { return std::make_shared<MorvaneRefreshSmsCodeEvent>(); }),
         {}},
        {"onNotifyForceOut",
         make([] {
             auto e = std::make_shared<MorvaneForceOutEvent>();
             e->reason = 2, e->reasonText = "r";
             return e;
         }),
         {"protocol::login::LoginImp::onForceOut, reason:2, strReason:r"}},
        {"onKxbLoginType",
         make([] {
             auto e = std::make_shared<MorvaneKxbLoginTypeEvent>();
             e->type = -4;
             return e;
         }),
         {"protocol::login::LoginImp::onKxbLoginType, type:-4"}},
        {"onKxbResponse",
         make([] {
             auto e = std::make_shared<MorvaneKxbResponseEvent>();
             e->type = 8, e->json = "{}";
             return e;
         }),
         {"protocol::login::LoginImp::onKxbResponse, type:8"}},
        {"onNotifyGetUInfo",
         make([] {
             auto e = std::make_shared<MorvaneUInfoEvent>();
             e->uid = 1, e->properties = {{2, "nick"}, {5, "m"}, {9, "x"}};
             return e;
         }),
         {"protocol::login::LoginImp::onGetUInfo, nick:nick, sign:, gender:m"}},
        {"onNotifySetUInfoError",
         make([] {
             auto e = std::make_shared<MorvaneSetUInfoErrorEvent>();
             e->errCode = -2, e->limitEndTime = "2030";
             return e;
         }),
         {"protocol::login::LoginImp::onUpdateUinfoFailed, limit_end_time:2030, errcode:-2"}},
        {"onNotifyChangePasswdResult",
         make([] {
             auto e = std::make_shared<MorvaneChangePasswdResultEvent>();
             e->passport = "pp";
             return e;
         }),
         {"protocol::login::LoginImp::onChangePasswdResult, passport:pp"}},
    };
    // Keeps the table in step with the handler's kind count, which is checked against the same 23
    // below.
    static_assert(std::size(rows) == 23);
    for (const auto& r : rows) {
        SCOPED_TRACE(r.handler);
        // Cleared per row, so that index 0 is this event's first statement.
        clearStatements();
        const auto e = r.event();
        // raise returns only after the event was handled, so the statements and requests can be
        // read at once.
        raise(e);
        const auto l = logged();
        // Every kind writes two statements first: the dispatch line from Login at level 2, and the
        // handler's own line under QuirelLoginEvent. The implementation's lines follow, in order.
        ASSERT_GE(l.size(), 2 + r.lines.size());
        const std::string kind = std::to_string(e->kind);
        EXPECT_EQ(l[0].module, "Login");
        EXPECT_EQ(l[0].level, 2u);
        EXPECT_EQ(l[0].text, "onLoginEvent type=" + kind);
        EXPECT_EQ(l[1].module, "QuirelLoginEvent");
        EXPECT_EQ(l[1].text, "LoginEventHandler::" + std::string(r.handler) + ", type=" + kind);
        // Some rows write one statement per list entry, numbered from 1: two clients and one time
        // give cilent1, cilent2 and time1. For user info, property 2 fills nick and 5 fills
        // gender, property 9 is dropped, and sign stays empty.
        for (std::size_t i = 0; i < r.lines.size(); ++i) {
            EXPECT_EQ(l[2 + i].module, "QuirelLogin");
            EXPECT_EQ(l[2 + i].text, r.lines[i]);
        }
        // The SMS-code refresh event has no implementation line at all, so its row must end after
        // the two handler statements.
        if (r.lines.empty()) {
            EXPECT_EQ(l.size(), 2u) << "only logged";
        }
        // The account-info, app-token and dynamic-token rows set cookie, password, ticket and
        // token fields. Only lengths, types or other fields may reach a statement.
        for (const Logged& x : l)
            for (const char* secret : {"secret-token", "cookie-v", "pass-v", "ticket-v"})
                EXPECT_EQ(x.text.find(secret), std::string::npos) << x.text;
    }
    // Of all 23 kinds, only set-imid sends a request back to the core, and it carries the event's
    // imid, 7.
    const auto imid = requests(morvane::kSetImid);
    ASSERT_EQ(imid.size(), 1u) << "the imid goes back to the core";
    EXPECT_EQ(static_cast<const MorvaneValueRequest&>(*imid[0]).value, 7u);
    // Only two rows reach the login-event callback. The status-7 event logs out with code 6 and
    // the forced-out event with code 15, both with uid 0 because nobody is logged in.
    EXPECT_EQ(callTexts(), (std::vector<std::string>{"event 0 6", "event 0 15"}))
        << "status 7 logs out with (7, 6), the forced logout with (7, 15)";

    // Unknown kinds and null events.
    clearStatements();
    // A kind outside the 23 gets only the dispatch statement and no handler line.
    auto unknown = std::make_shared<MorvaneEvent>();
    unknown->kind = 12345;
    raise(unknown);
    ASSERT_EQ(logged().size(), 1u);
    EXPECT_EQ(logged()[0].text, "onLoginEvent type=12345");
    // A handler built on the wrapper's instance reports the same 23 kinds. Given a null event, it
    // writes nothing, not even the dispatch line.
    protocol::login::LoginEventHandler handler(protocol::ProtocolWrapperImp::getInstance());
    EXPECT_EQ(handler.kindCount(), 23u);
    clearStatements();
    handler.onLoginEvent(nullptr);
    EXPECT_TRUE(logged().empty());
}

// The second online-status form writes all types first, then the descriptions, then the times,
// each numbered from 1.
TEST_F(LoginImpTest, TheSecondFormOfOnlineStatusAndTheUserRecord) {
    init();
    clearStatements();
    protocol::login::OnlineStatusRecord s;
    s.types = {1, 2};
    s.times = {9};
    s.descs = {"d"};
    imp()->onGetOnlineStatus(s);
    // An empty prefix matches every statement, so this is the full list since the clear above.
    EXPECT_EQ(loggedStartingWith(""),
              (std::vector<std::string>{"protocol::login::LoginImp::onGetOnlineStatus", "type1:1",
                                        "type2:2", "desc1:d", "time1:9"}));

    protocol::login::LoginImp::ZelUserInfo info;
    // The cookie is binary. The view hands it out base64-encoded with its length, so the two bytes
    // 0x00 and 0xff become "AP8=".
    info.set(5, "acc", std::string("\0\xff", 2));
    const ZelProtoKXBUserInfo v = info.userInfoView();
    EXPECT_EQ(v.uid, 5u);
    EXPECT_EQ(std::string(v.cookie, v.cookieLength), "AP8=");
    EXPECT_EQ(std::string(v.account, v.accountLength), "acc");
    // After a reset, the view's cookie length is 0.
    info.reset();
    EXPECT_EQ(info.userInfoView().cookieLength, 0);
}

}  // namespace
}  // namespace quireltest
