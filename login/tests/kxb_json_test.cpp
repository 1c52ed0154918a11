// The account-service messages: the request text of every operation, read
// back by Python's json; the answers as the readers take them apart; the
// context counter; the atoi-like number reading.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <set>
#include <thread>

#include "login/login/kxb_request_json_helper.h"
#include "login/tests/login_fixture.h"
#include "login/zel_proto.h"
#include "testing/test_paths.h"
#include "testing/test_util.h"

namespace quireltest {
namespace {

namespace kxb = KXBRequestJsonHelper;

// Checks that a generated context starts with the fixed prefix and records a failure if it does
// not. It then reads the counter after the prefix with atoi, so a context ending in "_CONTEXT_17"
// gives 17.
int contextNumber(const std::string& context) {
    const std::string prefix = "OrvantoTUTOR_CONTEXT_";
    EXPECT_EQ(context.compare(0, prefix.size(), prefix), 0) << context;
    return std::atoi(context.c_str() + prefix.size());
}

using KxbRequests = LoginTest;

// What each operation hands the core, against the document it should be.
TEST_F(KxbRequests, EveryOperationsTextAsPythonReadsIt) {
    // Registers the recording callbacks before any operation runs, so each operation below reaches
    // the core.
    init();
    // The account mixes a quote, a backslash, a newline, a two-byte character and a four-byte
    // character. accountJson is the escaped form the request must carry, with the four-byte
    // character written as a UTF-16 surrogate pair.
    const std::u16string account = u"a\"b\\c\n \u00e9\U0001F600";
    const std::string accountJson = R"(a\"b\\c\n \u00e9\ud83d\ude00)";
    // Each case pairs a label, the operation to invoke, and the request document it should
    // produce. The token query expects its caller-supplied context "win-7" where the other cases
    // have the placeholder.
    struct Case {
        const char* name;
        std::function<void()> call;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"password login", [&] { ZelProto_LoginWithPwdEncrypt(account.c_str(), "p\"w\\d"); },
         R"({"op_cmd":"1","json_ver":"0","pwd_login":{"user":")" + accountJson +
             R"(","password":"p\"w\\d","stra_token":"","strategy":"0","context":"*CONTEXT*"}})"},
        {"password login with picture code",
         [&] { ZelProto_LoginWithPwdEncryptPicCode(u"u@x", "pw", "</pic>"); },
         R"({"op_cmd":"1","json_ver":"0","pwd_login":{"user":"u@x","password":"pw",)"
         R"("stra_token":"</pic>","strategy":"1","context":"*CONTEXT*"}})"},
        {"QR-code login", [&] { imp()->_bizLoginWidthQRCode("qr\tdata"); },
         R"({"op_cmd":"14","json_ver":"0","qrcode_login":{"context":"*CONTEXT*",)"
         R"("login_data":"qr\tdata","stra_token":"","strategy":"0"}})"},
        {"credential login", [&] { ZelProto_LoginWithCredit(4294967295u, "cr"); },
         R"({"op_cmd":"2","json_ver":"0","credit_login":{"uid":"4294967295","credit":"cr",)"
         R"("strategy":"0","stra_token":"","context":"*CONTEXT*"}})"},
        {"SMS login", [&] { ZelProto_LoginWithSmsEncrypt(u"13800000000", "1234"); },
         R"({"op_cmd":"5","json_ver":"0","sms_reglogin":{"mobile":"13800000000",)"
         R"("password":"","sms_code":"1234","context":"*CONTEXT*"}})"},
        {"SMS code", [&] { ZelProto_RefreshSmsCode(u"13800000000"); },
         R"({"op_cmd":"4","json_ver":"0","send_sms":{"user":"13800000000","user_type":"0",)"
         R"("type":"1","strategy":"8","stra_token":"","context":"*CONTEXT*"}})"},
        {"picture code", [&] { ZelProto_RefreshPicCode(account.c_str()); },
         R"({"op_cmd":"7","json_ver":"0","refresh_pic":{"user":")" + accountJson +
             R"(","context":"*CONTEXT*"}})"},
        {"token query",
         [&] {
             // The token query is refused with 6 when nobody is logged in, so uid 77 is set first;
             // it then shows up as "uid":"77".
             logIn(77);
             ZelProto_GetKXBToken("svc\"1", "win-7");
         },
         R"({"op_cmd":"8","json_ver":"0","query":{"uid":"77","appid":"svc\"1",)"
         R"("product_id":"","type":"getToken","context":"win-7"}})"},
    };
    // The manifest gets three lines per case, in this order: label, the JSON actually sent, and
    // the expected JSON. The Python script then reads this file.
    const std::string manifest = std::string(std::getenv("TMPDIR")) + "/kxb_requests.txt";
    std::ofstream out(manifest, std::ios::binary);
    for (const Case& c : cases) {
        // Counting StartLogin requests before and after each call shows that every operation adds
        // exactly one, so sent.back() is that operation's text.
        const std::size_t before = requests(morvane::kStartLogin).size();
        c.call();
        const auto sent = requests(morvane::kStartLogin);
        ASSERT_EQ(sent.size(), before + 1) << c.name << ": each opens a login session";
        out << c.name << "\n"
            << static_cast<const MorvaneStartLoginRequest&>(*sent.back()).json << "\n"
            << c.expected << "\n";
    }
    // Closing flushes the manifest before the external script opens it.
    out.close();
    // The QR-code login sends neither account nor password; an account
    // with '@' is not an account name.
    const auto logins = requests(morvane::kLogin);
    // Each operation also sends one Login request, in case order. So index 1 is the picture-code
    // login, index 2 the QR login, and index 7 the token query.
    ASSERT_EQ(logins.size(), cases.size());
    const auto& pic = static_cast<const MorvaneLoginRequest&>(*logins[1]);
    const auto& qr = static_cast<const MorvaneLoginRequest&>(*logins[2]);
    EXPECT_FALSE(pic.isAccount);
    EXPECT_EQ(pic.account, u"u@x");
    EXPECT_TRUE(qr.account.empty());
    EXPECT_TRUE(qr.password.empty());
    EXPECT_EQ(static_cast<const MorvaneLoginRequest&>(*logins[7]).account, u"")
        << "the token query names no account";

    // Without python3, the check by Python's json is skipped; the checks on the C++ side above
    // have already run.
    if (std::system("python3 -c 'import json' >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3 not found";
    // Standard error is merged into the pipe, so whatever the script prints on failure ends up in
    // the report.
    const std::string cmd = std::string("python3 ") + orvtest::sourceDir() +
                            "/login/tests/kxb_json_oracle.py " + manifest + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string report;
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) report += buf;
    // pclose gives the script's exit status; anything but zero fails the test and shows the
    // collected output.
    EXPECT_EQ(pclose(p), 0) << report;
}

