#pragma once
// The library's login implementation: the account-service configuration,
// the one user's login state and callbacks, and the requests to the login
// core.
//
// Built so far: initialisation, the getters, the callback setters, logout
// and the login-core requests. The account-service requests and the login
// completion are not built yet: they log, send nothing and answer -1.
//
// Threads: the caller's thread (the exports), the task thread (logout) and
// the login core's reporting thread meet here; every field they share is an
// atomic or written once before the others read it.
#include <atomic>
#include <cstdint>
#include <string>

#include "login/login/ilogin.h"

class IMorvaneService;
struct MorvaneRequest;

namespace protocol {
class ProtocolWrapperImp;
}

namespace protocol::login {

class LoginImp final : public ILogin {
public:
    // Not built yet: the answer of the account operations.
    static constexpr int kNotBuilt = -1;

    explicit LoginImp(ProtocolWrapperImp* owner);
    // Logs the login core out.
    ~LoginImp();
    LoginImp(const LoginImp&) = delete;
    LoginImp& operator=(const LoginImp&) = delete;

    int _bizInitKxb(const std::string& appId, const std::string& appKey, std::uint32_t lcid,
                    std::uint32_t verNum, const std::string& version) override;
    int _bizLoginWithPwdEncrypt(const std::u16string& account,
                                const std::string& encryptedPassword) override;
    int _bizLoginWithPwdEncryptPicCode(const std::u16string& account,
                                       const std::string& encryptedPassword,
                                       const char* picCode) override;
    int _bizLoginWidthQRCode(const std::string& loginData) override;
    int _bizLoginWithCredit(std::uint32_t uid, const std::string& credit) override;
    int _bizLoginWithSmsEncrypt(const std::u16string& account, const std::string& smsCode) override;
    void logout() override;
    int _bizRefreshSmsCode(const std::u16string& account) override;
    int _bizGetKXBToken(const std::string& serviceId, const std::string& winId) override;
    int _bizRefreshPicCode(const std::u16string& account) override;
    std::uint32_t getUid() override;
    std::uint32_t getWanIp() override;
    std::string getCookie() override;
    std::string getAppToken(const std::string& appId, std::int32_t flags) override;

    void setKXBUserinfoCallback(ZelProtoKXBUserinfoCallback callback) override;
    void setKXBLoginedCallback(ZelProtoKXBLoginedCallback callback) override;
    void setKXBLoginedCallback2(ZelProtoKXBLoginedCallback2 callback) override;
    void setKXBLoginEventCallback(ZelProtoKXBLoginEventCallback callback) override;
    void setKXBRefreshSMSEventCallback(ZelProtoKXBRefreshSMSEventCallback callback) override;
    void setKXBRefreshPicEventCallback(ZelProtoKXBRefreshPicEventCallback callback) override;
    void setKXBUpdateCreditEventCallback(ZelProtoKXBUpdateCreditEventCallback callback) override;
    void setKXBQueryEventCallback(ZelProtoKXBQueryEventCallback callback) override;
    void setKXBNextVerifyEventCallback(ZelProtoKXBNextVerifyEventCallback callback) override;

    void OnServiceReady() override;
    void NotifyUserloginSucc(bool isRelogin) override;
    void onWaitReadyTimeout() override;
    bool isServiceReady() override;

    void login(const std::u16string& account, const std::string& password, bool isAccount,
               std::uint32_t isp, std::uint8_t flag8, std::uint32_t value32) override;
    void request90002(const std::u16string& wide, std::uint32_t value1,
                      std::uint32_t value2) override;
    void request90001(const std::u16string& wide, const std::string& text1,
                      const std::string& text2, std::uint32_t value1, std::uint8_t flag8,
                      std::uint32_t value2, std::uint32_t value3) override;
    void request91028(std::uint32_t value) override;
    void request91029(std::uint32_t value) override;
    void request91036(std::uint32_t value) override;
    void request91032() override;
    void startLogin(bool isAccount, std::uint32_t loginType, std::uint32_t value32,
                    const std::string& json) override;
    void requestKxb(const std::string& json) override;

private:
    void _bizClearup();
    // Hands the record to the login core; dropped (and logged) without one.
    void send(const MorvaneRequest& request);
    int notBuilt(const char* function);

    std::atomic<bool> serviceReady{false};
    std::atomic<ZelProtoKXBUserinfoCallback> m_onKXBUserInfoCallback{nullptr};
    std::atomic<ZelProtoKXBLoginedCallback> m_onKXBLoginedCallback{nullptr};
    std::atomic<ZelProtoKXBLoginedCallback2> m_onKXBLoginedCallback2{nullptr};
    std::atomic<ZelProtoKXBLoginEventCallback> m_onKXBLoginEventCallback{nullptr};
    std::atomic<ZelProtoKXBRefreshSMSEventCallback> m_onKXBRefreshSMSEventCallback{nullptr};
    std::atomic<ZelProtoKXBRefreshPicEventCallback> m_onKXBRefreshPicEventCallback{nullptr};
    std::atomic<ZelProtoKXBUpdateCreditEventCallback> m_onKXBUpdateCreditEventCallback{nullptr};
    std::atomic<ZelProtoKXBQueryEventCallback> m_onKXBQueryEventCallback{nullptr};
    std::atomic<ZelProtoKXBNextVerifyEventCallback> m_onKXBNextVerifyEventCallback{nullptr};
    ProtocolWrapperImp* const wrapper;
    bool initialised = false;
    std::atomic<std::uint32_t> lcid{0};
    std::string appId;
    std::string appKey;
    std::string version;
    std::uint32_t verNum = 0;
    std::atomic<std::int32_t> linkStatus{0};
    std::atomic<bool> logined{false};
};

}  // namespace protocol::login
