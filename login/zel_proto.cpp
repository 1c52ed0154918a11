// The 34 exports: each writes its statements (see the table in each
// function), looks the manager up, forwards one call and returns its result.
#include "login/zel_proto.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>

#include "login/login/ilogin.h"
#include "login/protocol_manager.h"
#include "login/quirel_log.h"
#include "login/service/iservice_transpt.h"
#include "platform/wexa/wexa.h"

using protocol::ProtocolManagerImp;
using zelunp::LOG_ERROR;
using zelunp::LOG_INFO;

namespace {

// Passed to QUIREL_LOG by STMT for every statement; kTag is also the first argument of
// protocol::uplog in report.
constexpr const char* kTag = "Quirel";
constexpr const char* kFile = "quirel";
// The result of forward, and of every export routed through it, when
// ProtocolManagerImp::getInstance yields null; also that failure statement's code.
constexpr int kNoManager = 1;
// Returned by initCommon when ProtocolManagerImp::create yields null, in place of the manager's
// init result.
constexpr int kCreateFailed = 3;

// One export's statement, with the export's name as its function field.
#define STMT(function) QUIREL_LOG(kTag, kFile, function)

// A statement built with STMT is sent to uplog only through here; the defaults give an
// informational statement with code 0.
void report(CZelLogStream& s, zelunp::LOGLevel level = LOG_INFO, int code = 0) {
    protocol::uplog(kTag, s, level, code);
}

// The name alone, or the name and the pieces, to the log and the reporter.
template <class... Pieces>
void say(const char* function, zelunp::LOGLevel level, int code, const Pieces&... pieces) {
    // The export's name is written first, then the pieces with no separators:
    // say("ZelProto_OpenService", LOG_INFO, 0, " svcType:", 5) streams "ZelProto_OpenService
    // svcType:5".
    auto s = STMT(function);
    s << function;
    if constexpr (sizeof...(pieces) > 0) (s << ... << pieces);
    report(s, level, code);
}

// A null text becomes an empty std::string, so the manager calls never receive a null; the
// characters are copied into the string here.
std::string text(const char* s) {
    return s ? std::string(s) : std::string();
}
// The UTF-16 counterpart of text: a null account becomes an empty std::u16string.
std::u16string wide(const char16_t* s) {
    return s ? std::u16string(s) : std::u16string();
}

// Both result buffers, shared by every caller; the lock keeps two fills apart.
std::mutex g_bufferLock;
// 40 characters plus the terminating zero, which the copy in ZelProto_GetHashPassword always
// leaves in place.
char g_hashBuffer[41];
// Up to 2047 cookie bytes plus the terminating zero; ZelProto_GetCookie never writes the last
// byte.
char g_cookieBuffer[2048];

// Reached only inside forward's lambdas, where the manager has already been checked for null.
protocol::service::IServiceTranspt* transport(ProtocolManagerImp* m) {
    return m->getServiceTranspt();
}

// The calling pattern's middle: the manager's call, or the failure
// statement and 1 without a manager.
template <class Call, class... Failed>
int forward(const char* function, Call call, const Failed&... failed) {
    // The manager is looked up on every call, so an export made before the manager exists takes
    // the failure branch.
    ProtocolManagerImp* m = ProtocolManagerImp::getInstance();
    if (!m) {
        // The failure pieces are logged at error level with code 1, and call is not run at all.
        say(function, LOG_ERROR, kNoManager, failed...);
        return kNoManager;
    }
    // Whatever the lambda returns is passed back unchanged: the manager's own code, or a code the
    // lambda chose, such as -7.
    return call(m);
}

// The closing statement; passes the result on.
int closing(const char* function, int rc) {
    // The result is both text and statement code: a result of -2 logs " return code:-2" with code
    // -2.
    say(function, LOG_INFO, rc, " return code:", rc);
    return rc;
}

int initCommon(const char* function, const char* appId, const char* appKey, std::uint32_t lcid,
               std::uint32_t versionNum, const char* version, const char* failedText,
               zelunp::LOGLevel failedLevel, int failedCode, const char* closingText) {
    // create, not getInstance: this is the only path in this file that makes a manager; every
    // other export only looks one up.
    ProtocolManagerImp* m = ProtocolManagerImp::create();
    int rc;
    if (!m) {
        say(function, failedLevel, failedCode, failedText);
        rc = kCreateFailed;
    } else {
        // Null texts reach init as empty strings; init's result becomes the export's result.
        rc = m->init(text(appId), text(appKey), lcid, versionNum, text(version));
    }
    // Written on both branches, so a create failure logs the failure text and then closingText
    // followed by 3.
    say(function, LOG_ERROR, rc, closingText, rc);
    return rc;
}

int groupCall(const char* function, std::uint16_t svcType, const ZelProtoGroup* groups, int count,
              bool join) {
    // One entry statement for the call, then one per group, numbered from 1.
    say(function, LOG_INFO, 0, " svcType:", svcType, ", groupLen:", count);
    // The loop is skipped when groups is null or count is zero or negative; the pointer and count
    // still reach the transport unchanged.
    for (int i = 0; groups && i < count; ++i)
        say(function, LOG_INFO, 0, " groupId", i + 1,
            " groupType:", static_cast<unsigned long long>(groups[i].groupType),
            ", groupId:", static_cast<unsigned long long>(groups[i].groupId));
    // join picks joinGroup or leaveGroup; without a manager the failure statement repeats the
    // service and count and the result is 1.
    return closing(function,
                   forward(
                       function,
                       [&](ProtocolManagerImp* m) {
                           auto* t = transport(m);
                           return join ? t->joinGroup(svcType, groups, count)
                                       : t->leaveGroup(svcType, groups, count);
                       },
                       " get ProtocolManager failed svcType:", svcType, ", groupLen:", count));
}

// The account-service registrations: store, or 1 without a manager.
template <class Fn>
int registerAccountCallback(const char* function, Fn callback,
                            void (protocol::login::ILogin::*setter)(Fn), const char* failedText) {
    // setter is a member-function pointer on ILogin whose parameter has the export's callback
    // type; the callback is stored as given, null included.
    say(function, LOG_INFO, 0);
    const int rc = forward(
        function,
        [&](ProtocolManagerImp* m) {
            (m->getLogin()->*setter)(callback);
            // Storing gives no result of its own, so success is 0.
            return 0;
        },
        failedText);
    // The closing statement is written only on success; on failure forward has already logged
    // failedText with code 1.
    if (rc == 0) say(function, LOG_INFO, 0, " return code:", 0);
    return rc;
}

// The failure text for cancelUserCallback and most registrations; the user-information and first
// logged-in registrations use the shorter one.
constexpr const char* kRegisterFailed = " create ProtocolManager failed return code:1";
constexpr const char* kRegisterFailedShort = " create ProtocolManager failed";

// kind names the transport list (CB_DATA or CB_STATUS from the two Cancel exports); success is
// reported as 0 once the transport has been called.
int cancelUserCallback(int kind, void* callback) {
    constexpr const char* fn = "cancelUserCallback";
    say(fn, LOG_INFO, 0, " type ", kind);
    const int rc = forward(
        fn,
        [&](ProtocolManagerImp* m) {
            transport(m)->cancelUserCallback(kind, callback);
            return 0;
        },
        kRegisterFailed);
    if (rc == 0) say(fn, LOG_INFO, 0, " return code:", 0);
    return rc;
}

// Unlike the account registrations, a null callback is refused with -7, but only once the manager
// exists: without a manager the result is 1 whatever the callback.
template <class Fn>
int setTransportCallback(const char* fn, Fn callback,
                         void (protocol::service::IServiceTranspt::*set)(Fn),
                         const char* failedText, const char* okText) {
    say(fn, LOG_INFO, 0);
    // Without a manager, the failure statement is failedText followed by 1.
    const int rc = forward(
        fn,
        [&](ProtocolManagerImp* m) {
            // The binding calls every pointer it keeps.
            if (!callback) {
                // Logged at error level with -7 as the statement code; the transport is not
                // called, so its callbacks stay as they were.
                say(fn, LOG_ERROR, kZelProtoInvalidArgument,
                    " refused a null callback, return code:", kZelProtoInvalidArgument);
                return kZelProtoInvalidArgument;
            }
            (transport(m)->*set)(callback);
            // okText is followed by 0, so the statement reads for example "ok,return code:0".
            say(fn, LOG_INFO, 0, okText, 0);
            return 0;
        },
        failedText, kNoManager);
    return rc;
}

// get is called through a member-function pointer. Without a manager the result is 0, not 1,
// because the value itself is the result, so 0 also stands for failure.
std::uint32_t valueCall(const char* fn, std::uint32_t (ProtocolManagerImp::*get)()) {
    say(fn, LOG_INFO, 0);
    std::uint32_t value = 0;
    ProtocolManagerImp* m = ProtocolManagerImp::getInstance();
    if (!m)
        say(fn, LOG_ERROR, 0, " get ProtocolManager failed");
    else
        value = (m->*get)();
    say(fn, LOG_INFO, static_cast<int>(value), " return code:", value);
    return value;
}

// The failure text for the account exports and their accountCall helper.
constexpr const char* kNoManagerText = " get ProtocolManager failed";

// Entry " account:", the manager's call, the closing statement.
template <class Call>
int accountCall(const char* fn, const char16_t* account, Call call) {
    // Shared by account exports whose first argument is the account: entry statement with the
    // account, forward with kNoManagerText, closing statement.
    say(fn, LOG_INFO, 0, " account:", wide(account));
    return closing(fn, forward(fn, call, kNoManagerText));
}

}  // namespace

