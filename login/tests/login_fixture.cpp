/*
 * Records every login-core callback as one line of text, together with the calling thread's id, in
 * a global list guarded by a mutex, and gives LoginTest its helpers. init() starts the core and
 * registers these recorders. raise() hands an event to the script and waits until the script is
 * idle. waitCalls() pumps pending work until enough recordings exist. requests(), wasLogged() and
 * loggedStartingWith() filter the script's journal and the captured log. SetUp clears the
 * recordings and lengthens the ready wait, and TearDown restores the default wait.
 */
#include "login/tests/login_fixture.h"

#include "login/protocol_manager.h"
#include "login/protocol_wrapper.h"
#include "login/zel_proto.h"
#include "testing/test_util.h"

namespace quireltest {
namespace {

// Shared by every recorder and by the readers below; each access locks g_callsMutex, because
// callbacks may arrive on threads other than the test's own.
std::mutex g_callsMutex;
std::vector<Call> g_calls;

void add(std::string what) {
    std::lock_guard<std::mutex> lock(g_callsMutex);
    g_calls.push_back({std::move(what), std::this_thread::get_id()});
}

// Null data or a non-positive length gives an empty string, so a recording prints nothing for the
// bytes but still shows the length that was passed.
std::string bytes(const char* data, int n) {
    return data && n > 0 ? std::string(data, static_cast<std::size_t>(n)) : std::string();
}

// Produces text like "logined2 4242 credit-1/8 tok/3 first": uid, then each buffer with its passed
// length, then which kind of login it was.
void onLogined2(std::uint32_t uid, const char* credit, int creditLength, const char* token,
                int tokenLength, bool relogin) {
    add("logined2 " + std::to_string(uid) + " " + bytes(credit, creditLength) + "/" +
        std::to_string(creditLength) + " " + bytes(token, tokenLength) + "/" +
        std::to_string(tokenLength) + " " + (relogin ? "relogin" : "first"));
}
// Unlike logined2, the credit here is appended as a null-terminated string with no length.
void onLogined(std::uint32_t uid, const char* credit, bool relogin) {
    add("logined " + std::to_string(uid) + " " + credit + " " + (relogin ? "relogin" : "first"));
}
void onUserInfo(ZelProtoKXBUserInfo info) {
    add("userinfo " + std::to_string(info.uid) + " " + bytes(info.cookie, info.cookieLength) + "/" +
        std::to_string(info.cookieLength) + " " + bytes(info.account, info.accountLength) + "/" +
        std::to_string(info.accountLength));
}
void onLoginEvent(std::uint32_t uid, int code) {
    add("event " + std::to_string(uid) + " " + std::to_string(code));
}
void onSms(int result) {
    add("sms " + std::to_string(result));
}
void onPic(const char* picture, int n, int error) {
    add("pic " + bytes(picture, n) + "/" + std::to_string(n) + " " + std::to_string(error));
}
void onCredit(std::uint32_t uid, const char* credit) {
    add("credit " + std::to_string(uid) + " " + credit);
}
void onQuery(const char* appid, const char* token, const char* context) {
    add(std::string("query ") + appid + " " + token + " " + context);
}
void onNextVerify(const char* picture, int n) {
    add("next " + bytes(picture, n) + "/" + std::to_string(n));
}

}  // namespace

// g_calls is global and outlives a test, so each test starts from an empty list.
void LoginTest::SetUp() {
    QuirelTest::SetUp();
    clearCalls();
    // Long enough that only the ready signal ends a wait; tests of the
    // time-out shorten it.
    protocol::login::WaitReadyThread::setWaitTime(std::chrono::seconds(20));
}

void LoginTest::TearDown() {
    QuirelTest::TearDown();
    // Puts back the library's default wait so a later test does not inherit the 20-second one.
    protocol::login::WaitReadyThread::setWaitTime(protocol::login::WaitReadyThread::kWaitTime);
}

void LoginTest::init(const char* appKey) {
    // Fixed lcid 2052, verNum 3 and version "1.0" are what tests compare the core's journal
    // against. A failed assertion returns from init before any callback is registered.
    ASSERT_EQ(ZelProto_Init("app", appKey, 2052, 3, "1.0"), 0);
    ZelProto_SetKXBLoginedCallback2(onLogined2);
    ZelProto_SetKXBLoginedCallback(onLogined);
    ZelProto_SetKXBUserinfoCallback(onUserInfo);
    ZelProto_SetKXBLoginEventCallback(onLoginEvent);
    ZelProto_SetKXBRefreshSMSEventCallback(onSms);
    ZelProto_SetKXBRefreshPicEventCallback(onPic);
    ZelProto_SetKXBUpdateCreditEventCallback(onCredit);
    ZelProto_SetKXBQueryEventCallback(onQuery);
    ZelProto_SetKXBNextVerifyEventCallback(onNextVerify);
}

protocol::login::LoginImp* LoginTest::imp() const {
    return protocol::ProtocolWrapperImp::getInstance()->loginImp();
}

// Fails the test if the script refuses the event, then blocks until it has been processed, so the
// caller sees its effects right away.
void LoginTest::raise(std::shared_ptr<MorvaneEvent> event) {
    ASSERT_TRUE(script().raise(std::move(event)));
    ASSERT_TRUE(script().waitIdle());
}

void LoginTest::apStatus(std::int32_t status) {
    auto e = std::make_shared<MorvaneApStatusEvent>();
    e->status = status;
    raise(e);
}

void LoginTest::answer(const std::string& json) {
    auto e = std::make_shared<MorvaneKxbResponseEvent>();
    e->json = json;
    raise(e);
}

// Sets the uid the script reports, then feeds a link-status change straight into the core;
// afterwards the login entry points refuse with "has logined".
void LoginTest::logIn(std::uint32_t uid) {
    script().setUid(uid);
    imp()->onLinkStatus("", 100, 5, 0);
}

// Each poll first pumps queued work, so callbacks meant for the test thread get delivered; the
// wait succeeds once at least n recordings exist, not exactly n.
bool LoginTest::waitCalls(std::size_t n, std::chrono::milliseconds limit) {
    return orvtest::waitFor(
        [&] {
            pump();
            std::lock_guard<std::mutex> lock(g_callsMutex);
            return g_calls.size() >= n;
        },
        limit);
}

// Returns a copy taken under the lock, so callers can inspect it while more callbacks arrive.
std::vector<Call> LoginTest::calls() {
    std::lock_guard<std::mutex> lock(g_callsMutex);
    return g_calls;
}

std::vector<std::string> LoginTest::callTexts() {
    std::vector<std::string> out;
    for (const Call& c : calls()) out.push_back(c.what);
    return out;
}

void LoginTest::clearCalls() {
    std::lock_guard<std::mutex> lock(g_callsMutex);
    g_calls.clear();
}

// Keeps journal order, so back() is the most recent request of that kind.
std::vector<std::shared_ptr<const MorvaneRequest>> LoginTest::requests(std::uint32_t kind) const {
    std::vector<std::shared_ptr<const MorvaneRequest>> out;
    for (const auto& r : script().journal().requests)
        if (r->kind == kind) out.push_back(r);
    return out;
}

bool LoginTest::wasLogged(const std::string& text) const {
    for (const Logged& l : logged())
        if (l.text == text) return true;
    return false;
}

// compare(0, prefix.size(), prefix) is zero only when the text begins with the prefix; a text
// shorter than the prefix never matches.
std::vector<std::string> LoginTest::loggedStartingWith(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const Logged& l : logged())
        if (l.text.compare(0, prefix.size(), prefix) == 0) out.push_back(l.text);
    return out;
}

}  // namespace quireltest
