// The login implementation's state and its requests: initialisation, the
// account-service operations, the login-core requests and the getters.
#include "login/login/login_imp.h"

#include "base/newkornel/report/zel_elk.h"
#include "login/login/kxb_request_json_helper.h"
#include "login/login/login_log.h"
#include "login/login/morvane_accessor.h"
#include "login/protocol_wrapper.h"
#include "platform/morvane/morvane.h"
#include "platform/wexa/wexa.h"
#include "platform/win/clock.h"

namespace protocol::login {
namespace {

// Narrows a UTF-16 account into the form placed in the JSON requests, using code page 65001.
std::string utf8(const std::u16string& text) {
    return Wexa::text::toNarrowString(text.data(), static_cast<int>(text.size()), 65001);
}

}  // namespace

// Keeps the raw cookie and a base64 copy; the view given to callbacks points at the base64 copy.
void LoginImp::ZelUserInfo::set(std::uint32_t id, const std::string& name,
                                const std::string& rawCookie) {
    uid = id;
    account = name;
    cookie = rawCookie;
    cookieBase64 =
        stavlo::detail::base64_encode(reinterpret_cast<const unsigned char*>(cookie.data()),
                                      static_cast<unsigned int>(cookie.size()));
}

// Fills the member view with pointers into this object's own strings. The returned copy is valid
// only until set, reset or destruction changes those strings.
ZelProtoKXBUserInfo LoginImp::ZelUserInfo::userInfoView() {
    view.uid = uid;
    view.cookie = cookieBase64.c_str();
    view.cookieLength = static_cast<int>(cookieBase64.size());
    view.account = account.c_str();
    view.accountLength = static_cast<int>(account.size());
    return view;
}

void LoginImp::ZelUserInfo::reset() {
    account.clear();
    cookie.clear();
    cookieBase64.clear();
    uid = 0;
    view = ZelProtoKXBUserInfo{};
}

// waitReady receives a reference to this before the body runs. The map pairs op_cmd with answer
// handlers: 1 login event, 2 SMS, 3 picture, 4 query, 7 credit renewal.
LoginImp::LoginImp(ProtocolWrapperImp* owner)
    : waitReady(*this), wrapper(owner), userInfo(std::make_shared<ZelUserInfo>()) {
    responseHandlers.emplace(1, &LoginImp::onKXBLoginEvent);
    responseHandlers.emplace(2, &LoginImp::onKXBSendSMSEvent);
    responseHandlers.emplace(3, &LoginImp::onKXBRefreshPicEvent);
    responseHandlers.emplace(7, &LoginImp::onKXBUpdateCreditEvent);
    responseHandlers.emplace(4, &LoginImp::onKXBQueryEvent);
}

LoginImp::~LoginImp() {
    // The wait reports from the user record and the callbacks: it ends first.
    waitReady.stop();
    waitReady.join();
    // _bizClearup then marks the user logged out and sends a logout request to the core.
    _bizClearup();
}

void LoginImp::_bizClearup() {
    constexpr const char* fn = "protocol::login::LoginImp::_bizClearup";
    loginReport(fn, "Login", fn);
    {
        std::lock_guard<std::mutex> l(lock);
        logined = false;
    }
    // Called outside the lock because logout takes the same non-recursive mutex.
    logout();
}

// Every request to the core goes through here. Without a wrapper or core, the request is logged by
// kind and dropped, not queued.
void LoginImp::send(const MorvaneRequest& request) {
    IMorvane* core = wrapper ? wrapper->core() : nullptr;
    if (!core) {
        loginLog("protocol::login::LoginImp::send",
                 "no login core, request dropped, kind:", request.kind);
        return;
    }
    core->service()->request(&request);
}

// Recorded for logout, which sends the latest status with its request.
void LoginImp::setLinkStatus(std::int32_t status) {
    std::lock_guard<std::mutex> l(lock);
    linkStatus = status;
}

// Initialises only once. The first call stores lcid, ids and version under the lock and returns 0;
// every later call changes nothing and returns 2. The core setters run only when a core exists,
// but the init request is built either way, and send drops it when there is no core.
int LoginImp::_bizInitKxb(const std::string& id, const std::string& key, std::uint32_t lcidArg,
                          std::uint32_t verNumArg, const std::string& versionArg) {
    constexpr const char* fn = "protocol::login::LoginImp::_bizInitKxb";
    loginLog(fn, fn, ", appId:", id, ", lcid:", lcidArg, ", verNum:", verNumArg,
             ", ver:", versionArg);
    bool again;
    {
        std::lock_guard<std::mutex> l(lock);
        again = initialised;
        if (!again) {
            lcid = lcidArg;
            initialised = true;
            appId = id;
            appKey = key;
            version = versionArg;
            verNum = verNumArg;
        }
    }
    if (again) {
        loginLog(fn, fn, "error reInit, appId:", id, ", lcid:", lcidArg, ", verNum:", verNumArg,
                 ", ver:", versionArg);
        return 2;
    }
    if (IMorvane* core = wrapper ? wrapper->core() : nullptr) {
        core->setAppId(id);
        core->setAppKey(key);
        core->setVersion(verNumArg, versionArg);
    }
    MorvaneInitRequest init;
    init.lcid = lcidArg;
    init.flag = false;
    send(init);
    return 0;
}

// Gate for every login entry point: it returns 0 and prepares the attempt when not logged in, and
// kLogined otherwise. Resetting lastLoginEventCode to -1 stops _bizOnLogouted from suppressing a
// code repeated from an earlier attempt.
int LoginImp::beginLogin(const char* function) {
    {
        std::lock_guard<std::mutex> l(lock);
        if (!logined) {
            lastLoginEventCode = -1;
            // A second login before the service is ready keeps the first time.
            if (!kxbSent.exchange(true)) kxbSentTimeMs = win::tickCount64();
            return 0;
        }
    }
    loginLog(function, function, ", has logined");
    return kLogined;
}

int LoginImp::_bizLoginWithPwdEncrypt(const std::u16string& account,
                                      const std::string& encryptedPassword) {
    constexpr const char* fn = "protocol::login::LoginImp::_bizLoginWithPwdEncrypt";
    loginLog(fn, fn, ", account:", account);
    // Any non-zero code from beginLogin is returned unchanged, and nothing is sent.
    if (const int rc = beginLogin(fn)) return rc;
    KXBRequestJsonHelper::LoginReq req;
    req.user = utf8(account);
    req.password = encryptedPassword;
    // The password is already encrypted by the caller and is sent as is, with login way 0.
    _bizSendKXBRequest(req.toString(), account, encryptedPassword, 0);
    return 0;
}

int LoginImp::_bizLoginWithPwdEncryptPicCode(const std::u16string& account,
                                             const std::string& encryptedPassword,
                                             const char* picCode) {
    constexpr const char* fn = "protocol::login::LoginImp::_bizLoginWithPwdEncryptPicCode";
    loginLog(fn, fn, ", account:", account);
    if (const int rc = beginLogin(fn)) return rc;
    KXBRequestJsonHelper::LoginReq req;
    req.user = utf8(account);
    req.password = encryptedPassword;
    // Strategy 1 carries the picture code in stra_token; a null picCode sends an empty token.
    req.strategy = 1;
    req.stra_token = picCode ? picCode : "";
    _bizSendKXBRequest(req.toString(), account, encryptedPassword, 0);
    return 0;
}

int LoginImp::_bizLoginWidthQRCode(const std::string& loginData) {
    constexpr const char* fn = "protocol::login::LoginImp::_bizLoginWidthQRCode";
    loginLog(fn, fn);
    if (const int rc = beginLogin(fn)) return rc;
    KXBRequestJsonHelper::QrcodeLoginReq req;
    req.login_data = loginData;
    // Way 2 makes _bizSendKXBRequest pass an empty account and password to the core login.
    _bizSendKXBRequest(req.toString(), {}, {}, 2);
    return 0;
}

int LoginImp::_bizLoginWithCredit(std::uint32_t uid, const std::string& credit) {
    constexpr const char* fn = "protocol::login::LoginImp::_bizLoginWithCredit";
    loginLog(fn, fn, ", uid:", uid);
    if (const int rc = beginLogin(fn)) return rc;
    KXBRequestJsonHelper::CreditLoginReq req;
    req.uid = uid;
    req.credit = credit;
    // In _bizSendKXBRequest, way 1 behaves like way 0; only way 2 changes the login call.
    _bizSendKXBRequest(req.toString(), {}, {}, 1);
    return 0;
}

int LoginImp::_bizLoginWithSmsEncrypt(const std::u16string& account, const std::string& smsCode) {
    constexpr const char* fn = "protocol::login::LoginImp::_bizLoginWithSmsEncrypt";
    loginLog(fn, fn, ", account:", account);
    if (const int rc = beginLogin(fn)) return rc;
    KXBRequestJsonHelper::SmsLoginReq req;
    req.mobile = utf8(account);
    req.sms_code = smsCode;
    _bizSendKXBRequest(req.toString(), account, {}, 0);
    return 0;
}

// Not gated by beginLogin, so it can be called while logged in. It always returns 0; the outcome
// arrives at onKXBSendSMSEvent.
int LoginImp::_bizRefreshSmsCode(const std::u16string& account) {
    constexpr const char* fn = "protocol::login::LoginImp::_bizRefreshSmsCode";
    loginLog(fn, fn, ", account:", account);
    KXBRequestJsonHelper::SendSmsReq req;
    req.user = utf8(account);
    req.user_type = 0;
    req.type = 1;
    req.strategy = 8;
    _bizSendKXBRequest(req.toString(), account, {}, 0);
    return 0;
}

int LoginImp::_bizRefreshPicCode(const std::u16string& account) {
    constexpr const char* fn = "protocol::login::LoginImp::_bizRefreshPicCode";
    loginLog(fn, fn, ", account:", account);
    KXBRequestJsonHelper::RefreshPicReq req;
    req.user = utf8(account);
    // An empty account is passed on, so the start path treats this as an account login.
    _bizSendKXBRequest(req.toString(), {}, {}, 0);
    return 0;
}

// Only works for a logged-in user; otherwise it returns kNotLogined and sends nothing. The answer
// arrives at onKXBQueryEvent.
int LoginImp::_bizGetKXBToken(const std::string& serviceId, const std::string& winId) {
    constexpr const char* fn = "protocol::login::LoginImp::_bizGetKXBToken";
    loginLog(fn, fn, ", serviceId:", serviceId, ", winId:", winId);
    bool in;
    {
        std::lock_guard<std::mutex> l(lock);
        in = logined;
    }
    if (!in) {
        loginLog(fn, fn, ", not logined");
        return kNotLogined;
    }
    KXBRequestJsonHelper::QueryReq req;
    req.type = "getToken";
    req.uid = getUid();
    req.appid = serviceId;
    // The answer brings the window id back as its context.
    req.context = winId;
    _bizSendKXBRequest(req.toString(), {}, {}, 0);
    return 0;
}

// needStartLogin selects one of two paths. Once a login event has cleared it, the JSON is sent
// alone as a Kxb request. Otherwise, the core login is started with the JSON inside the
// start-login request, followed by the login request.
void LoginImp::_bizSendKXBRequest(const std::string& json, const std::u16string& account,
                                  const std::string& password, std::int32_t loginBusinessWay) {
    constexpr const char* fn = "protocol::login::LoginImp::_bizSendKXBRequest";
    bool start;
    {
        std::lock_guard<std::mutex> l(lock);
        start = needStartLogin;
    }
    if (!start) {
        loginLog(fn, fn);
        requestKxb(json);
        return;
    }
    loginLog(fn, fn, ", account:", account, ", loginBusinessWay:", loginBusinessWay);
    // Any '@' marks a non-account login; for example, u"a@b" gives false, while an empty account,
    // as in QR or credit login, gives true.
    const bool isAccount = account.find(u'@') == std::u16string::npos;
    const bool qrCode = loginBusinessWay == 2;
    startLogin(isAccount, 0, 0, json);
    login(qrCode ? std::u16string() : account, qrCode ? std::string() : password, isAccount, 0, 0,
          0);
}

// The link status is read under the lock and sent outside it, since send may call into the core.
void LoginImp::logout() {
    MorvaneLogoutRequest out;
    {
        std::lock_guard<std::mutex> l(lock);
        out.linkStatus = linkStatus;
    }
    send(out);
}

// Returns 0 whenever not logged in, even if the accessor holds a uid. It also returns 0 when there
// is no wrapper or accessor.
std::uint32_t LoginImp::getUid() {
    {
        std::lock_guard<std::mutex> l(lock);
        if (!logined) return 0;
    }
    return wrapper && wrapper->accessor() ? wrapper->accessor()->getUid() : 0;
}

std::uint32_t LoginImp::getWanIp() {
    return wrapper && wrapper->accessor() ? wrapper->accessor()->getWanIp() : 0;
}

std::string LoginImp::getCookie() {
    return wrapper && wrapper->accessor() ? wrapper->accessor()->getCookie() : std::string();
}

std::string LoginImp::getAppToken(const std::string& id, std::int32_t flags) {
    IMorvane* core = wrapper ? wrapper->core() : nullptr;
    return core ? core->service()->appToken(id, flags) : std::string();
}

// Set by OnServiceReady; cleared when the service login fails in OnKxbLoginSuc.
bool LoginImp::isServiceReady() {
    return serviceReady;
}

// Each setter stores a plain function pointer without the lock; the handlers copy it to a local
// before testing and calling it.
void LoginImp::setKXBUserinfoCallback(ZelProtoKXBUserinfoCallback cb) {
    m_onKXBUserInfoCallback = cb;
}
void LoginImp::setKXBLoginedCallback(ZelProtoKXBLoginedCallback cb) {
    m_onKXBLoginedCallback = cb;
}
void LoginImp::setKXBLoginedCallback2(ZelProtoKXBLoginedCallback2 cb) {
    m_onKXBLoginedCallback2 = cb;
}
void LoginImp::setKXBLoginEventCallback(ZelProtoKXBLoginEventCallback cb) {
    m_onKXBLoginEventCallback = cb;
}
void LoginImp::setKXBRefreshSMSEventCallback(ZelProtoKXBRefreshSMSEventCallback cb) {
    m_onKXBRefreshSMSEventCallback = cb;
}
void LoginImp::setKXBRefreshPicEventCallback(ZelProtoKXBRefreshPicEventCallback cb) {
    m_onKXBRefreshPicEventCallback = cb;
}
void LoginImp::setKXBUpdateCreditEventCallback(ZelProtoKXBUpdateCreditEventCallback cb) {
    m_onKXBUpdateCreditEventCallback = cb;
}
void LoginImp::setKXBQueryEventCallback(ZelProtoKXBQueryEventCallback cb) {
    m_onKXBQueryEventCallback = cb;
}
void LoginImp::setKXBNextVerifyEventCallback(ZelProtoKXBNextVerifyEventCallback cb) {
    m_onKXBNextVerifyEventCallback = cb;
}

// lcid is copied under the lock because _bizInitKxb writes it under the same lock.
void LoginImp::login(const std::u16string& account, const std::string& password, bool isAccount,
                     std::uint32_t isp, std::uint8_t flag8, std::uint32_t value32) {
    constexpr const char* fn = "protocol::login::LoginImp::login";
    loginLog(fn, fn, ", account:", account, ", isAccount:", isAccount, ", isp:", isp);
    MorvaneLoginRequest r;
    r.account = account;
    r.password = password;
    r.isAccount = isAccount;
    r.isp = isp;
    r.flag8 = flag8;
    r.value32 = value32;
    {
        std::lock_guard<std::mutex> l(lock);
        r.lcid = lcid;
    }
    send(r);
}

// Copies the arguments into the request and sends it; nothing is kept on this object.
void LoginImp::request90002(const std::u16string& wide, std::uint32_t value1,
                            std::uint32_t value2) {
    MorvaneRequest90002 r;
    r.wide = wide;
    r.value1 = value1;
    r.value2 = value2;
    send(r);
}

void LoginImp::request90001(const std::u16string& wide, const std::string& text1,
                            const std::string& text2, std::uint32_t value1, std::uint8_t flag8,
                            std::uint32_t value2, std::uint32_t value3) {
    MorvaneRequest90001 r;
    r.wide = wide;
    r.text1 = text1;
    r.text2 = text2;
    r.value1 = value1;
    r.flag8 = flag8;
    r.value2 = value2;
    r.value3 = value3;
    send(r);
}

// The single-value requests share MorvaneValueRequest and differ only in kind.
void LoginImp::request91028(std::uint32_t value) {
    send(MorvaneValueRequest(morvane::kRequest91028, value));
}

void LoginImp::request91029(std::uint32_t value) {
    send(MorvaneValueRequest(morvane::kRequest91029, value));
}

void LoginImp::request91036(std::uint32_t value) {
    send(MorvaneValueRequest(morvane::kRequest91036, value));
}

// A bare request that carries nothing but its kind.
void LoginImp::request91032() {
    MorvaneRequest r;
    r.kind = morvane::kRequest91032;
    send(r);
}

// Sends the login JSON together with the lcid stored at init. _bizSendKXBRequest always passes
// loginType and value32 as 0.
void LoginImp::startLogin(bool isAccount, std::uint32_t loginType, std::uint32_t value32,
                          const std::string& json) {
    constexpr const char* fn = "protocol::login::LoginImp::startLogin";
    loginLog(fn, fn, ", loginType:", loginType);
    MorvaneStartLoginRequest r;
    r.isAccount = isAccount;
    r.loginType = loginType;
    r.value32 = value32;
    {
        std::lock_guard<std::mutex> l(lock);
        r.lcid = lcid;
    }
    r.json = json;
    send(r);
}

// Path taken once needStartLogin is false: only the JSON reaches the core.
void LoginImp::requestKxb(const std::string& json) {
    MorvaneKxbRequest r;
    r.json = json;
    send(r);
}

}  // namespace protocol::login
