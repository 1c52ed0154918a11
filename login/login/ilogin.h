#pragma once
// The login implementation as the manager, the transport binding and the
// ready wait reach it. Texts are UTF-8 (std::string) or UTF-16
// (std::u16string); results are codes: 0 sent, 2 initialised already, 5 a
// user is logged in, 6 no user is logged in. No virtual destructor: the
// wrapper deletes its login implementation by its own class.
#include <cstdint>
#include <string>

#include "login/zel_proto.h"

namespace protocol::login {

class ILogin {
public:
    // Requests of the caller (the manager forwards them).
    virtual int _bizInitKxb(const std::string& appId, const std::string& appKey, std::uint32_t lcid,
                            std::uint32_t verNum, const std::string& version) = 0;
    virtual int _bizLoginWithPwdEncrypt(const std::u16string& account,
                                        const std::string& encryptedPassword) = 0;
    virtual int _bizLoginWithPwdEncryptPicCode(const std::u16string& account,
                                               const std::string& encryptedPassword,
                                               const char* picCode) = 0;
    virtual int _bizLoginWidthQRCode(const std::string& loginData) = 0;
    virtual int _bizLoginWithCredit(std::uint32_t uid, const std::string& credit) = 0;
    virtual int _bizLoginWithSmsEncrypt(const std::u16string& account,
                                        const std::string& smsCode) = 0;
    virtual void logout() = 0;
    virtual int _bizRefreshSmsCode(const std::u16string& account) = 0;
    virtual int _bizGetKXBToken(const std::string& serviceId, const std::string& winId) = 0;
    virtual int _bizRefreshPicCode(const std::u16string& account) = 0;
    virtual std::uint32_t getUid() = 0;
    virtual std::uint32_t getWanIp() = 0;
    virtual std::string getCookie() = 0;
    virtual std::string getAppToken(const std::string& appId, std::int32_t flags) = 0;

    // The account-service callbacks: one pointer each, null unregisters.
    virtual void setKXBUserinfoCallback(ZelProtoKXBUserinfoCallback callback) = 0;
    virtual void setKXBLoginedCallback(ZelProtoKXBLoginedCallback callback) = 0;
    virtual void setKXBLoginedCallback2(ZelProtoKXBLoginedCallback2 callback) = 0;
    virtual void setKXBLoginEventCallback(ZelProtoKXBLoginEventCallback callback) = 0;
    virtual void setKXBRefreshSMSEventCallback(ZelProtoKXBRefreshSMSEventCallback callback) = 0;
    virtual void setKXBRefreshPicEventCallback(ZelProtoKXBRefreshPicEventCallback callback) = 0;
    virtual void setKXBUpdateCreditEventCallback(ZelProtoKXBUpdateCreditEventCallback callback) = 0;
    virtual void setKXBQueryEventCallback(ZelProtoKXBQueryEventCallback callback) = 0;
    virtual void setKXBNextVerifyEventCallback(ZelProtoKXBNextVerifyEventCallback callback) = 0;

    // Login completion.
    virtual void OnServiceReady() = 0;
    virtual void NotifyUserloginSucc(bool isRelogin) = 0;
    virtual void onWaitReadyTimeout() = 0;
    virtual bool isServiceReady() = 0;

    // Requests to the login core (morvane::RequestKind).
    virtual void login(const std::u16string& account, const std::string& password, bool isAccount,
                       std::uint32_t isp, std::uint8_t flag8, std::uint32_t value32) = 0;
    virtual void request90002(const std::u16string& wide, std::uint32_t value1,
                              std::uint32_t value2) = 0;
    virtual void request90001(const std::u16string& wide, const std::string& text1,
                              const std::string& text2, std::uint32_t value1, std::uint8_t flag8,
                              std::uint32_t value2, std::uint32_t value3) = 0;
    virtual void request91028(std::uint32_t value) = 0;
    virtual void request91029(std::uint32_t value) = 0;
    virtual void request91036(std::uint32_t value) = 0;
    virtual void request91032() = 0;
    virtual void startLogin(bool isAccount, std::uint32_t loginType, std::uint32_t value32,
                            const std::string& json) = 0;
    virtual void requestKxb(const std::string& json) = 0;

protected:
    ~ILogin() = default;
};

}  // namespace protocol::login