// Before any login, the token query returns 6 and sends nothing. After logIn, every login entry
// point returns 5 and adds no request to the journal.
TEST_F(KxbRequests, LoginChecksAndTheFirstSendTime) {
    init();
    EXPECT_EQ(ZelProto_GetKXBToken("svc", "w"), 6) << "nobody is logged in";
    EXPECT_TRUE(requests(morvane::kStartLogin).empty()) << "nothing sent";
    logIn();
    clearStatements();
    const std::size_t before = script().journal().requests.size();
    EXPECT_EQ(ZelProto_LoginWithPwdEncrypt(u"a", "p"), 5);
    EXPECT_EQ(ZelProto_LoginWithSmsEncrypt(u"a", "1"), 5);
    EXPECT_EQ(ZelProto_LoginWithCredit(1, "c"), 5);
    EXPECT_EQ(ZelProto_LoginWithPwdEncryptPicCode(u"a", "p", "x"), 5);
    EXPECT_EQ(imp()->_bizLoginWidthQRCode("q"), 5);
    EXPECT_EQ(script().journal().requests.size(), before);
    EXPECT_TRUE(wasLogged("protocol::login::LoginImp::_bizLoginWithCredit, has logined"));
    // A second initialisation is refused with 2 and logged, and the core still holds the verNum 3
    // that init() passed.
    EXPECT_EQ(ZelProto_Init("app", "key", 1, 1, "v"), 2);
    EXPECT_TRUE(
        wasLogged("protocol::login::LoginImp::_bizInitKxberror reInit, appId:app, "
                  "lcid:1, verNum:1, ver:v"));
    EXPECT_EQ(script().journal().verNum, 3u) << "the core keeps the first initialisation";
}

