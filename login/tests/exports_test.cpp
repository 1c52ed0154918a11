// The exports: their names, their results with and without a manager, their
// statements, and the two result buffers.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "base/log/zellog.h"
#include "login/tests/quirel_fixture.h"
#include "login/zel_proto.h"
#include "testing/test_paths.h"

namespace quireltest {
namespace {

// One expected statement: its text, the level it is reported at, and the code recorded with it.
struct Stmt {
    std::string text;
    int level;
    int code;
};

// Compares the count first, then each statement's text, level and code in order. Module and kind
// are the same for every export.
void expectReported(const std::vector<Reported>& got, const std::vector<Stmt>& want,
                    const std::string& what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].module, "Quirel") << what;
        EXPECT_EQ(got[i].kind, "log") << what;
        EXPECT_EQ(got[i].text, want[i].text) << what << " #" << i;
        EXPECT_EQ(got[i].level, want[i].level) << what << " #" << i;
        EXPECT_EQ(got[i].code, want[i].code) << what << " #" << i;
    }
}

// Empty callbacks with the export signatures; only their addresses matter for registration.
void dataCb(int, const char*, int) {}
void statusCb(int) {}
void userinfoCb(ZelProtoKXBUserInfo) {}
void loginedCb(std::uint32_t, const char*, bool) {}
void logined2Cb(std::uint32_t, const char*, int, const char*, int, bool) {}
void loginEventCb(std::uint32_t, int) {}
void smsCb(int) {}
void picCb(const char*, int, int) {}
void creditCb(std::uint32_t, const char*) {}
void queryCb(const char*, const char*, const char*) {}
void nextVerifyCb(const char*, int) {}

// Two groups, so the join statements show one line per group, numbered from 1.
const ZelProtoGroup kGroups[] = {{10, 11}, {12, 13}};

// withoutManager is the result expected before ZelProto_Init. statements lists the reported lines
// for that call, in order.
struct ExportCase {
    const char* name;
    std::function<int()> call;
    int withoutManager;
    std::vector<Stmt> statements;  // without a manager
};