// The definitions take C linkage from their declarations in zel_proto.h.

// ---------------------------------------------------------------- lifecycle

QUIREL_API int ZelProto_Init(const char* appId, const char* appKey, std::uint32_t lcid,
                             std::uint32_t versionNum, const char* version) {
    constexpr const char* fn = "ZelProto_Init";
    zelunp::api_updateAppid(fn, text(appId));
    say(fn, LOG_INFO, 0, " appId:", text(appId), ", lcid:", lcid, ", versionNum:", versionNum,
        ", version:", text(version));
    // A create failure is logged here at info level with code 0, while ZelProto_InitWithLogPath
    // logs it at error level with code 3; both return 3.
    return initCommon(fn, appId, appKey, lcid, versionNum, version,
                      " create ProtocolManager failed", LOG_INFO, 0, " return code:");
}

QUIREL_API int ZelProto_InitWithLogPath(const char* appId, const char* appKey, std::uint32_t lcid,
                                        std::uint32_t versionNum, const char* version,
                                        const char* logPath) {
    constexpr const char* fn = "ZelProto_InitWithLogPath";
    zelunp::api_updateAppid("ZelProto_Init", text(appId));
    // First, so that this call's own statements go to the new folder.
    ZelSetLogPath(text(logPath).c_str());
    say(fn, LOG_INFO, 0, " appId:", text(appId), ", lcid:", lcid, ", versionNum:", versionNum,
        ", version:", text(version), "log:", text(logPath));
    // Same path as ZelProto_Init; only the failure statement's level, code and texts differ.
    return initCommon(fn, appId, appKey, lcid, versionNum, version,
                      " create ProtocolManager failed", LOG_ERROR, kCreateFailed,
                      " create ProtocolManager return code:");
}