// Messages built one after another draw consecutive numbers from a single counter shared by
// request and event types: a query, an event and a base of 1, 2 and 3 apart. A separate process
// checks that the counter starts at 1.
TEST(KxbMessages, ContextsCountUpAcrossRequestsAndEvents) {
    kxb::QueryReq a;
    kxb::LoginEvent b;
    kxb::AuthBase c;
    EXPECT_EQ(contextNumber(b.context), contextNumber(a.context) + 1);
    EXPECT_EQ(contextNumber(c.context), contextNumber(a.context) + 2);
    EXPECT_EQ(orvtest::runProgram(orvtest::binDir() + "/quirel_first_context", ""), 0)
        << "a fresh process starts at 1";
}

// Four threads each draw 500 contexts. A set of 2000 distinct numbers shows there are no
// duplicates, and max - min + 1 == 2000 shows there are no gaps, so concurrent callers get one
// contiguous range.
TEST(KxbMessages, ContextsBuiltOnManyThreadsAreAllDifferent) {
    constexpr int kThreads = 4;
    constexpr int kEach = 500;
    std::vector<std::vector<int>> seen(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&seen, t] {
            for (int i = 0; i < kEach; ++i) seen[t].push_back(contextNumber(kxb::makeContext()));
        });
    for (auto& t : threads) t.join();
    std::set<int> all;
    for (const auto& v : seen) all.insert(v.begin(), v.end());
    EXPECT_EQ(all.size(), static_cast<std::size_t>(kThreads * kEach));
    EXPECT_EQ(*all.rbegin() - *all.begin() + 1, kThreads * kEach);
}

// A negative field keeps its minus sign inside the quoted value. Serialising twice gives identical
// text, so toString does not change the message.
TEST(KxbMessages, ANegativeValueIsWrittenWithItsSign) {
    kxb::CreditLoginReq r;
    r.strategy = -5;
    const std::string text = r.toString();
    EXPECT_NE(text.find(R"("strategy":"-5")"), std::string::npos) << text;
    EXPECT_EQ(r.toString(), text) << "the same text again";
}

// Empty text, a bare word, truncated JSON and 300 levels of nesting must all return false and
// leave every field as constructed. A LoginEvent starts with op_cmd 1 and keeps its generated
// context, while an AuthBase starts with op_cmd -1.
TEST(KxbMessages, AnswersThatAreNotJsonChangeNothing) {
    const std::string deep = std::string(300, '[') + std::string(300, ']');
    for (const std::string& bad :
         {std::string(), std::string("nope"), std::string("{\"op_cmd\":"), deep}) {
        SCOPED_TRACE(bad.substr(0, 20));
        kxb::LoginEvent e;
        const std::string context = e.context;
        EXPECT_FALSE(e.fromString(bad));
        EXPECT_EQ(e.op_cmd, 1);
        EXPECT_EQ(e.errcode, 0);
        EXPECT_EQ(e.uiaction, 0);
        EXPECT_TRUE(e.uid.empty());
        EXPECT_EQ(e.context, context);
        kxb::AuthBase probe;
        EXPECT_FALSE(probe.fromString(bad));
        EXPECT_EQ(probe.op_cmd, -1);
    }
}

