#pragma once
// IPravis: the protocol service component "com.zq.pravis" ("IPravis_UUID"),
// the login and session library as a Qt component. Its operations forward to
// the library's ZelProto_* functions with the arguments unchanged and return
// the library's result unchanged (0 success, 1 not initialised, the
// transport's codes otherwise). The library's callbacks arrive as the
// component's Qt signals, queued to the thread that made the component:
//
//   sig_KXBLogined(quint32 uid, const std::string& credit, const std::string& token,
//                  bool isRelogin)
//   sig_KXBLoginEventCallback(quint32, qint32)
//   sig_KXBRefreshSMSEventCallback(qint32)
//   sig_KXBUpdateCreditEventCallback(quint32, const std::string&)
//   sig_KXBQueryEventCallback(const std::string& appid, const std::string& token,
//                             const std::string& context)
//   sig_ServiceDataCallback(quint32 svcType, const std::string& data)
//   sig_ServiceStatusCallback(quint32 always 0, qint32 status)
//   sig_ServiceReadyCallback()
//
// Texts are zero-terminated; a null text counts as empty. Account names are
// UTF-16.
#include <cstdint>
#include <string>

#include "login/zel_proto.h"
#include "plugins/component/iqvqcomponent.h"

struct IPravis : IQVQComponent {
    // Chooses the library's log folder (logPath, or the application-data
    // folder's studara/log/ when empty), initialises the library and, when
    // that succeeds, registers its callbacks and connects this component's
    // signals. Returns the library's code.
    virtual int Init(const char* appId, const char* logPath, const char* appKey,
                     std::uint32_t version, std::uint32_t versionNum, const char* lcid) = 0;
    virtual int ReleaseSdk() = 0;
    virtual int LoginWithPwdEncrypt(const char16_t* account, const char* password) = 0;
    virtual int LoginWithCredit(std::uint32_t uid, const char* credit) = 0;
    virtual int LoginWithSmsEncrypt(const char16_t* account, const char* smsCode) = 0;
    virtual int Logout() = 0;
    virtual int RefreshSmsCode(const char16_t* account) = 0;
    virtual int GetKXBToken(const char* appid, const char* winId) = 0;
    virtual std::uint32_t GetUid() = 0;
    virtual std::uint32_t GetWanIp() = 0;
    // Copies of the token and credit of the last login or token event.
    virtual std::string GetToken() = 0;
    virtual std::string GetCredit() = 0;
    // The library's static buffer: copy the text before the next call.
    virtual const char* GetHashPassword(const char* password) = 0;
    virtual int OpenService(int svcType) = 0;
    virtual int CloseService(int svcType) = 0;
    virtual int Send(int svcType, std::uint32_t sid, std::uint32_t subsid, const char* data,
                     int length) = 0;
    virtual int JoinGroup(int svcType, const ZelProtoGroup* groups, int count) = 0;
    virtual int LeaveGroup(int svcType, const ZelProtoGroup* groups, int count) = 0;
    // 0 for "networkResume", "normal" or "flash" (case-sensitive), else -1.
    // The three further arguments are not read.
    virtual int CheckScene(const char* scene, int reserved1, int reserved2, void* reserved3) = 0;
};
ORV_DECLARE_IID(IPravis);
