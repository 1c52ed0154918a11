#include "login/login/login_imp.h"

#include "login/login/morvane_accessor.h"
#include "login/protocol_wrapper.h"
#include "login/quirel_log.h"
#include "platform/morvane/morvane.h"

#define LOGIN_LOG(function) QUIREL_LOG("QuirelLogin", kFile, function)

namespace protocol::login {
namespace {

constexpr const char* kFile = "login\\LoginImp";

}  // namespace

LoginImp::LoginImp(ProtocolWrapperImp* owner) : wrapper(owner) {}

LoginImp::~LoginImp() {
    _bizClearup();
}

void LoginImp::_bizClearup() {
    constexpr const char* fn = "protocol::login::LoginImp::_bizClearup";
    {
        auto s = LOGIN_LOG(fn);
        s << fn;
        uplog("Login", s);
    }
    logined = false;
    logout();
}

void LoginImp::send(const MorvaneRequest& request) {
    IMorvane* core = wrapper ? wrapper->core() : nullptr;
    if (!core) {
        LOGIN_LOG("protocol::login::LoginImp::send")
            << "no login core, request dropped, kind:" << request.kind;
        return;
    }
    core->service()->request(&request);
}

int LoginImp::notBuilt(const char* function) {
    LOGIN_LOG(function) << function << ", account requests are not built yet";
    return kNotBuilt;
}

int LoginImp::_bizInitKxb(const std::string& id, const std::string& key, std::uint32_t lcidArg,
                          std::uint32_t verNumArg, const std::string& versionArg) {
    constexpr const char* fn = "protocol::login::LoginImp::_bizInitKxb";
    LOGIN_LOG(fn) << fn << ", appId:" << id << ", lcid:" << lcidArg << ", verNum:" << verNumArg
                  << ", ver:" << versionArg;
    if (initialised) {
        LOGIN_LOG(fn) << fn << "error reInit, appId:" << id << ", lcid:" << lcidArg
                      << ", verNum:" << verNumArg << ", ver:" << versionArg;
        return 2;
    }
    lcid = lcidArg;
    initialised = true;
    appId = id;
    appKey = key;
    version = versionArg;
    verNum = verNumArg;
    if (IMorvane* core = wrapper ? wrapper->core() : nullptr) {
        core->setAppId(appId);
        core->setAppKey(appKey);
        core->setVersion(verNum, version);
    }
    MorvaneInitRequest init;
    init.lcid = lcid;
    init.flag = false;
    send(init);
    return 0;
}

int LoginImp::_bizLoginWithPwdEncrypt(const std::u16string&, const std::string&) {
    return notBuilt("protocol::login::LoginImp::_bizLoginWithPwdEncrypt");
}

int LoginImp::_bizLoginWithPwdEncryptPicCode(const std::u16string&, const std::string&,
                                             const char*) {
    return notBuilt("protocol::login::LoginImp::_bizLoginWithPwdEncryptPicCode");
}

int LoginImp::_bizLoginWidthQRCode(const std::string&) {
    return notBuilt("protocol::login::LoginImp::_bizLoginWidthQRCode");
}

int LoginImp::_bizLoginWithCredit(std::uint32_t, const std::string&) {
    return notBuilt("protocol::login::LoginImp::_bizLoginWithCredit");
}

int LoginImp::_bizLoginWithSmsEncrypt(const std::u16string&, const std::string&) {
    return notBuilt("protocol::login::LoginImp::_bizLoginWithSmsEncrypt");
}

int LoginImp::_bizRefreshSmsCode(const std::u16string&) {
    return notBuilt("protocol::login::LoginImp::_bizRefreshSmsCode");
}

int LoginImp::_bizGetKXBToken(const std::string&, const std::string&) {
    return notBuilt("protocol::login::LoginImp::_bizGetKXBToken");
}

int LoginImp::_bizRefreshPicCode(const std::u16string&) {
    return notBuilt("protocol::login::LoginImp::_bizRefreshPicCode");
}

void LoginImp::logout() {
    MorvaneLogoutRequest out;
    out.linkStatus = linkStatus;
    send(out);
}

std::uint32_t LoginImp::getUid() {
    if (!logined || !wrapper || !wrapper->accessor()) return 0;
    return wrapper->accessor()->getUid();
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

void LoginImp::OnServiceReady() {}
void LoginImp::NotifyUserloginSucc(bool) {}
void LoginImp::onWaitReadyTimeout() {}

bool LoginImp::isServiceReady() {
    return serviceReady;
}

void LoginImp::login(const std::u16string& account, const std::string& password, bool isAccount,
                     std::uint32_t isp, std::uint8_t flag8, std::uint32_t value32) {
    constexpr const char* fn = "protocol::login::LoginImp::login";
    LOGIN_LOG(fn) << fn << ", account:" << account << ", isAccount:" << isAccount
                  << ", isp:" << isp;
    MorvaneLoginRequest r;
    r.account = account;
    r.password = password;
    r.isAccount = isAccount;
    r.isp = isp;
    r.flag8 = flag8;
    r.value32 = value32;
    r.lcid = lcid;
    send(r);
}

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

void LoginImp::request91028(std::uint32_t value) {
    send(MorvaneValueRequest(morvane::kRequest91028, value));
}

void LoginImp::request91029(std::uint32_t value) {
    send(MorvaneValueRequest(morvane::kRequest91029, value));
}

void LoginImp::request91036(std::uint32_t value) {
    send(MorvaneValueRequest(morvane::kRequest91036, value));
}

void LoginImp::request91032() {
    MorvaneRequest r;
    r.kind = morvane::kRequest91032;
    send(r);
}

void LoginImp::startLogin(bool isAccount, std::uint32_t loginType, std::uint32_t value32,
                          const std::string& json) {
    constexpr const char* fn = "protocol::login::LoginImp::startLogin";
    LOGIN_LOG(fn) << fn << ", loginType:" << loginType;
    MorvaneStartLoginRequest r;
    r.isAccount = isAccount;
    r.loginType = loginType;
    r.value32 = value32;
    r.lcid = lcid;
    r.json = json;
    send(r);
}

void LoginImp::requestKxb(const std::string& json) {
    MorvaneKxbRequest r;
    r.json = json;
    send(r);
}

}  // namespace protocol::login
