/*
 * Turns the login library's C callbacks into Qt signals on one process-wide object. init picks and
 * records the log folder, initialises the library, and registers the seven static callbacks only
 * when that succeeds. Each callback finds the singleton and copies the library's texts into
 * std::string. Where the event carries a token or credit, it stores them under lock_ before
 * emitting. Emission happens on the library's calling thread, so delivery to another thread
 * depends on the receivers connecting queued.
 */
#include "plugins/protoservice/pravis.h"

#include <cstring>

#include "login/zel_proto.h"
#include "platform/win/debugout.h"
#include "platform/win/folders.h"
#include "plugins/component/qvqcomobject.h"

namespace {

// A null pointer gives an empty string, since constructing std::string from null is undefined.
std::string text(const char* s) {
    return s ? std::string(s) : std::string();
}

// `length` bytes of s; embedded zero bytes stay.
std::string bytes(const char* s, int length) {
    // Null data or a length of zero or less gives empty; otherwise exactly length bytes, so
    // "cr\0e" with length 4 keeps all four.
    return s && length > 0 ? std::string(s, static_cast<std::size_t>(length)) : std::string();
}

}  // namespace

Pravis& Pravis::instance() {
    // Callbacks are registered only inside init, which is a member call, so no callback runs
    // before this object exists.
    static Pravis p;
    return p;
}

Pravis::Pravis() {
    qvqRegisterStdStringMetaType();
}

int Pravis::init(const char* appId, const std::string& logPath, const char* appKey,
                 std::uint32_t version, std::uint32_t versionNum, const char* lcid) {
    std::string folder;
    const char* label;
    if (logPath.empty()) {
        folder = win::appDataFolder() + "studara/log/";
        label = "log path create:";
    } else {
        folder = logPath;  // UTF-8 already: passed unchanged
        label = "log path just pass: ";
    }
    {
        // logPath() may be read on other threads, so the folder is stored under the same lock as
        // token and credit.
        std::lock_guard<std::mutex> g(lock_);
        logPath_ = folder;
    }
    win::outputDebugStringA(std::string(label) + folder + "\n");
    // The library creates the folder itself; here it is only looked at.
    win::outputDebugStringA(folder + (win::directoryExists(folder)
                                          ? " pravis logdir already exits\n"
                                          : " pravis logdir not exits \n"));

    const int rc =
        ZelProto_InitWithLogPath(appId, appKey, version, versionNum, lcid, folder.c_str());
    // On failure nothing is registered, so library events never become signals until a later init
    // succeeds.
    if (rc != 0) return rc;
    ZelProto_SetKXBLoginedCallback2(&Pravis::onLogined);
    ZelProto_SetKXBLoginEventCallback(&Pravis::onLoginEvent);
    ZelProto_SetKXBRefreshSMSEventCallback(&Pravis::onRefreshSms);
    ZelProto_SetKXBUpdateCreditEventCallback(&Pravis::onUpdateCredit);
    ZelProto_SetKXBQueryEventCallback(&Pravis::onQuery);
    ZelProto_SetDataCallback(&Pravis::onData);
    ZelProto_SetStatusCallback(&Pravis::onStatus);
    return 0;
}

std::string Pravis::token() const {
    std::lock_guard<std::mutex> g(lock_);
    return token_;
}

std::string Pravis::credit() const {
    std::lock_guard<std::mutex> g(lock_);
    return credit_;
}

std::string Pravis::logPath() const {
    std::lock_guard<std::mutex> g(lock_);
    return logPath_;
}

void Pravis::onLogined(std::uint32_t uid, const char* credit, int creditLength, const char* token,
                       int tokenLength, bool isRelogin) {
    Pravis& p = instance();
    const std::string c = bytes(credit, creditLength);
    const std::string t = bytes(token, tokenLength);
    {
        // Stored before emitting, so a slot that calls token() or credit() on receipt sees these
        // values or later ones.
        std::lock_guard<std::mutex> g(p.lock_);
        p.credit_ = c;
        p.token_ = t;
    }
    emit p.sig_KXBLogined(uid, c, t, isRelogin);
    // A relogin emits Logined alone.
    if (!isRelogin) emit p.sig_ServiceReadyCallback();
}

void Pravis::onLoginEvent(std::uint32_t value, int code) {
    emit instance().sig_KXBLoginEventCallback(value, code);
}

void Pravis::onRefreshSms(int result) {
    emit instance().sig_KXBRefreshSMSEventCallback(result);
}

void Pravis::onUpdateCredit(std::uint32_t value, const char* credit) {
    // credit_ stays unchanged here; only onLogined writes it.
    emit instance().sig_KXBUpdateCreditEventCallback(value, text(credit));
}

void Pravis::onQuery(const char* appid, const char* token, const char* context) {
    Pravis& p = instance();
    const std::string t = text(token);
    {
        std::lock_guard<std::mutex> g(p.lock_);
        // A query event replaces the token but keeps the credit of the last login.
        p.token_ = t;
    }
    emit p.sig_KXBQueryEventCallback(text(appid), t, text(context));
}

void Pravis::onData(int svcType, const char* data, int length) {
    // The cast to unsigned makes a svcType of -1 arrive as 4294967295.
    emit instance().sig_ServiceDataCallback(static_cast<quint32>(svcType), bytes(data, length));
}

void Pravis::onStatus(int status) {
    emit instance().sig_ServiceStatusCallback(0, status);
}