QUIREL_API int ZelProto_Release() {
    // Only the name is streamed; report is not called, so this statement does not reach uplog.
    STMT("ZelProto_Release") << "ZelProto_Release";
    // The manager is released first, and the buffers are then cleared under the lock, so a fill
    // already holding the lock finishes before it is wiped.
    ProtocolManagerImp::release();
    // Nothing of the last session stays readable.
    std::lock_guard<std::mutex> lock(g_bufferLock);
    std::memset(g_hashBuffer, 0, sizeof g_hashBuffer);
    std::memset(g_cookieBuffer, 0, sizeof g_cookieBuffer);
    // 0 whether or not a manager existed.
    return 0;
}

// ---------------------------------------------------------------- account service

QUIREL_API int ZelProto_LoginWithPwdEncrypt(const char16_t* account, const char* password) {
    constexpr const char* fn = "ZelProto_LoginWithPwdEncrypt";
    say(fn, LOG_INFO, 0, " account:", wide(account));
    // No closing statement, as designed.
    return forward(
        fn,
        [&](ProtocolManagerImp* m) {
            // The password is passed on as given; text only turns a null into an empty string.
            return m->loginWithPwdEncrypt(wide(account), text(password));
        },
        kNoManagerText);
}

QUIREL_API int ZelProto_LoginWithPwdEncryptPicCode(const char16_t* account, const char* password,
                                                   const char* picCode) {
    return accountCall("ZelProto_LoginWithPwdEncryptPicCode", account, [&](ProtocolManagerImp* m) {
        // A null picCode is replaced with "" here instead of going through text.
        return m->loginWithPwdEncryptPicCode(wide(account), text(password), picCode ? picCode : "");
    });
}

