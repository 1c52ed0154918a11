/*
 * Adapts the IPravis interface to the login library and the shared Pravis core. Most operations
 * pass their arguments straight to a ZelProto_* function and return its result, narrowing service
 * types to 16 bits. GetToken and GetCredit read the core's locked copies, and CheckScene answers
 * locally. No signal reaches this object's receivers until Init has succeeded. createComInstance
 * is the exported factory for the one component id.
 */
#include "plugins/protoservice/pravisentry.h"

#include <cstring>

#include "plugins/component/qvqcomobject.h"
#include "plugins/protoservice/pravis.h"
#include "plugins/protoservice/pravis_api.h"

PravisEntry::PravisEntry() : QVQTComponentImpl<IPravis>(this) {
    qvqRegisterStdStringMetaType();
}

int PravisEntry::Init(const char* appId, const char* logPath, const char* appKey,
                      std::uint32_t version, std::uint32_t versionNum, const char* lcid) {
    // Constructing std::string from null would be undefined, so a null logPath becomes empty,
    // which makes the core pick the application-data folder.
    logPath_ = logPath ? logPath : "";
    Pravis& p = Pravis::instance();
    const int rc = p.init(appId, logPath_, appKey, version, versionNum, lcid);
    // A failed init connects nothing; receivers stay silent until a later Init returns 0.
    if (rc != 0) return rc;
    // The core emits on library threads. Queued connections post each signal to this object's
    // thread, so slots run only when that thread processes its posted events.
    constexpr auto q = Qt::QueuedConnection;
    QObject::connect(&p, &Pravis::sig_KXBLogined, this, &PravisEntry::sig_KXBLogined, q);
    QObject::connect(&p, &Pravis::sig_KXBLoginEventCallback, this,
                     &PravisEntry::sig_KXBLoginEventCallback, q);
    QObject::connect(&p, &Pravis::sig_KXBRefreshSMSEventCallback, this,
                     &PravisEntry::sig_KXBRefreshSMSEventCallback, q);
    QObject::connect(&p, &Pravis::sig_KXBUpdateCreditEventCallback, this,
                     &PravisEntry::sig_KXBUpdateCreditEventCallback, q);
    QObject::connect(&p, &Pravis::sig_KXBQueryEventCallback, this,
                     &PravisEntry::sig_KXBQueryEventCallback, q);
    QObject::connect(&p, &Pravis::sig_ServiceDataCallback, this,
                     &PravisEntry::sig_ServiceDataCallback, q);
    QObject::connect(&p, &Pravis::sig_ServiceReadyCallback, this,
                     &PravisEntry::sig_ServiceReadyCallback, q);
    QObject::connect(&p, &Pravis::sig_ServiceStatusCallback, this,
                     &PravisEntry::sig_ServiceStatusCallback, q);
    return 0;
}

int PravisEntry::ReleaseSdk() {
    return ZelProto_Release();
}

int PravisEntry::LoginWithPwdEncrypt(const char16_t* account, const char* password) {
    return ZelProto_LoginWithPwdEncrypt(account, password);
}

int PravisEntry::LoginWithCredit(std::uint32_t uid, const char* credit) {
    return ZelProto_LoginWithCredit(uid, credit);
}

int PravisEntry::LoginWithSmsEncrypt(const char16_t* account, const char* smsCode) {
    return ZelProto_LoginWithSmsEncrypt(account, smsCode);
}

int PravisEntry::Logout() {
    return ZelProto_Logout();
}

int PravisEntry::RefreshSmsCode(const char16_t* account) {
    return ZelProto_RefreshSmsCode(account);
}

int PravisEntry::GetKXBToken(const char* appid, const char* winId) {
    return ZelProto_GetKXBToken(appid, winId);
}

std::uint32_t PravisEntry::GetUid() {
    return ZelProto_GetUid();
}

std::uint32_t PravisEntry::GetWanIp() {
    return ZelProto_GetWanIp();
}

std::string PravisEntry::GetToken() {
    // There is one core per process, so every component object returns the same token.
    return Pravis::instance().token();
}

std::string PravisEntry::GetCredit() {
    return Pravis::instance().credit();
}

const char* PravisEntry::GetHashPassword(const char* password) {
    return ZelProto_GetHashPassword(password);
}

// Service types are 16-bit in the library.
int PravisEntry::OpenService(int svcType) {
    // The cast keeps the low 16 bits: 65548 becomes 12 and -1 becomes 65535.
    return ZelProto_OpenService(static_cast<std::uint16_t>(svcType));
}

int PravisEntry::CloseService(int svcType) {
    return ZelProto_CloseService(static_cast<std::uint16_t>(svcType));
}

int PravisEntry::Send(int svcType, std::uint32_t sid, std::uint32_t subsid, const char* data,
                      int length) {
    // data and length pass unchanged, so embedded zero bytes are sent as well.
    return ZelProto_Send(static_cast<std::uint16_t>(svcType), sid, subsid, data, length);
}

int PravisEntry::JoinGroup(int svcType, const ZelProtoGroup* groups, int count) {
    return ZelProto_JoinGroup(static_cast<std::uint16_t>(svcType), groups, count);
}

int PravisEntry::LeaveGroup(int svcType, const ZelProtoGroup* groups, int count) {
    return ZelProto_LeaveGroup(static_cast<std::uint16_t>(svcType), groups, count);
}

int PravisEntry::CheckScene(const char* scene, int, int, void*) {
    // Null is rejected first because strcmp on null is undefined.
    if (!scene) return -1;
    // The comparison is an exact byte match, so "Normal" or "flash " give -1.
    for (const char* known : {"networkResume", "normal", "flash"})
        if (std::strcmp(scene, known) == 0) return 0;
    return -1;
}

namespace {
// The only id this module can create.
const QVQComEntry kComponents[] = {{"com.zq.pravis", &qvqCreateInstance<PravisEntry>}};
}  // namespace

extern "C" PRAVIS_API HRESULT createComInstance(const char* id, IUnk* outer, IUnk** out) {
    // Hands the one-entry table, the requested id, outer and out to qvqCreateComInstance and
    // returns its HRESULT.
    return qvqCreateComInstance(kComponents, id, outer, out);
}
