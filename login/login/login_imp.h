#pragma once
// The library's login implementation: the account-service configuration,
// the login state of the process's one user and that user's callbacks.
//
// A login: a login operation sends its account-service request (90015 and
// 90000 open a login session in the core, 90016 joins a running one); the
// core's answers and notifications arrive through the login event handler;
// access-point status 5 (or 19, a relogin) logs the service transport in
// with the user's uid and starts the ready wait; the transport's ready
// notice fulfils it, and the wait reports the login to the user's callbacks.
// Every logout ends in _bizOnLogouted, which tells the login-event callback.
//
// Threads: the exports' thread (operations, getters, setters), the library's
// task thread (logout task, ready notice), the login core's reporting thread
// (notifications, answers) and the ready wait's thread meet here. The state
// is kept under one lock, taken only for reading and writing it: no lock is
// held while the core, the transport or a user callback is called, so
// callbacks may call the exports again from any of these threads.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "login/login/ilogin.h"
#include "login/login/wait_thread.h"
#include "login/quirel_api.h"

struct MorvaneRequest;

namespace protocol {
class ProtocolWrapperImp;

// The transport's ready notice, registered by every service login; it runs
// on the library's task thread and reaches the manager's login implementation.
void OnServiceReadyCallback();
}  // namespace protocol

namespace protocol::login {

class QUIREL_API LoginImp final : public ILogin {
public:
    // The user record: uid, account and raw cookie as the core reported
    // them, with the cookie's Base64 text for the user-information callback.
    struct ZelUserInfo {
        ZelUserInfo() { reset(); }
        ~ZelUserInfo() { reset(); }
        void set(std::uint32_t uid, const std::string& account, const std::string& cookie);
        // The record's view; its texts point into this record.
        ZelProtoKXBUserInfo userInfoView();
        void reset();

        std::string account;
        std::string cookie;
        std::uint32_t uid = 0;
        ZelProtoKXBUserInfo view{};
        std::string cookieBase64;
    };

    static constexpr int kLogined = 5;
    static constexpr int kNotLogined = 6;

    explicit LoginImp(ProtocolWrapperImp* owner);
    // Ends the ready wait, then logs the login core out.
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

    void onLinkStatus(const std::string& errMsg, std::uint32_t errCode, std::int32_t status,
                      std::int32_t subStatus) override;
    void onLinkStatus2(std::int32_t status, std::int32_t err) override;
    void onGetSingleSidById(std::uint32_t asid, std::uint32_t sid) override;
    void onGetMultiSidsByAsids(const SidMap& sids, std::uint32_t rescode) override;
    void onDynamicKeyWindow(std::uint32_t timeStamp) override;
    void onGetQuerySafetyLevel(const std::string& description, const std::string& safetyPrompt,
                               std::uint32_t uid, std::uint16_t safetyLevelScore) override;
    void onCheckBeginner(bool isBeginner) override;
    void onPicCodeLoad(const std::string& pic_id, const std::string& pic_code,
                       const std::string& reason, const std::uint32_t& rescode) override;
    void onGetOnlineStatus(const std::vector<std::string>& clients,
                           const std::vector<std::uint32_t>& times) override;
    void onGetOnlineStatus(const OnlineStatusRecord& status) override;
    void onKickSomeClient(std::uint32_t kickoffCode) override;
    void onUpdateUinfoFailed(const std::string& limit_end_time, std::int32_t errcode) override;
    void onOnlineStatusChanged(const std::uint8_t& state, const std::uint8_t& platform,
                               const std::uint8_t& client, const std::uint8_t& appid,
                               const std::string& desc, const std::string& clientFrom) override;
    void onPicCodeWithContext(const std::vector<std::string>& contexts, const std::string& text1,
                              const std::string& text2, const std::string& text3) override;
    void onDynamicTokenWithContext(const std::vector<std::string>& contexts,
                                   const std::vector<TokenRecord>& tokens) override;
    void onDynamicTokenErr(const std::vector<std::string>& contexts,
                           const std::uint8_t& tokenType) override;
    void onRefreshPicCode(const std::uint32_t& res, const std::string& pic_id,
                          const std::string& pic_data) override;
    void onForceOut(const std::uint32_t& reason, const std::string& strReason) override;
    void onKxbLoginType(std::int32_t type) override;
    void onKxbResponse(const std::uint32_t& type, const std::string& json) override;
    void onSetImid(std::uint32_t imid) override;
    void onGetUInfo(std::uint32_t uid, std::string nick, std::string sign,
                    std::string gender) override;
    void onAccountInfo(std::uint32_t uid, std::uint32_t wanIp, std::uint32_t apIp, std::int32_t isp,
                       std::int32_t area, std::string cookies, std::string passwd,
                       std::string account, std::string passport, std::string ticket,
                       std::string clientVersion) override;

    void onAppToken(const std::string& appid, const std::string& ap_token, std::uint32_t value);
    void onChangePasswdResult(const std::string& passport);

    // Login completion (called by the notifications and the answers).
    void OnKxbLoginSuc(bool isRelogin);
    void _bizOnLogouted(std::int32_t linkStatus, std::int32_t errorCode);
    void _bizOnUpdateLoginCredit(std::uint32_t uid, const std::string& credential);

private:
    using ResponseHandler = void (LoginImp::*)(const std::string& json);

    void _bizClearup();
    void _bizSendKXBRequest(const std::string& json, const std::u16string& account,
                            const std::string& password, std::int32_t loginBusinessWay);
    // The check and bookkeeping of the five login operations before their
    // request: 5 when a user is logged in, else 0.
    int beginLogin(const char* function);
    // Hands the record to the login core; dropped (and logged) without one.
    void send(const MorvaneRequest& request);
    void setLinkStatus(std::int32_t status);

    void onKXBLoginEvent(const std::string& json);
    void onKXBSendSMSEvent(const std::string& json);
    void onKXBRefreshPicEvent(const std::string& json);
    void onKXBQueryEvent(const std::string& json);
    void onKXBUpdateCreditEvent(const std::string& json);

    std::atomic<bool> kxbSent{false};
    std::atomic<std::uint64_t> kxbSentTimeMs{0};
    std::atomic<bool> serviceReady{false};
    WaitReadyThread waitReady;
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
    std::map<int, ResponseHandler> responseHandlers;

    // Everything below is read and written under `lock`.
    mutable std::mutex lock;
    bool initialised = false;
    std::uint32_t lcid = 0;
    std::string appId;
    std::string appKey;
    std::string version;
    std::uint32_t verNum = 0;
    std::map<std::uint32_t, std::string> credits;
    std::int32_t linkStatus = 0;
    bool needStartLogin = true;
    bool logined = false;
    std::shared_ptr<ZelUserInfo> userInfo;
    std::int32_t lastLoginEventCode = -1;
};

}  // namespace protocol::login