QUIREL_API int ZelProto_LoginWithSmsEncrypt(const char16_t* account, const char* smsCode) {
    return accountCall("ZelProto_LoginWithSmsEncrypt", account, [&](ProtocolManagerImp* m) {
        return m->loginWithSmsEncrypt(wide(account), text(smsCode));
    });
}

QUIREL_API int ZelProto_LoginWithCredit(std::uint32_t uid, const char* credit) {
    constexpr const char* fn = "ZelProto_LoginWithCredit";
    // The uid is logged, but the credit text is not.
    say(fn, LOG_INFO, 0, " uid:", uid);
    return closing(
        fn, forward(
                fn, [&](ProtocolManagerImp* m) { return m->loginWithCredit(uid, text(credit)); },
                kNoManagerText));
}

QUIREL_API int ZelProto_RefreshSmsCode(const char16_t* account) {
    // Same pattern as the refresh below: accountCall logs the account, forwards one manager call
    // and logs the result.
    return accountCall("ZelProto_RefreshSmsCode", account,
                       [&](ProtocolManagerImp* m) { return m->refreshSmsCode(wide(account)); });
}

QUIREL_API int ZelProto_RefreshPicCode(const char16_t* account) {
    return accountCall("ZelProto_RefreshPicCode", account,
                       [&](ProtocolManagerImp* m) { return m->refreshPicCode(wide(account)); });
}

QUIREL_API int ZelProto_Logout() {
    constexpr const char* fn = "ZelProto_Logout";
    say(fn, LOG_INFO, 0);
    // The lambda captures nothing, since logout takes no arguments.
    return closing(fn, forward(
                           fn, [](ProtocolManagerImp* m) { return m->logout(); }, kNoManagerText));
}

QUIREL_API int ZelProto_GetKXBToken(const char* appid, const char* winId) {
    constexpr const char* fn = "ZelProto_GetKXBToken";
    // Both texts are logged; nulls appear as empty.
    say(fn, LOG_INFO, 0, " appid:", text(appid), ", winId", text(winId));
    return closing(
        fn, forward(
                fn, [&](ProtocolManagerImp* m) { return m->getKXBToken(text(appid), text(winId)); },
                kNoManagerText));
}

QUIREL_API std::uint32_t ZelProto_GetUid() {
    return valueCall("ZelProto_GetUid", &ProtocolManagerImp::getUid);
}

QUIREL_API std::uint32_t ZelProto_GetWanIp() {
    return valueCall("ZelProto_GetWanIp", &ProtocolManagerImp::getWanIp);
}

// Without a manager the result is null with *length set to 0; the failure statement's code is -1,
// and no closing statement follows.
QUIREL_API const char* ZelProto_GetCookie(int* length) {
    constexpr const char* fn = "ZelProto_GetCookie";
    say(fn, LOG_INFO, 0);
    ProtocolManagerImp* m = ProtocolManagerImp::getInstance();
    if (!m) {
        if (length) *length = 0;
        say(fn, LOG_ERROR, -1, kNoManagerText);
        return nullptr;
    }
    // The cookie is fetched before the lock is taken, so the manager call never runs under
    // g_bufferLock.
    const std::string cookie = m->getCookie();
    std::lock_guard<std::mutex> lock(g_bufferLock);
    // The whole buffer is zeroed each time, so bytes left by a longer earlier cookie never follow
    // a shorter one.
    std::memset(g_cookieBuffer, 0, sizeof g_cookieBuffer);
    // A longer cookie is cut to what the buffer holds with its terminator;
    // the length says how much that is.
    const std::size_t n = std::min(cookie.size(), sizeof g_cookieBuffer - 1);
    // A 3000-byte cookie gives n = min(3000, 2047) = 2047, and index 2047 keeps its zero.
    std::memcpy(g_cookieBuffer, cookie.data(), n);
    // length may be null; it is written only when given.
    if (length) *length = static_cast<int>(n);
    // The pointer outlives the lock, so a later fill by any caller rewrites the text behind it.
    return g_cookieBuffer;
}

