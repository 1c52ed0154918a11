// How a login completes and how every logout ends: the service login after
// the account login, the transport's ready notice, the report to the user's
// callbacks, the logout routine and the renewed credential.
#include "base/unireport/uni_reporter.h"
#include "login/login/login_imp.h"
#include "login/login/login_log.h"
#include "login/proto_task.h"
#include "login/protocol_manager.h"
#include "login/protocol_wrapper.h"
#include "login/service/svc_transpt_imp.h"
#include "platform/win/clock.h"
#include "platform/win/settings.h"

namespace protocol {

// Registered with the transport in OnKxbLoginSuc. It holds no state, so it reaches the login
// through the ProtocolManagerImp singleton and stops quietly if the manager or its login is
// absent.
void OnServiceReadyCallback() {
    {
        // The log stream lives in its own block, so it goes out of scope before OnServiceReady
        // runs.
        auto s = QUIREL_LOG("QuirelLogin", login::kLoginFile, "protocol::OnServiceReadyCallback");
        s << "==>OnServiceReadyCallback";
        uplog("Login", s);
    }
    if (ProtocolManagerImp* m = ProtocolManagerImp::getInstance())
        if (login::ILogin* l = m->getLogin()) l->OnServiceReady();
}

}  // namespace protocol

namespace protocol::login {
namespace {

// The application whose token the second logged-in callback receives.
std::string tokenAppId() {
    // Read from section "quirel", key "TokenAppId", with "5060" as the fallback.
    return win::settingString("quirel", "TokenAppId", "5060");
}

// A plain code of the login-event callback: the user must log in again.
bool isNeedLogout(std::int32_t errorCode) {
    // The unsigned cast makes negative codes fail the range test; for example, -1 becomes
    // 4294967295 and returns false. Codes 0 to 20 mean logout, except 10, 11 and 19.
    const auto code = static_cast<std::uint32_t>(errorCode);
    return code <= 20 && code != 10 && code != 11 && code != 19;
}

}  // namespace

// Acts once per login: logined is tested and set under one lock, so a repeated success returns at
// once. It then arms waitReady and logs the transport into the service.
void LoginImp::OnKxbLoginSuc(bool isRelogin) {
    constexpr const char* fn = "protocol::login::LoginImp::OnKxbLoginSuc";
    {
        std::lock_guard<std::mutex> l(lock);
        if (logined) return;
        logined = true;
    }
    service::SvcTransptImp* transport = wrapper ? wrapper->transport() : nullptr;
    // The ready callback is set before transport->login so that an early ready notice reaches
    // OnServiceReady.
    if (transport) transport->setReadyCallback(OnServiceReadyCallback);
    // Stopping before starting discards any wait left over from an earlier attempt.
    waitReady.stop();
    waitReady.setRelogin(isRelogin);
    waitReady.start();
    // A missing wrapper or transport counts as failure with service::kNotBound.
    const int rc = transport ? transport->login(getUid()) : service::kNotBound;
    if (rc == 0) {
        loginReport(fn, "Login", "login service return ok code:", rc);
        return;
    }
    loginReport(fn, "Login", "login service return FAIL code:", rc);
    // On failure, the wait stops, a logout goes to the core, and the ready-tracking fields reset.
    // logined is left as it was set above.
    waitReady.stop();
    logout();
    serviceReady = false;
    kxbSent = false;
    kxbSentTimeMs = 0;
}

void LoginImp::OnServiceReady() {
    constexpr const char* fn = "protocol::login::LoginImp::OnServiceReady";
    // Only acts while a login request is pending, that is, while kxbSent is set by beginLogin. For
    // example, a request sent at 10000 ms and ready at 10350 ms logs a cost of 350.
    if (!kxbSent) return;
    const std::uint64_t cost = win::tickCount64() - kxbSentTimeMs;
    loginReport(fn, "Login", "from kxbsent to serviceready cost  ",
                static_cast<unsigned long long>(cost));
    serviceReady = true;
    kxbSent = false;
    kxbSentTimeMs = 0;
    waitReady.setReady();
}

// Snapshots the credit and the user record under the lock, then calls up to three callbacks
// outside it in a fixed order: logined 2 with a token, logined, then user info. credits[uid]
// inserts an empty entry when no credit was saved, so the callbacks then get an empty credit of
// length 0.
void LoginImp::NotifyUserloginSucc(bool isRelogin) {
    constexpr const char* fn = "protocol::login::LoginImp::NotifyUserloginSucc";
    const std::uint32_t uid = getUid();
    std::string credit;
    ZelUserInfo info;
    {
        std::lock_guard<std::mutex> l(lock);
        credit = credits[uid];
        info.set(userInfo->uid, userInfo->account, userInfo->cookie);
    }
    loginReport(fn, "Login", "protocol::login::LoginImp::NotifyUserloginSucc", ", uid:", uid,
                ", isRelogin:", isRelogin);
    zelunp::api_updateUid("_bizOnLogined", uid);

    if (ZelProtoKXBLoginedCallback2 cb = m_onKXBLoginedCallback2) {
        callbackReport(fn, "onKXBLoginedCallback2, uid:", uid, ", isRelogin:", isRelogin);
        // The token is fetched from the core with flags 0; it is empty when there is no core.
        const std::string token = getAppToken(tokenAppId(), 0);
        cb(uid, credit.c_str(), static_cast<int>(credit.size()), token.c_str(),
           static_cast<int>(token.size()), isRelogin);
    } else {
        callbackReport(fn, "onKXBLoginedCallback2, no callback, uid:", uid,
                       ", isRelogin:", isRelogin);
    }
    if (ZelProtoKXBLoginedCallback cb = m_onKXBLoginedCallback) {
        callbackReport(fn, "onKXBLoginedCallback, uid:", uid, ", isRelogin:", isRelogin);
        cb(uid, credit.c_str(), isRelogin);
    } else {
        callbackReport(fn, "onKXBLoginedCallback, no callback, uid:", uid,
                       ", isRelogin:", isRelogin);
    }
    if (ZelProtoKXBUserinfoCallback cb = m_onKXBUserInfoCallback) {
        // view points into info's strings, so it is valid only while info lives, which means
        // during this call.
        const ZelProtoKXBUserInfo view = info.userInfoView();
        callbackReport(fn, "m_onKXBUserInfoCallback", " account ", info.account, " uid:", uid,
                       ", isRelogin:", isRelogin);
        cb(view);
    } else {
        callbackReport(fn, "m_onKXBUserInfoCallback, no callback ");
    }
}

void LoginImp::onWaitReadyTimeout() {
    // Code 20 passes isNeedLogout, so a logged-in user also gets a logout task.
    _bizOnLogouted(5, 20);
}

// Common end of every logout. It clears all credits, posts a logout task when logged in and the
// code requires it, marks the user logged out, and then informs the login-event callback. A
// non-logout code equal to lastLoginEventCode is not reported again; for example, two code-10
// events in a row report once. A logout sets the last code to 1, and beginLogin resets it to -1.
void LoginImp::_bizOnLogouted(std::int32_t status, std::int32_t errorCode) {
    constexpr const char* fn = "protocol::login::LoginImp::_bizOnLogouted";
    loginReport(fn, "Login", "protocol::login::LoginImp::_bizOnLogouted",
                ", logout LinkStatus:", status, ", errorCode:", errorCode);
    bool needLogout;
    bool tell = true;
    {
        std::lock_guard<std::mutex> l(lock);
        credits.clear();
        needLogout = logined && isNeedLogout(errorCode);
        if (needLogout) {
            lastLoginEventCode = 1;
        } else if (errorCode == lastLoginEventCode) {
            tell = false;
        } else {
            lastLoginEventCode = errorCode;
        }
    }
    // The task is posted outside the lock and only when a wrapper exists to build it.
    if (needLogout && wrapper) (new LogoutProtoTask(wrapper))->post();
    // Still the logged-in user's uid (0 when nobody is logged in).
    const std::uint32_t uid = tell ? getUid() : 0;
    // Logged out before the callback runs, so that it may log in again.
    {
        std::lock_guard<std::mutex> l(lock);
        needStartLogin = true;
        logined = false;
    }
    // Suppressed repeats still clear the state above; only the callback is skipped.
    if (!tell) return;
    const char* what = needLogout ? "onKXBLoginEventCallback NeedLogout, uid:"
                                  : "onKXBLoginEventCallback not NeedLogout, uid:";
    const char* none = needLogout ? "onKXBLoginEventCallback NeedLogout, no callback, uid:"
                                  : "onKXBLoginEventCallback not NeedLogout, no callback, uid:";
    if (ZelProtoKXBLoginEventCallback cb = m_onKXBLoginEventCallback) {
        callbackReport(fn, what, uid, ", code:", errorCode);
        cb(uid, errorCode);
    } else {
        callbackReport(fn, none, uid, ", code:", errorCode);
    }
}

// Replaces any older credential for uid, so a later NotifyUserloginSucc hands out this one, and
// then forwards it to the user callback.
void LoginImp::_bizOnUpdateLoginCredit(std::uint32_t uid, const std::string& credential) {
    constexpr const char* fn = "protocol::login::LoginImp::_bizOnUpdateLoginCredit";
    loginReport(fn, "QuirelCallBack", "protocol::login::LoginImp::_bizOnUpdateLoginCredit",
                ", uid:", uid);
    {
        std::lock_guard<std::mutex> l(lock);
        credits[uid] = credential;
    }
    if (ZelProtoKXBUpdateCreditEventCallback cb = m_onKXBUpdateCreditEventCallback) {
        callbackReport(fn, "onKXBUpdateCreditEventCallback, uid:", uid);
        cb(uid, credential.c_str());
    } else {
        callbackReport(fn, "onKXBUpdateCreditEventCallback, no callback, uid:", uid);
    }
}

}  // namespace protocol::login