TEST(KxbMessages, LoginAnswer) {
    kxb::LoginEvent e;
    ASSERT_TRUE(e.fromString(R"({"op_cmd":"1","json_ver":3,"login_res":{
        "errcode":"-12","mobile_mask":"138****0000","passport":"pp","uid":"12345","zqid":"z",
        "context":"ctx-9","credit":"cr","description":"d\u00e9","new_user":1,"uiaction":2,
        "next_verify":[
          {"box_high":10,"box_length":"20","data":"QUJD","strategy":3,"data_type":1,
           "prompt_content":"pc","prompt_title":"pt","select_title":"st"},
          {"data_type":2}]}})"));
    EXPECT_EQ(e.op_cmd, 1);
    EXPECT_EQ(e.json_ver, 3);
    EXPECT_EQ(e.errcode, -12);
    EXPECT_EQ(e.mobile_mask, "138****0000");
    EXPECT_EQ(e.uid, "12345") << "kept as text";
    EXPECT_EQ(e.context, "ctx-9");
    EXPECT_EQ(e.description, "d\xc3\xa9");
    EXPECT_EQ(e.new_user, 1);
    EXPECT_EQ(e.uiaction, 2);
    ASSERT_EQ(e.next_verify.size(), 2u);
    const kxb::NextVerify& v = e.next_verify[0];
    EXPECT_EQ(v.box_high, 10);
    EXPECT_EQ(v.box_length, 20);
    EXPECT_EQ(v.data, "QUJD");
    EXPECT_EQ(v.strategy, 3);
    EXPECT_EQ(v.data_type, 1);
    EXPECT_EQ(v.prompt_content, "pc");
    EXPECT_EQ(v.prompt_title, "pt");
    EXPECT_EQ(v.select_title, "st");
    EXPECT_EQ(e.next_verify[1].data_type, 2);
    EXPECT_TRUE(e.next_verify[1].data.empty()) << "a fresh element each time";

    // An empty array, a non-array value and a missing login_res all parse successfully with no
    // entries. On success the context is replaced by whatever the answer holds, here nothing,
    // while on a failed parse it is kept.
    for (const char* noArray :
         {R"({"op_cmd":1,"login_res":{"next_verify":[]}})",
          R"({"op_cmd":1,"login_res":{"next_verify":"x"}})", R"({"op_cmd":1})"}) {
        kxb::LoginEvent empty;
        ASSERT_TRUE(empty.fromString(noArray)) << noArray;
        EXPECT_TRUE(empty.next_verify.empty()) << noArray;
        EXPECT_TRUE(empty.context.empty()) << "an absent context reads empty";
    }
}

// is_user_exist counts as registered for any non-zero number, quoted or bare. A non-numeric "x"
// reads as 0, the same as "0", and so counts as unregistered.
TEST(KxbMessages, SmsAnswer) {
    const struct {
        const char* exists;
        bool unregistered;
    } rows[] = {{"\"0\"", true}, {"0", true}, {"\"1\"", false}, {"2", false}, {"\"x\"", true}};
    for (const auto& r : rows) {
        kxb::SendSmsEvent e;
        ASSERT_TRUE(e.fromString(std::string(R"({"op_cmd":2,"sendsms_res":{"is_user_exist":)") +
                                 r.exists + "}}"));
        EXPECT_EQ(e.isUnregistered, r.unregistered) << r.exists;
    }
    kxb::SendSmsEvent e;
    // description here is itself JSON, and content is taken from its erromsg.content. In the SMS
    // answer, next_verify keeps data but leaves the box sizes at 0 even though they are present.
    ASSERT_TRUE(e.fromString(R"({"op_cmd":2,"sendsms_res":{"errcode":1000061,"uiaction":3,
        "context":"c","is_user_exist":1,
        "description":"{\"erromsg\":{\"content\":\"too often\"}}",
        "next_verify":[{"box_high":10,"box_length":20,"data":"d","data_type":1}]}})"));
    EXPECT_EQ(e.errcode, 1000061);
    EXPECT_EQ(e.uiaction, 3);
    EXPECT_EQ(e.context, "c");
    EXPECT_EQ(e.content, "too often");
    ASSERT_EQ(e.next_verify.size(), 1u);
    EXPECT_EQ(e.next_verify[0].box_high, 0) << "not read for this answer";
    EXPECT_EQ(e.next_verify[0].box_length, 0);
    EXPECT_EQ(e.next_verify[0].data, "d");

    // A description that is not JSON leaves content empty and keeps description word for word.
    kxb::SendSmsEvent plain;
    ASSERT_TRUE(
        plain.fromString(R"({"op_cmd":2,"sendsms_res":{"description":"not json","uiaction":4}})"));
    EXPECT_TRUE(plain.content.empty());
    EXPECT_EQ(plain.description, "not json");
    EXPECT_EQ(plain.uiaction, 4) << "the rest is read as usual";
}