QUIREL_API const char* ZelProto_GetHashPassword(const char* password) {
    say("ZelProto_GetHashPassword", LOG_INFO, 0);
    // No manager is needed: the digest is computed directly, and a null password is hashed as the
    // empty string.
    const std::string digest = Wexa::encryption::SHA(text(password));
    std::lock_guard<std::mutex> lock(g_bufferLock);
    std::memset(g_hashBuffer, 0, sizeof g_hashBuffer);
    // At most 40 characters are copied; a shorter digest leaves the rest zero.
    std::memcpy(g_hashBuffer, digest.data(), std::min(digest.size(), sizeof g_hashBuffer - 1));
    return g_hashBuffer;
}

// ---------------------------------------------------------------- services and groups

QUIREL_API int ZelProto_OpenService(std::uint16_t svcType) {
    constexpr const char* fn = "ZelProto_OpenService";
    // Services follow the usual pattern; the failure statement repeats the service type.
    say(fn, LOG_INFO, 0, " svcType:", svcType);
    return closing(
        fn, forward(
                fn, [&](ProtocolManagerImp* m) { return transport(m)->openService(svcType); },
                " get ProtocolManager failed svcType:", svcType));
}

QUIREL_API int ZelProto_CloseService(std::uint16_t svcType) {
    constexpr const char* fn = "ZelProto_CloseService";
    say(fn, LOG_INFO, 0, " svcType:", svcType);
    return closing(
        fn, forward(
                fn, [&](ProtocolManagerImp* m) { return transport(m)->closeService(svcType); },
                " get ProtocolManager failed svcType:", svcType));
}

QUIREL_API int ZelProto_Send(std::uint16_t svcType, std::uint32_t sid, std::uint32_t subsid,
                             const char* data, int length) {
    // No statement on success: this is the hot path of every message.
    return forward(
        "ZelProto_Send",
        [&](ProtocolManagerImp* m) {
            // data and length are forwarded unchanged; this function neither copies nor checks
            // them.
            return transport(m)->send(svcType, sid, subsid, data, length);
        },
        " get ProtocolManager failed svcType:", svcType, ", sid:", sid, ", subsid:", subsid);
}

QUIREL_API int ZelProto_JoinGroup(std::uint16_t svcType, const ZelProtoGroup* groups, int count) {
    // true selects joinGroup in groupCall.
    return groupCall("ZelProto_JoinGroup", svcType, groups, count, true);
}

QUIREL_API int ZelProto_LeaveGroup(std::uint16_t svcType, const ZelProtoGroup* groups, int count) {
    // false selects leaveGroup in groupCall.
    return groupCall("ZelProto_LeaveGroup", svcType, groups, count, false);
}

QUIREL_API int ZelProto_GetStatus() {
    constexpr const char* fn = "ZelProto_GetStatus";
    return forward(
        fn,
        [&](ProtocolManagerImp* m) {
            // The status itself is the result and is logged after it is read; there is no entry or
            // closing statement.
            const int status = transport(m)->getStatus();
            say(fn, LOG_INFO, 0, " status:", status);
            return status;
        },
        "create ProtocolManager failed, return code:", kNoManager);
}

// ---------------------------------------------------------------- transport callbacks

QUIREL_API int ZelProto_SetDataCallback(ZelProtoDataCallback callback) {
    // setTransportCallback appends 1 to the failure text and refuses a null callback with -7.
    return setTransportCallback("ZelProto_SetDataCallback", callback,
                                &protocol::service::IServiceTranspt::setDataCallback,
                                " create ProtocolManager failed return code:", "ok,return code:");
}