std::vector<ExportCase> exportCases() {
    // The common shape: an entry line at level 0 and code 0, a failure line at level 2 and code 1,
    // and a closing "return code:1" line at level 0 and code 1.
    auto entryFailClose = [](const std::string& fn, const std::string& entry,
                             const std::string& failed) {
        return std::vector<Stmt>{
            {fn + entry, 0, 0}, {fn + failed, 2, 1}, {fn + " return code:1", 0, 1}};
    };
    // Registrations report only the entry and failure lines, with no closing line.
    auto registration = [](const std::string& fn, const std::string& failed) {
        return std::vector<Stmt>{{fn, 0, 0}, {fn + failed, 2, 1}};
    };
    const std::string noMgr = " get ProtocolManager failed";
    const std::string regFailed = " create ProtocolManager failed return code:1";
    return {
        {"ZelProto_LoginWithPwdEncrypt",
         [] { return ZelProto_LoginWithPwdEncrypt(u"acc", "pw-secret"); },
         1,
         {{"ZelProto_LoginWithPwdEncrypt account:acc", 0, 0},
          {"ZelProto_LoginWithPwdEncrypt get ProtocolManager failed", 2, 1}}},
        {"ZelProto_LoginWithPwdEncryptPicCode",
         [] { return ZelProto_LoginWithPwdEncryptPicCode(u"acc", "pw-secret", "pic-secret"); }, 1,
         entryFailClose("ZelProto_LoginWithPwdEncryptPicCode", " account:acc", noMgr)},
        {"ZelProto_LoginWithSmsEncrypt",
         [] { return ZelProto_LoginWithSmsEncrypt(u"acc", "sms-secret"); }, 1,
         entryFailClose("ZelProto_LoginWithSmsEncrypt", " account:acc", noMgr)},
        {"ZelProto_LoginWithCredit", [] { return ZelProto_LoginWithCredit(7, "credit-secret"); }, 1,
         entryFailClose("ZelProto_LoginWithCredit", " uid:7", noMgr)},
        {"ZelProto_RefreshSmsCode", [] { return ZelProto_RefreshSmsCode(u"acc"); }, 1,
         entryFailClose("ZelProto_RefreshSmsCode", " account:acc", noMgr)},
        {"ZelProto_RefreshPicCode", [] { return ZelProto_RefreshPicCode(u"acc"); }, 1,
         entryFailClose("ZelProto_RefreshPicCode", " account:acc", noMgr)},
        {"ZelProto_Logout", [] { return ZelProto_Logout(); }, 1,
         entryFailClose("ZelProto_Logout", "", noMgr)},
        {"ZelProto_GetKXBToken", [] { return ZelProto_GetKXBToken("ap", "w1"); }, 1,
         entryFailClose("ZelProto_GetKXBToken", " appid:ap, winIdw1", noMgr)},
        {"ZelProto_GetUid",
         [] { return static_cast<int>(ZelProto_GetUid()); },
         0,
         {{"ZelProto_GetUid", 0, 0},
          {"ZelProto_GetUid get ProtocolManager failed", 2, 0},
          {"ZelProto_GetUid return code:0", 0, 0}}},
        {"ZelProto_GetWanIp",
         [] { return static_cast<int>(ZelProto_GetWanIp()); },
         0,
         {{"ZelProto_GetWanIp", 0, 0},
          {"ZelProto_GetWanIp get ProtocolManager failed", 2, 0},
          {"ZelProto_GetWanIp return code:0", 0, 0}}},
        {"ZelProto_GetCookie",
         [] {
             // n starts at 99, so the case proves GetCookie wrote 0 to it. The lambda maps the
             // expected null result to 0 and anything else to -100, which cannot match
             // withoutManager.
             int n = 99;
             return ZelProto_GetCookie(&n) == nullptr && n == 0 ? 0 : -100;
         },
         0,
         {{"ZelProto_GetCookie", 0, 0}, {"ZelProto_GetCookie get ProtocolManager failed", 2, -1}}},
        {"ZelProto_OpenService", [] { return ZelProto_OpenService(5); }, 1,
         entryFailClose("ZelProto_OpenService", " svcType:5",
                        " get ProtocolManager failed svcType:5")},
        {"ZelProto_CloseService", [] { return ZelProto_CloseService(5); }, 1,
         entryFailClose("ZelProto_CloseService", " svcType:5",
                        " get ProtocolManager failed svcType:5")},
        {"ZelProto_Send",
         [] { return ZelProto_Send(5, 7, 8, "x", 1); },
         1,
         {{"ZelProto_Send get ProtocolManager failed svcType:5, sid:7, subsid:8", 2, 1}}},
        {"ZelProto_JoinGroup",
         [] { return ZelProto_JoinGroup(5, kGroups, 2); },
         1,
         {{"ZelProto_JoinGroup svcType:5, groupLen:2", 0, 0},
          {"ZelProto_JoinGroup groupId1 groupType:10, groupId:11", 0, 0},
          {"ZelProto_JoinGroup groupId2 groupType:12, groupId:13", 0, 0},
          {"ZelProto_JoinGroup get ProtocolManager failed svcType:5, groupLen:2", 2, 1},
          {"ZelProto_JoinGroup return code:1", 0, 1}}},
        {"ZelProto_LeaveGroup",
         [] { return ZelProto_LeaveGroup(5, kGroups, 1); },
         1,
         {{"ZelProto_LeaveGroup svcType:5, groupLen:1", 0, 0},
          {"ZelProto_LeaveGroup groupId1 groupType:10, groupId:11", 0, 0},
          {"ZelProto_LeaveGroup get ProtocolManager failed svcType:5, groupLen:1", 2, 1},
          {"ZelProto_LeaveGroup return code:1", 0, 1}}},
        {"ZelProto_GetStatus",
         [] { return ZelProto_GetStatus(); },
         1,
         {{"ZelProto_GetStatuscreate ProtocolManager failed, return code:1", 2, 1}}},
        {"ZelProto_SetDataCallback", [] { return ZelProto_SetDataCallback(dataCb); }, 1,
         registration("ZelProto_SetDataCallback", regFailed)},
        {"ZelProto_SetStatusCallback", [] { return ZelProto_SetStatusCallback(statusCb); }, 1,
         registration("ZelProto_SetStatusCallback",
                      "create ProtocolManager failed, return code:1")},
        {"ZelProto_CancelDataCallback",
         [] { return ZelProto_CancelDataCallback(dataCb); },
         1,
         {{"cancelUserCallback type 3", 0, 0}, {"cancelUserCallback" + regFailed, 2, 1}}},
        {"ZelProto_CancelStatusCallback",
         [] { return ZelProto_CancelStatusCallback(statusCb); },
         1,
         {{"cancelUserCallback type 2", 0, 0}, {"cancelUserCallback" + regFailed, 2, 1}}},
        {"ZelProto_SetKXBUserinfoCallback",
         [] { return ZelProto_SetKXBUserinfoCallback(userinfoCb); }, 1,
         registration("ZelProto_SetKXBUserinfoCallback", " create ProtocolManager failed")},
        {"ZelProto_SetKXBLoginedCallback", [] { return ZelProto_SetKXBLoginedCallback(loginedCb); },
         1, registration("ZelProto_SetKXBLoginedCallback", " create ProtocolManager failed")},
        {"ZelProto_SetKXBLoginedCallback2",
         [] { return ZelProto_SetKXBLoginedCallback2(logined2Cb); }, 1,
         registration("ZelProto_SetKXBLoginedCallback2", regFailed)},
        {"ZelProto_SetKXBLoginEventCallback",
         [] { return ZelProto_SetKXBLoginEventCallback(loginEventCb); }, 1,
         registration("ZelProto_SetKXBLoginEventCallback", regFailed)},
        {"ZelProto_SetKXBRefreshSMSEventCallback",
         [] { return ZelProto_SetKXBRefreshSMSEventCallback(smsCb); }, 1,
         registration("ZelProto_SetKXBRefreshSMSEventCallback", regFailed)},
        {"ZelProto_SetKXBRefreshPicEventCallback",
         [] { return ZelProto_SetKXBRefreshPicEventCallback(picCb); }, 1,
         registration("ZelProto_SetKXBRefreshPicEventCallback", regFailed)},
        {"ZelProto_SetKXBUpdateCreditEventCallback",
         [] { return ZelProto_SetKXBUpdateCreditEventCallback(creditCb); }, 1,
         registration("ZelProto_SetKXBUpdateCreditEventCallback", regFailed)},
        {"ZelProto_SetKXBQueryEventCallback",
         [] { return ZelProto_SetKXBQueryEventCallback(queryCb); }, 1,
         registration("ZelProto_SetKXBQueryEventCallback", regFailed)},
        {"ZelProto_SetKXBNextVerifyEventCallback",
         [] { return ZelProto_SetKXBNextVerifyEventCallback(nextVerifyCb); }, 1,
         registration("ZelProto_SetKXBNextVerifyEventCallback", regFailed)},
    };
}