// credit_renew turns the quoted uid into a number. Its context field is not read, so the
// constructor's context survives a successful parse.
TEST(KxbMessages, PictureQueryAndRenewalAnswers) {
    kxb::RefreshPicEvent pic;
    ASSERT_TRUE(pic.fromString(
        R"({"op_cmd":3,"refreshpic_res":{"errcode":3,"description":"d","context":"c","pic":"QQ=="}})"));
    EXPECT_EQ(pic.op_cmd, 3);
    EXPECT_EQ(pic.errcode, 3);
    EXPECT_EQ(pic.pic, "QQ==");
    EXPECT_EQ(pic.context, "c");

    kxb::QueryEvent q;
    ASSERT_TRUE(q.fromString(R"({"op_cmd":4,"query_res":{"errcode":0,"errmsg":"ok","appid":"a",
        "token":"t","otp":"o","context":"w"}})"));
    EXPECT_EQ(q.errmsg, "ok");
    EXPECT_EQ(q.appid, "a");
    EXPECT_EQ(q.token, "t");
    EXPECT_EQ(q.otp, "o");
    EXPECT_EQ(q.context, "w");

    kxb::CreditRenewEvent c;
    const std::string context = c.context;
    ASSERT_TRUE(c.fromString(R"({"op_cmd":7,"credit_renew":{"uid":"12345","zqid":"z",
        "passport":"p","credit":"cr","context":"never read"}})"));
    EXPECT_EQ(c.uid, 12345) << "a number";
    EXPECT_EQ(c.zqid, "z");
    EXPECT_EQ(c.passport, "p");
    EXPECT_EQ(c.credit, "cr");
    EXPECT_EQ(c.context, context);
}

// wideAtoi skips leading whitespace, takes an optional sign and reads digits up to the first
// non-digit. No digits gives 0, and overflow clamps, so "2147483648" gives INT_MAX. textAtoi64
// reads beyond 32 bits, for example 4294967298, and clamps at the 64-bit limits.
TEST(KxbMessages, NumbersReadAsAtoiReadsThem) {
    const struct {
        std::u16string text;
        std::int32_t value;
    } rows[] = {
        {u"42", 42},
        {u"  42abc", 42},
        {u"\t\n+7", 7},
        {u"-7", -7},
        {u"", 0},
        {u"abc", 0},
        {u"- 5", 0},
        {u"2147483647", INT_MAX},
        {u"-2147483648", INT_MIN},
        {u"2147483648", INT_MAX},
        {u"-99999999999", INT_MIN},
        {u"0012", 12},
    };
    for (const auto& r : rows) EXPECT_EQ(kxb::wideAtoi(r.text), r.value);
    EXPECT_EQ(kxb::textAtoi64("4294967298"), 4294967298LL);
    EXPECT_EQ(kxb::textAtoi64("-1"), -1);
    EXPECT_EQ(kxb::textAtoi64("99999999999999999999"), LLONG_MAX);
    EXPECT_EQ(kxb::textAtoi64("-99999999999999999999"), LLONG_MIN);
    EXPECT_EQ(kxb::wideAtoi64(u"x1"), 0);
}

}  // namespace
}  // namespace quireltest