QUIREL_API int ZelProto_SetStatusCallback(ZelProtoStatusCallback callback) {
    return setTransportCallback("ZelProto_SetStatusCallback", callback,
                                &protocol::service::IServiceTranspt::setStatusCallback,
                                "create ProtocolManager failed, return code:", "ok, return code:");
}

QUIREL_API int ZelProto_CancelDataCallback(ZelProtoDataCallback callback) {
    // The function pointer is cast to void* so that both kinds share cancelUserCallback; CB_DATA
    // chooses the list.
    return cancelUserCallback(protocol::service::CB_DATA, reinterpret_cast<void*>(callback));
}

QUIREL_API int ZelProto_CancelStatusCallback(ZelProtoStatusCallback callback) {
    return cancelUserCallback(protocol::service::CB_STATUS, reinterpret_cast<void*>(callback));
}

// ---------------------------------------------------------------- account-service callbacks

using protocol::login::ILogin;

QUIREL_API int ZelProto_SetKXBUserinfoCallback(ZelProtoKXBUserinfoCallback callback) {
    // Fn is deduced from the callback and must match the parameter type of the ILogin setter.
    return registerAccountCallback("ZelProto_SetKXBUserinfoCallback", callback,
                                   &ILogin::setKXBUserinfoCallback, kRegisterFailedShort);
}

QUIREL_API int ZelProto_SetKXBLoginedCallback(ZelProtoKXBLoginedCallback callback) {
    return registerAccountCallback("ZelProto_SetKXBLoginedCallback", callback,
                                   &ILogin::setKXBLoginedCallback, kRegisterFailedShort);
}

QUIREL_API int ZelProto_SetKXBLoginedCallback2(ZelProtoKXBLoginedCallback2 callback) {
    return registerAccountCallback("ZelProto_SetKXBLoginedCallback2", callback,
                                   &ILogin::setKXBLoginedCallback2, kRegisterFailed);
}

QUIREL_API int ZelProto_SetKXBLoginEventCallback(ZelProtoKXBLoginEventCallback callback) {
    return registerAccountCallback("ZelProto_SetKXBLoginEventCallback", callback,
                                   &ILogin::setKXBLoginEventCallback, kRegisterFailed);
}

// Each registration differs only in its setter and failure text; all store through getLogin and
// return 0 or 1.
QUIREL_API int ZelProto_SetKXBRefreshSMSEventCallback(ZelProtoKXBRefreshSMSEventCallback callback) {
    return registerAccountCallback("ZelProto_SetKXBRefreshSMSEventCallback", callback,
                                   &ILogin::setKXBRefreshSMSEventCallback, kRegisterFailed);
}

QUIREL_API int ZelProto_SetKXBRefreshPicEventCallback(ZelProtoKXBRefreshPicEventCallback callback) {
    return registerAccountCallback("ZelProto_SetKXBRefreshPicEventCallback", callback,
                                   &ILogin::setKXBRefreshPicEventCallback, kRegisterFailed);
}

QUIREL_API int ZelProto_SetKXBUpdateCreditEventCallback(
    ZelProtoKXBUpdateCreditEventCallback callback) {
    return registerAccountCallback("ZelProto_SetKXBUpdateCreditEventCallback", callback,
                                   &ILogin::setKXBUpdateCreditEventCallback, kRegisterFailed);
}

QUIREL_API int ZelProto_SetKXBQueryEventCallback(ZelProtoKXBQueryEventCallback callback) {
    return registerAccountCallback("ZelProto_SetKXBQueryEventCallback", callback,
                                   &ILogin::setKXBQueryEventCallback, kRegisterFailed);
}

// Same pattern as the registrations above; null is passed on to the setter unchanged.
QUIREL_API int ZelProto_SetKXBNextVerifyEventCallback(ZelProtoKXBNextVerifyEventCallback callback) {
    return registerAccountCallback("ZelProto_SetKXBNextVerifyEventCallback", callback,
                                   &ILogin::setKXBNextVerifyEventCallback, kRegisterFailed);
}
