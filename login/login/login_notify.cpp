// The login core's notifications. Three carry decisions: the access-point
// status (service login or a logout with its reason), the account
// information (the user record) and the forced logout; the rest are logged.
// Picture codes and tokens are logged by their length only.
#include "login/login/login_imp.h"
#include "login/login/login_log.h"
#include "platform/morvane/morvane.h"

namespace protocol::login {
namespace {

// Each LoginImp member here is one notification from the login core, and each logs its fields
// under its qualified name. The link status, the account information and the forced logout also
// change the login state. Shared fields are read or written inside a short lock scope, and copies
// are taken first. OnKxbLoginSuc and _bizOnLogouted are called only after that scope ends, because
// they reach the transport and the user's callbacks. onForceOut relies on onLinkStatus having
// stored the latest status, and onAccountInfo fills the user record that the rest of the
// implementation reads. NOTIFY_FN joins the prefix and the name at compile time, so its argument
// must be a string literal; the result can then be a constexpr const char*.
#define NOTIFY_FN(name) "protocol::login::LoginImp::" name

// One statement per element: "<label><i>:<element>", i from 1.
template <class List>
void logEach(const char* function, const char* label, const List& list) {
    // The counter is pre-incremented, so the first label is 1. An empty list writes no statement
    // at all.
    unsigned i = 0;
    for (const auto& element : list) loginLog(function, label, ++i, ":", element);
}

// This writes its own stream under the "Login" tag instead of going through loginLine. It is never
// handed to the reporter.
void networkStatement() {
    CZelLogStream s("Login", 1, kLoginFile, static_cast<unsigned short>(__LINE__),
                    NOTIFY_FN("onLinkStatus"));
    s << u"登录状态：Server or network error. retry later";
}

}  // namespace

void LoginImp::onLinkStatus(const std::string& errMsg, std::uint32_t errCode, std::int32_t status,
                            std::int32_t subStatus) {
    constexpr const char* fn = NOTIFY_FN("onLinkStatus");
    loginLog(fn, fn, ", status:", status, ", errCode:", errCode, ", errMsg:", errMsg);
    // logined is copied under the same lock that stores the status. The branch below therefore
    // uses the login state as it was when this status arrived, even if another thread changes it
    // once the lock is released.
    bool in;
    {
        std::lock_guard<std::mutex> l(lock);
        linkStatus = status;
        in = logined;
    }
    // Every status updates linkStatus, but only the listed ones act. For example, status 8 while
    // logged in writes the network statement and calls _bizOnLogouted(8, 11); status 8 while not
    // logged in calls _bizOnLogouted(8, 2) silently. Statuses not listed, such as 4, are only
    // recorded.
    switch (status) {
        case 5:
        case 19:
            // Status 19 passes isRelogin true and status 5 passes false. Both lead to the service
            // login and the ready wait.
            OnKxbLoginSuc(status == 19);
            break;
        // Unlike 8, 9, 10, 8004 and 37, status 3 always writes the statement and reports 11,
        // whatever the login state.
        case 3:
            networkStatement();
            _bizOnLogouted(3, 11);
            break;
        case 8:
        case 9:
        case 10:
        case 8004:
            if (in) networkStatement();
            _bizOnLogouted(status, in ? 11 : 2);
            break;
        case 37:
            if (in) networkStatement();
            _bizOnLogouted(37, in ? 11 : 13);
            break;
        case 6:
            // Only subStatus 0 or 1 ends the login: 0 reports 10 and 1 reports 9. Any other
            // subStatus leaves status 6 recorded with no logout reported.
            if (subStatus == 0 || subStatus == 1) _bizOnLogouted(6, subStatus == 0 ? 10 : 9);
            break;
        case 7:
            _bizOnLogouted(7, 6);
            break;
        case 11:
            _bizOnLogouted(11, 7);
            break;
        case 12:
            _bizOnLogouted(12, 1);
            break;
        // Several statuses share one error code here: 13, 18 and 22 all report 3. Likewise 17 and
        // 21 below both report 5.
        case 13:
        case 18:
        case 22:
            _bizOnLogouted(status, 3);
            break;
        case 15:
            _bizOnLogouted(15, 4);
            break;
        case 17:
        case 21:
            _bizOnLogouted(status, 5);
            break;
        case 24:
            _bizOnLogouted(24, 8);
            break;
        case 25:
            _bizOnLogouted(25, 12);
            break;
        case 38:
            _bizOnLogouted(38, 14);
            break;
        default:
            break;
    }
}

void LoginImp::onLinkStatus2(std::int32_t status, std::int32_t err) {
    constexpr const char* fn = NOTIFY_FN("onLinkStatus2");
    loginLog(fn, fn, ", status:", status, ", err:", err);
}

void LoginImp::onGetSingleSidById(std::uint32_t asid, std::uint32_t sid) {
    constexpr const char* fn = NOTIFY_FN("onGetSingleSidById");
    loginLog(fn, fn, ", asid:", asid, ", sid:", sid);
}

void LoginImp::onGetMultiSidsByAsids(const SidMap& sids, std::uint32_t rescode) {
    constexpr const char* fn = NOTIFY_FN("onGetMultiSidsByAsids");
    loginLog(fn, fn, ", sids size:", static_cast<unsigned>(sids.size()), ", rescode:", rescode);
}

void LoginImp::onDynamicKeyWindow(std::uint32_t timeStamp) {
    constexpr const char* fn = NOTIFY_FN("onDynamicKeyWindow");
    loginLog(fn, fn, ", timeStamp:", timeStamp);
}

void LoginImp::onGetQuerySafetyLevel(const std::string& description,
                                     const std::string& safetyPrompt, std::uint32_t uid,
                                     std::uint16_t safetyLevelScore) {
    constexpr const char* fn = NOTIFY_FN("onGetQuerySafetyLevel");
    loginLog(fn, fn, ", uid:", uid, ", description:", description, ", safetyPrompt:", safetyPrompt,
             ", safetyLevelScore:", safetyLevelScore);
}

void LoginImp::onCheckBeginner(bool isBeginner) {
    constexpr const char* fn = NOTIFY_FN("onCheckBeginner");
    loginLog(fn, fn, ", isBeginner:", isBeginner);
}

void LoginImp::onPicCodeLoad(const std::string& pic_id, const std::string& pic_code,
                             const std::string& reason, const std::uint32_t& rescode) {
    constexpr const char* fn = NOTIFY_FN("onPicCodeLoad");
    loginLog(fn, fn, ", pic_id:", pic_id,
             ", pic_code length:", static_cast<unsigned>(pic_code.size()), ", reason:", reason,
             ", rescode:", rescode);
}

void LoginImp::onGetOnlineStatus(const std::vector<std::string>& clients,
                                 const std::vector<std::uint32_t>& times) {
    constexpr const char* fn = NOTIFY_FN("onGetOnlineStatus");
    loginLog(fn, fn);
    logEach(fn, "cilent", clients);
    logEach(fn, "time", times);
}

void LoginImp::onGetOnlineStatus(const OnlineStatusRecord& status) {
    constexpr const char* fn = NOTIFY_FN("onGetOnlineStatus");
    loginLog(fn, fn);
    logEach(fn, "type", status.types);
    logEach(fn, "desc", status.descs);
    logEach(fn, "time", status.times);
}

void LoginImp::onKickSomeClient(std::uint32_t kickoffCode) {
    constexpr const char* fn = NOTIFY_FN("onKickSomeClient");
    loginLog(fn, fn, ", kickoffCode:", kickoffCode);
}

void LoginImp::onUpdateUinfoFailed(const std::string& limit_end_time, std::int32_t errcode) {
    constexpr const char* fn = NOTIFY_FN("onUpdateUinfoFailed");
    loginLog(fn, fn, ", limit_end_time:", limit_end_time, ", errcode:", errcode);
}

void LoginImp::onOnlineStatusChanged(const std::uint8_t& state, const std::uint8_t& platform,
                                     const std::uint8_t& client, const std::uint8_t& appid,
                                     const std::string& desc, const std::string& clientFrom) {
    constexpr const char* fn = NOTIFY_FN("onOnlineStatusChanged");
    // The uint8_t fields are widened to unsigned so the stream prints them as numbers rather than
    // as characters.
    loginLog(fn, fn, ", state:", unsigned{state}, ", platform:", unsigned{platform},
             ", client:", unsigned{client}, ", appid:", unsigned{appid}, ", desc:", desc,
             ", clientFrom:", clientFrom);
}

// All four parameters are ignored; only the arrival is logged.
void LoginImp::onPicCodeWithContext(const std::vector<std::string>&, const std::string&,
                                    const std::string&, const std::string&) {
    constexpr const char* fn = NOTIFY_FN("onPicCodeWithContext");
    loginLog(fn, fn);
}

void LoginImp::onDynamicTokenWithContext(const std::vector<std::string>& contexts,
                                         const std::vector<TokenRecord>& tokens) {
    constexpr const char* fn = NOTIFY_FN("onDynamicTokenWithContext");
    loginLog(fn, fn);
    logEach(fn, "context", contexts);
    unsigned i = 0;
    // Tokens get their own 1-based counter and are logged by type only. The type is converted to
    // int so it prints as a number.
    for (const TokenRecord& t : tokens) loginLog(fn, "token", ++i, " type:", int{t.type});
}

void LoginImp::onDynamicTokenErr(const std::vector<std::string>& contexts,
                                 const std::uint8_t& tokenType) {
    constexpr const char* fn = NOTIFY_FN("onDynamicTokenErr");
    loginLog(fn, fn, ", tokenType:", int{tokenType});
    logEach(fn, "context", contexts);
}

void LoginImp::onRefreshPicCode(const std::uint32_t& res, const std::string& pic_id,
                                const std::string& pic_data) {
    constexpr const char* fn = NOTIFY_FN("onRefreshPicCode");
    loginLog(fn, fn, ", res:", res, ", pic_id:", pic_id,
             ", pic_data length:", static_cast<unsigned>(pic_data.size()));
}

void LoginImp::onForceOut(const std::uint32_t& reason, const std::string& strReason) {
    constexpr const char* fn = NOTIFY_FN("onForceOut");
    loginLog(fn, fn, ", reason:", reason, ", strReason:", strReason);
    // The forced logout has no status of its own. It reports the last status that onLinkStatus
    // stored (0 if none has arrived yet), always with error code 15.
    std::int32_t status;
    {
        std::lock_guard<std::mutex> l(lock);
        status = linkStatus;
    }
    _bizOnLogouted(status, 15);
}

void LoginImp::onKxbLoginType(std::int32_t type) {
    constexpr const char* fn = NOTIFY_FN("onKxbLoginType");
    loginLog(fn, fn, ", type:", type);
}

void LoginImp::onSetImid(std::uint32_t imid) {
    constexpr const char* fn = NOTIFY_FN("onSetImid");
    loginReport(fn, "QuirelCallBack", fn, ", imid:", imid);
    // The imid is passed straight back to the login core as a value request. send drops it, with a
    // log line, when there is no core.
    send(MorvaneValueRequest(morvane::kSetImid, imid));
}

// The uid is ignored. Nick, sign and gender are only logged and reported.
void LoginImp::onGetUInfo(std::uint32_t, std::string nick, std::string sign, std::string gender) {
    constexpr const char* fn = NOTIFY_FN("onGetUInfo");
    loginReport(fn, "QuirelCallBack", fn, ", nick:", nick, ", sign:", sign, ", gender:", gender);
}

void LoginImp::onAccountInfo(std::uint32_t uid, std::uint32_t wanIp, std::uint32_t apIp,
                             std::int32_t isp, std::int32_t area, std::string cookies, std::string,
                             std::string account, std::string passport, std::string,
                             std::string clientVersion) {
    constexpr const char* fn = NOTIFY_FN("onAccountInfo");
    {
        std::lock_guard<std::mutex> l(lock);
        // The whole record is set under the lock, so a reader on another thread sees uid, account
        // and cookie from the same notification together. The cookies are kept in the record but
        // are not logged.
        userInfo->set(uid, account, cookies);
    }
    // Neither the password, nor the ticket, nor the cookies.
    loginReport(fn, "QuirelCallBack", fn, ", uid:", uid, ", wanIp:", wanIp, ", apIp:", apIp,
                ", isp:", isp, ", area:", area, ", account:", account, ", passport:", passport,
                ", clientVersion:", clientVersion);
}

// Only the appid is logged; the token and the value are ignored.
void LoginImp::onAppToken(const std::string& appid, const std::string&, std::uint32_t) {
    constexpr const char* fn = NOTIFY_FN("onAppToken");
    loginReport(fn, "QuirelCallBack", fn, ", appid:", appid);
}

void LoginImp::onChangePasswdResult(const std::string& passport) {
    constexpr const char* fn = NOTIFY_FN("onChangePasswdResult");
    loginReport(fn, "QuirelCallBack", fn, ", passport:", passport);
}

}  // namespace protocol::login
