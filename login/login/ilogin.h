/*
 * Declares the pure interface through which the login wrapper drives one login implementation. It
 * holds caller requests that return result codes, setters for the account-service callbacks, hooks
 * for the end of a login, raw requests to the login core and the core's notifications. Every
 * member is pure virtual, so an implementation must override all of them, both onGetOnlineStatus
 * overloads included, before it can be created.
 */
#pragma once
// The login implementation as the manager, the transport binding and the
// ready wait reach it. Texts are UTF-8 (std::string) or UTF-16
// (std::u16string); results are codes: 0 sent, 2 initialised already, 5 a
// user is logged in, 6 no user is logged in. No virtual destructor: the
// wrapper deletes its login implementation by its own class.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "login/zel_proto.h"

namespace protocol::login {

// What the login core's notifications carry besides numbers and texts.
using SidMap = std::map<std::uint32_t, std::uint32_t>;  // asid to sid
// The payload of the second onGetOnlineStatus overload, kept as three separate lists.
struct OnlineStatusRecord {
    std::vector<std::uint32_t> types;
    std::vector<std::uint32_t> times;
    std::vector<std::string> descs;
};
// One entry of onDynamicTokenWithContext; type stays 0 until the sender fills it.
struct TokenRecord {
    std::uint8_t type = 0;
    std::string text1;
    std::string text2;
    std::string data;  // the token itself
};

class ILogin {
public:
    // Requests of the caller (the manager forwards them).
    virtual int _bizInitKxb(const std::string& appId, const std::string& appKey, std::uint32_t lcid,
                            std::uint32_t verNum, const std::string& version) = 0;
    // The account comes in UTF-16 and the password already encrypted, as std::string; a 0 result
    // only means the request went out, not that the login succeeded.
    virtual int _bizLoginWithPwdEncrypt(const std::u16string& account,
                                        const std::string& encryptedPassword) = 0;
    // The same request plus the picture code, which comes as a C string rather than a std::string.
    virtual int _bizLoginWithPwdEncryptPicCode(const std::u16string& account,
                                               const std::string& encryptedPassword,
                                               const char* picCode) = 0;
    virtual int _bizLoginWidthQRCode(const std::string& loginData) = 0;
    // Signs in with a uid and a credit text instead of an account and password.
    virtual int _bizLoginWithCredit(std::uint32_t uid, const std::string& credit) = 0;
    virtual int _bizLoginWithSmsEncrypt(const std::u16string& account,
                                        const std::string& smsCode) = 0;
    // Gives no result code, unlike the requests around it.
    virtual void logout() = 0;
    virtual int _bizRefreshSmsCode(const std::u16string& account) = 0;
    virtual int _bizGetKXBToken(const std::string& serviceId, const std::string& winId) = 0;
    virtual int _bizRefreshPicCode(const std::u16string& account) = 0;
    virtual std::uint32_t getUid() = 0;
    virtual std::uint32_t getWanIp() = 0;
    virtual std::string getCookie() = 0;
    // The only getter with arguments: the token is asked for one appId at a time.
    virtual std::string getAppToken(const std::string& appId, std::int32_t flags) = 0;

    // The account-service callbacks: one pointer each, null unregisters.
    virtual void setKXBUserinfoCallback(ZelProtoKXBUserinfoCallback callback) = 0;
    virtual void setKXBLoginedCallback(ZelProtoKXBLoginedCallback callback) = 0;
    // A slot separate from setKXBLoginedCallback, taking its own callback type.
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
    // The counterpart of OnServiceReady for a ready wait that runs out of time.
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
    // json carries a request text of the kind the KXBRequestJsonHelper request classes produce
    // with toString.
    virtual void startLogin(bool isAccount, std::uint32_t loginType, std::uint32_t value32,
                            const std::string& json) = 0;
    virtual void requestKxb(const std::string& json) = 0;

    // Notifications of the login core, on its reporting thread.
    virtual void onLinkStatus(const std::string& errMsg, std::uint32_t errCode, std::int32_t status,
                              std::int32_t subStatus) = 0;
    // These notifications arrive on the core's reporting thread, so an implementation that shares
    // state with the request methods must synchronise that state itself.
    virtual void onLinkStatus2(std::int32_t status, std::int32_t err) = 0;
    virtual void onGetSingleSidById(std::uint32_t asid, std::uint32_t sid) = 0;
    // A std::map holds at most one sid for each asid.
    virtual void onGetMultiSidsByAsids(const SidMap& sids, std::uint32_t rescode) = 0;
    virtual void onDynamicKeyWindow(std::uint32_t timeStamp) = 0;
    virtual void onGetQuerySafetyLevel(const std::string& description,
                                       const std::string& safetyPrompt, std::uint32_t uid,
                                       std::uint16_t safetyLevelScore) = 0;
    virtual void onCheckBeginner(bool isBeginner) = 0;
    virtual void onPicCodeLoad(const std::string& pic_id, const std::string& pic_code,
                               const std::string& reason, const std::uint32_t& rescode) = 0;
    // This overload takes clients and times as two vectors; the next one takes an
    // OnlineStatusRecord.
    virtual void onGetOnlineStatus(const std::vector<std::string>& clients,
                                   const std::vector<std::uint32_t>& times) = 0;
    virtual void onGetOnlineStatus(const OnlineStatusRecord& status) = 0;
    virtual void onKickSomeClient(std::uint32_t kickoffCode) = 0;
    virtual void onUpdateUinfoFailed(const std::string& limit_end_time, std::int32_t errcode) = 0;
    virtual void onOnlineStatusChanged(const std::uint8_t& state, const std::uint8_t& platform,
                                       const std::uint8_t& client, const std::uint8_t& appid,
                                       const std::string& desc, const std::string& clientFrom) = 0;
    virtual void onPicCodeWithContext(const std::vector<std::string>& contexts,
                                      const std::string& text1, const std::string& text2,
                                      const std::string& text3) = 0;
    // contexts and tokens come as separate vectors; each token is a TokenRecord whose data holds
    // the token itself.
    virtual void onDynamicTokenWithContext(const std::vector<std::string>& contexts,
                                           const std::vector<TokenRecord>& tokens) = 0;
    virtual void onDynamicTokenErr(const std::vector<std::string>& contexts,
                                   const std::uint8_t& tokenType) = 0;
    virtual void onRefreshPicCode(const std::uint32_t& res, const std::string& pic_id,
                                  const std::string& pic_data) = 0;
    virtual void onForceOut(const std::uint32_t& reason, const std::string& strReason) = 0;
    virtual void onKxbLoginType(std::int32_t type) = 0;
    // An account-service answer.
    virtual void onKxbResponse(const std::uint32_t& type, const std::string& json) = 0;
    virtual void onSetImid(std::uint32_t imid) = 0;
    // The strings come by value, so an implementation may move them into its own storage without
    // copying.
    virtual void onGetUInfo(std::uint32_t uid, std::string nick, std::string sign,
                            std::string gender) = 0;
    // These also come by value, including passwd, cookies and ticket; the implementation owns the
    // copies.
    virtual void onAccountInfo(std::uint32_t uid, std::uint32_t wanIp, std::uint32_t apIp,
                               std::int32_t isp, std::int32_t area, std::string cookies,
                               std::string passwd, std::string account, std::string passport,
                               std::string ticket, std::string clientVersion) = 0;

protected:
    // Protected, so code outside the hierarchy cannot delete through an ILogin pointer; such a
    // call does not compile.
    ~ILogin() = default;
};

}  // namespace protocol::login
