#pragma once
// The login and session library's plain interface: initialise, log the
// student in through the account service, open services, join groups, send,
// receive through callbacks, release.
//
// Results: 0 done; 1 the library is not initialised (no manager); 3 the
// manager could not be made; 4 a manager operation without its wrapper; -6
// linkora's transport is not bound; -7 a bad argument (a null data or status
// callback, a negative length, a null array or data with a positive count);
// login operations: 2 initialised already, 5 a user is logged in, 6 no user
// is logged in; the transport's -1, -2, -3 and -5 pass through.
//
// Texts are zero-terminated; a null text counts as empty. Account names are
// UTF-16. Every text is copied before the call returns.
//
// Threads: the thread of the first ZelProto_Init or ZelProto_InitWithLogPath
// becomes the library's thread. Ready and logout notices run there, and only
// while it pumps its message loop (platform/win/msgloop.h), so it must keep
// pumping until ZelProto_Release, which it must also call. Data and status
// callbacks run on the thread that delivers them from the transport; the
// account-service callbacks on the login core's reporting thread, the
// logged-in and user-information callbacks on the ready wait's thread. A
// callback may call the exports again, except ZelProto_Release.
//
// ZelProto_GetHashPassword and ZelProto_GetCookie return one static buffer
// each, shared by all callers: copy the text before the next call.
#include <cstdint>

#include "login/quirel_api.h"

inline constexpr int kZelProtoInvalidArgument = -7;

extern "C" {

// One group of a service: 16 bytes.
struct ZelProtoGroup {
    std::uint64_t groupType;
    std::uint64_t groupId;
};

// What the user-information callback receives by value. The texts belong to
// the library and are valid only during the call. 20 bytes on the original
// 32-bit platform; the pointers widen here.
struct ZelProtoKXBUserInfo {
    std::uint32_t uid;
    const char* cookie;  // Base64 text
    int cookieLength;
    const char* account;
    int accountLength;
};

typedef void (*ZelProtoDataCallback)(int svcType, const char* data, int length);
typedef void (*ZelProtoStatusCallback)(int status);  // 0 ready, 1 not ready
typedef void (*ZelProtoKXBUserinfoCallback)(ZelProtoKXBUserInfo info);
typedef void (*ZelProtoKXBLoginedCallback)(std::uint32_t uid, const char* credit, bool isRelogin);
typedef void (*ZelProtoKXBLoginedCallback2)(std::uint32_t uid, const char* credit, int creditLength,
                                            const char* token, int tokenLength, bool isRelogin);
typedef void (*ZelProtoKXBLoginEventCallback)(std::uint32_t uid, int code);
typedef void (*ZelProtoKXBRefreshSMSEventCallback)(int result);
typedef void (*ZelProtoKXBRefreshPicEventCallback)(const char* picture, int pictureLength,
                                                   int errorCode);
typedef void (*ZelProtoKXBUpdateCreditEventCallback)(std::uint32_t uid, const char* credit);
typedef void (*ZelProtoKXBQueryEventCallback)(const char* appid, const char* token,
                                              const char* context);
typedef void (*ZelProtoKXBNextVerifyEventCallback)(const char* picture, int pictureLength);

// Lifecycle.
QUIREL_API int ZelProto_Init(const char* appId, const char* appKey, std::uint32_t lcid,
                             std::uint32_t versionNum, const char* version);
QUIREL_API int ZelProto_InitWithLogPath(const char* appId, const char* appKey, std::uint32_t lcid,
                                        std::uint32_t versionNum, const char* version,
                                        const char* logPath);
// Always 0. Discards every registered callback and clears both result buffers.
QUIREL_API int ZelProto_Release();

// Account service. The password is already encrypted by the caller.
QUIREL_API int ZelProto_LoginWithPwdEncrypt(const char16_t* account, const char* password);
QUIREL_API int ZelProto_LoginWithPwdEncryptPicCode(const char16_t* account, const char* password,
                                                   const char* picCode);
QUIREL_API int ZelProto_LoginWithSmsEncrypt(const char16_t* account, const char* smsCode);
QUIREL_API int ZelProto_LoginWithCredit(std::uint32_t uid, const char* credit);
QUIREL_API int ZelProto_RefreshSmsCode(const char16_t* account);
QUIREL_API int ZelProto_RefreshPicCode(const char16_t* account);
QUIREL_API int ZelProto_Logout();
// The token arrives later through the query callback, with winId as its context.
QUIREL_API int ZelProto_GetKXBToken(const char* appid, const char* winId);
QUIREL_API std::uint32_t ZelProto_GetUid();
QUIREL_API std::uint32_t ZelProto_GetWanIp();
// The cookie's bytes (at most 2047, zero-terminated) and their count; null and
// 0 when the library is not initialised.
QUIREL_API const char* ZelProto_GetCookie(int* length);
// The password's digest: 40 lower-case hexadecimal digits. Works in any state.
QUIREL_API const char* ZelProto_GetHashPassword(const char* password);

// Services and groups.
QUIREL_API int ZelProto_OpenService(std::uint16_t svcType);
QUIREL_API int ZelProto_CloseService(std::uint16_t svcType);
QUIREL_API int ZelProto_Send(std::uint16_t svcType, std::uint32_t sid, std::uint32_t subsid,
                             const char* data, int length);
QUIREL_API int ZelProto_JoinGroup(std::uint16_t svcType, const ZelProtoGroup* groups, int count);
QUIREL_API int ZelProto_LeaveGroup(std::uint16_t svcType, const ZelProtoGroup* groups, int count);
QUIREL_API int ZelProto_GetStatus();

// Transport callbacks: each pointer once; called in ascending pointer order.
QUIREL_API int ZelProto_SetDataCallback(ZelProtoDataCallback callback);
QUIREL_API int ZelProto_SetStatusCallback(ZelProtoStatusCallback callback);
QUIREL_API int ZelProto_CancelDataCallback(ZelProtoDataCallback callback);
QUIREL_API int ZelProto_CancelStatusCallback(ZelProtoStatusCallback callback);

// Account-service callbacks: one pointer per kind; the last one wins, null
// unregisters.
QUIREL_API int ZelProto_SetKXBUserinfoCallback(ZelProtoKXBUserinfoCallback callback);
QUIREL_API int ZelProto_SetKXBLoginedCallback(ZelProtoKXBLoginedCallback callback);
QUIREL_API int ZelProto_SetKXBLoginedCallback2(ZelProtoKXBLoginedCallback2 callback);
QUIREL_API int ZelProto_SetKXBLoginEventCallback(ZelProtoKXBLoginEventCallback callback);
QUIREL_API int ZelProto_SetKXBRefreshSMSEventCallback(ZelProtoKXBRefreshSMSEventCallback callback);
QUIREL_API int ZelProto_SetKXBRefreshPicEventCallback(ZelProtoKXBRefreshPicEventCallback callback);
QUIREL_API int ZelProto_SetKXBUpdateCreditEventCallback(
    ZelProtoKXBUpdateCreditEventCallback callback);
QUIREL_API int ZelProto_SetKXBQueryEventCallback(ZelProtoKXBQueryEventCallback callback);
QUIREL_API int ZelProto_SetKXBNextVerifyEventCallback(ZelProtoKXBNextVerifyEventCallback callback);

}  // extern "C"