// RTLD_NOLOAD only finds a library already in the process, so the test fails rather than loading a
// second copy.
TEST(QuirelExports, AllThirtyFourByName) {
    void* h = dlopen((orvtest::binDir() + "/libquirel.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(h, nullptr);
    std::vector<std::string> names = {"ZelProto_Init", "ZelProto_InitWithLogPath",
                                      "ZelProto_Release", "ZelProto_GetHashPassword"};
    // The four exports without an ExportCase plus the thirty cases make the expected 34 names.
    for (const ExportCase& c : exportCases()) names.push_back(c.name);
    EXPECT_EQ(names.size(), 34u);
    for (const std::string& n : names) EXPECT_NE(dlsym(h, n.c_str()), nullptr) << n;
    dlclose(h);
}

TEST_F(QuirelTest, WithoutAManagerEveryExportFailsWithItsStatements) {
    for (const ExportCase& c : exportCases()) {
        clearStatements();
        // Statements are cleared per case, so the reported and logged lines are that call's alone.
        // The log must carry the same texts, each under module "Quirel" at level 1.
        EXPECT_EQ(c.call(), c.withoutManager) << c.name;
        expectReported(reported(), c.statements, c.name);
        const auto log = logged();
        ASSERT_EQ(log.size(), c.statements.size()) << c.name << ": the log has the same statements";
        for (std::size_t i = 0; i < log.size(); ++i) {
            EXPECT_EQ(log[i].text, c.statements[i].text) << c.name;
            EXPECT_EQ(log[i].module, "Quirel") << c.name;
            EXPECT_EQ(log[i].level, 1u) << c.name;
        }
    }
}

TEST_F(QuirelTest, InitStatementsAndReleaseGoesToTheLogOnly) {
    ASSERT_EQ(ZelProto_InitWithLogPath("app", "key-secret", 2052, 7, "1.2", root().c_str()), 0);
    const auto r = reported();
    ASSERT_GE(r.size(), 2u);
    // The expected text has no separator between the version and "log:", matching the statement
    // exactly, and the key does not appear in it.
    EXPECT_EQ(r.front().text,
              "ZelProto_InitWithLogPath appId:app, lcid:2052, versionNum:7, "
              "version:1.2log:" +
                  root());
    EXPECT_EQ(r.back().text, "ZelProto_InitWithLogPath create ProtocolManager return code:0");
    EXPECT_EQ(r.back().level, 2);
    EXPECT_EQ(ZelCurrentLogFolder(), root()) << "the log folder is set first";

    // A second Init while initialised answers 2 and reports that result as both text and code.
    EXPECT_EQ(ZelProto_Init("app2", "key-secret", 1, 1, "v"), 2) << "initialised already";
    EXPECT_EQ(reported().back().text, "ZelProto_Init return code:2");
    EXPECT_EQ(reported().back().code, 2);

    clearStatements();
    // Release writes its statement to the log but not to the reported lines. A second release also
    // answers 0, and afterwards OpenService is back to the no-manager result 1.
    EXPECT_EQ(ZelProto_Release(), 0);
    for (const Reported& r : reported()) EXPECT_NE(r.text, "ZelProto_Release");
    ASSERT_FALSE(logged().empty());
    EXPECT_EQ(logged().front().text, "ZelProto_Release");
    EXPECT_EQ(ZelProto_Release(), 0) << "twice";
    EXPECT_EQ(ZelProto_OpenService(1), 1);
}

TEST_F(QuirelTest, WithAManagerTheExportsForward) {
    // Results are configured before Init, so each forwarding export should return exactly its
    // configured value, e.g. OpenService -5 and CloseService -2.
    script().setWanIp(0x0100007F);
    script().setCookie("cookie-value");
    fake()->setResult("openService", -5);
    fake()->setResult("closeService", -2);
    fake()->setResult("send", -2);
    fake()->setResult("joinGroup", -5);
    // Null appId, key and version are taken as empty texts, as the journal's empty appId shows.
    ASSERT_EQ(ZelProto_Init(nullptr, nullptr, 2052, 1, nullptr), 0) << "null texts are empty";
    EXPECT_EQ(script().journal().appId, "");

    // LeaveGroup has no configured result and returns 0. GetStatus is 1 because nothing reported
    // ready. Null data or status callbacks give -7, while a null logined callback, or cancelling a
    // status callback never set, gives 0.
    const struct {
        const char* name;
        std::function<int()> call;
        int result;
    } cases[] = {
        {"OpenService", [] { return ZelProto_OpenService(5); }, -5},
        {"CloseService", [] { return ZelProto_CloseService(5); }, -2},
        {"Send", [] { return ZelProto_Send(5, 1, 2, "ab", 2); }, -2},
        {"JoinGroup", [] { return ZelProto_JoinGroup(5, kGroups, 2); }, -5},
        {"LeaveGroup", [] { return ZelProto_LeaveGroup(5, kGroups, 2); }, 0},
        {"GetStatus", [] { return ZelProto_GetStatus(); }, 1},
        {"SetDataCallback", [] { return ZelProto_SetDataCallback(dataCb); }, 0},
        {"SetStatusCallback", [] { return ZelProto_SetStatusCallback(statusCb); }, 0},
        {"SetDataCallback null", [] { return ZelProto_SetDataCallback(nullptr); }, -7},
        {"SetStatusCallback null", [] { return ZelProto_SetStatusCallback(nullptr); }, -7},
        {"CancelDataCallback", [] { return ZelProto_CancelDataCallback(dataCb); }, 0},
        {"CancelStatusCallback never set", [] { return ZelProto_CancelStatusCallback(nullptr); },
         0},
        {"SetKXBUserinfoCallback", [] { return ZelProto_SetKXBUserinfoCallback(userinfoCb); }, 0},
        {"SetKXBLoginedCallback null", [] { return ZelProto_SetKXBLoginedCallback(nullptr); }, 0},
        {"SetKXBQueryEventCallback", [] { return ZelProto_SetKXBQueryEventCallback(queryCb); }, 0},
        {"GetUid", [] { return static_cast<int>(ZelProto_GetUid()); }, 0},
        {"GetWanIp", [] { return static_cast<int>(ZelProto_GetWanIp()); }, 0x0100007F},
        {"Logout", [] { return ZelProto_Logout(); }, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(c.call(), c.result) << c.name;

    clearStatements();
    EXPECT_EQ(ZelProto_OpenService(5), -5);
    // With a manager the failure line disappears, and the closing line carries the transport's -5
    // as its code.
    expectReported(
        reported(),
        {{"ZelProto_OpenService svcType:5", 0, 0}, {"ZelProto_OpenService return code:-5", 0, -5}},
        "closing statement with a manager");
    clearStatements();
    ZelProto_Send(5, 1, 2, "ab", 2);
    ZelProto_SetDataCallback(dataCb);
    // Send reports nothing, so both lines belong to SetDataCallback.
    EXPECT_EQ(reported().size(), 2u) << "Send writes nothing when it has a manager";
    EXPECT_EQ(reported().back().text, "ZelProto_SetDataCallbackok,return code:0");

    // n starts at -1 so the check proves a length was written; the cookie is read from the
    // returned buffer with that length.
    int n = -1;
    const char* cookie = ZelProto_GetCookie(&n);
    ASSERT_NE(cookie, nullptr);
    EXPECT_EQ(std::string(cookie, n), "cookie-value");
    EXPECT_EQ(ZelProto_GetCookie(nullptr), cookie) << "no length asked for";

    EXPECT_EQ(ZelProto_LoginWithPwdEncrypt(u"acc", "pw"), 0);
    // The journal holds every request the script received since Init, four after this one login.
    const auto kinds = script().journal().requests;
    ASSERT_EQ(kinds.size(), 4u);
    EXPECT_EQ(kinds[0]->kind, 90017u) << "initialisation request";
    EXPECT_EQ(kinds[1]->kind, 90003u) << "logout request";
    EXPECT_EQ(kinds[2]->kind, 90015u) << "a login session opens";
    EXPECT_EQ(kinds[3]->kind, 90000u);
}

TEST_F(QuirelTest, NoStatementCarriesASecret) {
    ASSERT_EQ(ZelProto_Init("app", "key-secret", 1, 1, "v"), 0);
    // Every export runs once with a manager, including those whose arguments carry secrets, before
    // any reported or logged text is searched.
    for (const auto& c : exportCases()) c.call();
    ZelProto_GetHashPassword("pw-secret");
    for (const auto& s : reported())
        for (const char* secret :
             {"key-secret", "pw-secret", "pic-secret", "sms-secret", "credit-secret"})
            EXPECT_EQ(s.text.find(secret), std::string::npos) << s.text;
    for (const auto& s : logged())
        for (const char* secret : {"key-secret", "pw-secret", "sms-secret", "credit-secret"})
            EXPECT_EQ(s.text.find(secret), std::string::npos) << s.text;
}

TEST_F(QuirelTest, HashBufferInEveryStateAndClearedAtRelease) {
    // The result is one shared buffer, so the null call below overwrites what h points to. Each
    // digest is 40 hex characters followed by a zero byte.
    const char* h = ZelProto_GetHashPassword("abc");
    EXPECT_STREQ(h, "a9d6c8324dd7c13bf798e82164c14c0bfe27f39f");  // FIPS 180
    EXPECT_EQ(ZelProto_GetHashPassword(nullptr), h) << "one buffer";
    EXPECT_STREQ(h, "da39a3ee5e6b4b0d3255bfef95601890afd80709") << "replaced; null is empty";
    ASSERT_EQ(ZelProto_Init("app", "key", 1, 1, "v"), 0);
    EXPECT_EQ(ZelProto_GetHashPassword("abc"), h);
    EXPECT_EQ(h[40], '\0');
    // Release clears the buffer, yet hashing still works afterwards without a manager.
    ZelProto_Release();
    EXPECT_EQ(h[0], '\0') << "cleared at release";
    EXPECT_STREQ(ZelProto_GetHashPassword("abc"), "a9d6c8324dd7c13bf798e82164c14c0bfe27f39f");
}

TEST_F(QuirelTest, CookieBufferNeverOverrunsAndIsClearedAtRelease) {
    ASSERT_EQ(ZelProto_Init("app", "key", 1, 1, "v"), 0);
    const struct {
        std::size_t size;
        int kept;
    } cases[] = {{0, 0}, {5, 5}, {2047, 2047}, {2048, 2047}, {5000, 2047}};
    for (const auto& c : cases) {
        std::string cookie(c.size, 'c');
        if (c.size) cookie[0] = '\0';  // bytes, not text
        script().setCookie(cookie);
        int n = -1;
        const char* b = ZelProto_GetCookie(&n);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(n, c.kept) << c.size;
        EXPECT_EQ(std::string(b, n), cookie.substr(0, c.kept)) << c.size;
        // Every byte after the kept ones, up to the buffer end, must be zero, so a shorter cookie
        // leaves nothing from a longer earlier one.
        for (int i = n; i < 2048; ++i) ASSERT_EQ(b[i], '\0') << c.size << " at " << i;
    }
    script().setCookie("abc");
    const char* b = ZelProto_GetCookie(nullptr);
    ZelProto_Release();
    // The pointer taken before Release still addresses the buffer, and its first three bytes are
    // zero afterwards.
    EXPECT_EQ(std::memcmp(b, std::string(3, '\0').data(), 3), 0) << "cleared at release";
}

}  // namespace
}  // namespace quireltest
