// The account service's answers, routed by their op_cmd to one handler
// each, and the user callbacks they reach. No statement carries a credit or
// a token.
#include "base/newkornel/report/zel_elk.h"
#include "login/login/kxb_request_json_helper.h"
#include "login/login/login_imp.h"
#include "login/login/login_log.h"

namespace protocol::login {
namespace {

// Builds each handler's fully qualified log name by string-literal concatenation; for example,
// ANSWER_FN("onKxbResponse") yields "protocol::login::LoginImp::onKxbResponse".
#define ANSWER_FN(name) "protocol::login::LoginImp::" name

// Reason codes handed to the login-event callback.
constexpr std::int32_t kStatusRefused = 8001;
// Every failure of the next-verify step in a login event reports this code, always together with
// kStatusRefused. Because isNeedLogout excludes 19, this failure never posts a logout task.
constexpr std::int32_t kNextVerifyFailed = 19;

}  // namespace

// Parses the JSON twice: first into the shared AuthBase only to read op_cmd, then again in the
// chosen handler as that handler's own type. Only the op_cmd values registered in the constructor
// (1, 2, 3, 4 and 7) reach a handler; any other value is dropped silently after the log line.
void LoginImp::onKxbResponse(const std::uint32_t& type, const std::string& json) {
    constexpr const char* fn = ANSWER_FN("onKxbResponse");
    loginLog(fn, fn, ", type:", type);
    int cmd;
    {
        KXBRequestJsonHelper::AuthBase probe;
        probe.fromString(json);
        cmd = probe.op_cmd;
    }
    const auto it = responseHandlers.find(cmd);
    // Calls the member pointer on this object, so the handler runs on the caller's thread before
    // this method returns.
    if (it != responseHandlers.end()) (this->*(it->second))(json);
}

// Turns one login event into one of three outcomes. Action 0 saves a credit, and action 2 hands a
// picture to the next-verify callback. Actions 1, 3, 4 and 5, and any unknown action, report a
// logout through _bizOnLogouted with a reason code.
void LoginImp::onKXBLoginEvent(const std::string& json) {
    constexpr const char* fn = ANSWER_FN("onKXBLoginEvent");
    KXBRequestJsonHelper::LoginEvent event;
    event.fromString(json);
    loginLog(fn, fn, ", action:", event.uiaction);
    switch (event.uiaction) {
        case 0: {
            // The uid is parsed by textAtoi64 to 64 bits, and the cast keeps only the low 32 bits.
            const auto uid =
                static_cast<std::uint32_t>(KXBRequestJsonHelper::textAtoi64(event.uid));
            {
                // Clearing needStartLogin makes later _bizSendKXBRequest calls send only the JSON
                // through requestKxb instead of starting the core login again.
                std::lock_guard<std::mutex> l(lock);
                needStartLogin = false;
                // Replaces any earlier credit for this uid. NotifyUserloginSucc reads it back, and
                // _bizOnLogouted clears the whole map.
                credits[uid] = event.credit;
            }
            loginLog(fn, fn, ", save credit uid:", uid);
            break;
        }
        case 1:
        case 5:
            // Actions 1 and 5 share one mapping. 1000010 gives link status 7 and code 6. 1000020
            // or 1000071 gives link status 21 and code 5. 1000012 to 1000014 give kStatusRefused
            // with code 17. Any other errcode gives kStatusRefused with code 10.
            if (event.errcode == 1000010) {
                setLinkStatus(7);
                _bizOnLogouted(7, 6);
            } else if (event.errcode == 1000020 || event.errcode == 1000071) {
                setLinkStatus(21);
                _bizOnLogouted(7, 5);
            } else {
                const bool locked = event.errcode == 1000012 || event.errcode == 1000013 ||
                                    event.errcode == 1000014;
                setLinkStatus(kStatusRefused);
                _bizOnLogouted(kStatusRefused, locked ? 17 : 10);
            }
            break;
        case 2: {
            // Only a single verification step is accepted; zero steps or several end the login
            // with code 19.
            if (event.next_verify.size() != 1) {
                loginLog(fn, "next verify size err, logout ");
                _bizOnLogouted(kStatusRefused, kNextVerifyFailed);
                break;
            }
            const KXBRequestJsonHelper::NextVerify& step = event.next_verify.front();
            // Only data_type 1 is decoded as a picture; any other type fails the same way.
            if (step.data_type != 1) {
                _bizOnLogouted(kStatusRefused, kNextVerifyFailed);
                break;
            }
            // An empty decode result is treated as a failed step.
            const std::string picture = stavlo::detail::base64_decode(step.data);
            if (picture.empty()) {
                loginLog(fn, "next verify bmp err, logout ");
                _bizOnLogouted(kStatusRefused, kNextVerifyFailed);
                break;
            }
            // When no callback is set, the picture is dropped and no logout is reported.
            if (ZelProtoKXBNextVerifyEventCallback cb = m_onKXBNextVerifyEventCallback)
                cb(picture.data(), static_cast<int>(picture.size()));
            break;
        }
        case 3:
            setLinkStatus(kStatusRefused);
            _bizOnLogouted(kStatusRefused, 16);
            break;
        case 4:
            setLinkStatus(kStatusRefused);
            _bizOnLogouted(kStatusRefused, 18);
            break;
        // Unknown actions leave the link status unchanged. Code 0 passes isNeedLogout, so a
        // logged-in user is logged out.
        default:
            _bizOnLogouted(kStatusRefused, 0);
            break;
    }
}

// Reduces the SMS outcome to one int. An unregistered account gives 101; otherwise errcode
// 1000060, 1000061 or 1000062 is passed through unchanged, and anything else gives uiaction. The
// unregistered check comes first, so isUnregistered with errcode 1000061 gives 101.
void LoginImp::onKXBSendSMSEvent(const std::string& json) {
    constexpr const char* fn = ANSWER_FN("onKXBSendSMSEvent");
    KXBRequestJsonHelper::SendSmsEvent event;
    event.fromString(json);
    loginLog(fn, fn, ", result:", event.uiaction, ", isUnregistered:", event.isUnregistered,
             ", description:", event.description, ", descContent:", event.content,
             ", errCode:", event.errcode);
    ZelProtoKXBRefreshSMSEventCallback cb = m_onKXBRefreshSMSEventCallback;
    // Without a callback, only the raw uiaction is logged, before any remapping.
    if (!cb) {
        callbackReport(fn, "onKXBRefreshSMSEventCallback, no callback, result:", event.uiaction);
        return;
    }
    int result = event.uiaction;
    if (event.isUnregistered)
        result = 101;
    else if (event.errcode == 1000060 || event.errcode == 1000061 || event.errcode == 1000062)
        result = event.errcode;
    callbackReport(fn, "onKXBRefreshSMSEventCallback, result:", result);
    cb(result);
}

// Success requires errcode 0 and a non-empty decoded picture; the callback then gets the bytes and
// code 0. Every other case gets an empty buffer, length 0 and the event's errcode. That errcode is
// still 0 when it was 0 but the decode produced nothing.
void LoginImp::onKXBRefreshPicEvent(const std::string& json) {
    constexpr const char* fn = ANSWER_FN("onKXBRefreshPicEvent");
    KXBRequestJsonHelper::RefreshPicEvent event;
    event.fromString(json);
    ZelProtoKXBRefreshPicEventCallback cb = m_onKXBRefreshPicEventCallback;
    if (!cb) {
        callbackReport(fn,
                       "onKXBRefreshPicEventCallback, no callback, description:", event.description,
                       ", context:", event.context);
        return;
    }
    callbackReport(fn, "onKXBRefreshPicEventCallback, description:", event.description,
                   ", context:", event.context);
    if (event.errcode == 0) {
        const std::string picture = stavlo::detail::base64_decode(event.pic);
        if (!picture.empty()) {
            cb(picture.data(), static_cast<int>(picture.size()), 0);
            return;
        }
    }
    callbackReport(fn, "onKXBRefreshPicEventCallback fail,description:", event.description,
                   ", context:", event.context);
    cb("", 0, event.errcode);
}

// Answers _bizGetKXBToken: the context returns the window id sent with that request. The three
// c_str pointers are valid only during the callback.
void LoginImp::onKXBQueryEvent(const std::string& json) {
    constexpr const char* fn = ANSWER_FN("onKXBQueryEvent");
    KXBRequestJsonHelper::QueryEvent event;
    event.fromString(json);
    loginReport(fn, "QuirelCallBack", fn, ", appid:", event.appid, ", context:", event.context);
    if (ZelProtoKXBQueryEventCallback cb = m_onKXBQueryEventCallback) {
        callbackReport(fn, "KXBQueryEventCallback, appid:", event.appid,
                       ", context:", event.context);
        cb(event.appid.c_str(), event.token.c_str(), event.context.c_str());
    } else {
        callbackReport(fn, "KXBQueryEventCallback, no callback, appid:", event.appid,
                       ", context:", event.context);
    }
}

void LoginImp::onKXBUpdateCreditEvent(const std::string& json) {
    constexpr const char* fn = ANSWER_FN("onKXBUpdateCreditEvent");
    KXBRequestJsonHelper::CreditRenewEvent event;
    event.fromString(json);
    // The cast keeps the low 32 bits. Storing the credential and calling the user callback both
    // happen in _bizOnUpdateLoginCredit.
    const auto uid = static_cast<std::uint32_t>(event.uid);
    loginReport(fn, "QuirelCallBack", fn, ", uid:", uid);
    _bizOnUpdateLoginCredit(uid, event.credit);
}

}  // namespace protocol::login
