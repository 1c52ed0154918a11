#pragma once
// The login core, libmorvane.so, as the login library drives it: the core
// object and its service, the request records the library sends, and the
// watcher through which the core reports events.
//
// Records carry standard strings: both sides are built with one compiler and
// one standard library. A record is the sender's and lives only during the
// call that hands it over.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// Entries of the library, looked up by name ("_getMorvane@0" on the original
// platform).
inline constexpr const char* kGetMorvaneEntry = "getMorvane";
inline constexpr const char* kReleaseMorvaneEntry = "releaseMorvane";

// The header every request and event begins with.
struct MorvaneRequest {
    std::uint32_t kind = 0;
    std::string text;  // requests leave it empty
};

struct MorvaneEvent {
    std::uint32_t kind = 0;
    std::string text;
};

namespace morvane {

enum RequestKind : std::uint32_t {
    kLogin = 90000,
    kRequest90001 = 90001,
    kRequest90002 = 90002,
    kLogout = 90003,
    kStartLogin = 90015,
    kRequestKxb = 90016,
    kInitKxb = 90017,
    kRequest91028 = 91028,
    kRequest91029 = 91029,
    kRequest91032 = 91032,
    kRequest91036 = 91036,
    kSetImid = 91042,
};

// Properties read through IMorvaneService::getProperty.
enum PropertyId : int {
    kPropertyUid = 102,     // std::uint32_t
    kPropertyCookie = 103,  // std::string
    kPropertyWanIp = 104,   // std::uint32_t, IPv4
};

// Event kinds, with their records below.
enum EventKind : std::uint32_t {
    kEventAccountInfo = 14004,
    kEventGetSingleSid = 14010,
    kEventGetMultiSids = 14011,
    kEventGetAppToken = 14013,
    kEventCodeStatus = 14015,
    kEventGetSafetyLevel = 14016,
    kEventCheckBeginner = 14022,
    kEventGetOnlineStatus = 14023,
    kEventKickClient = 14024,
    kEventSetImid = 14028,
    kEventOnlineStatus = 14030,
    kEventApStatus = 90001,
    kEventDynamicToken = 90003,
    kEventDynamicTokenError = 90004,
    kEventPicCode = 90005,
    kEventRefreshPicCode = 90006,
    kEventRefreshSmsCode = 90007,  // the header alone
    kEventForceOut = 90008,
    kEventKxbLoginType = 90009,
    kEventKxbResponse = 90010,
    kEventGetUInfo = 91000,
    kEventSetUInfoError = 91011,
    kEventChangePasswdResult = 91012,
};

// Keys of the user's property table (kEventGetUInfo).
enum UInfoKey : std::uint16_t {
    kUInfoNick = 2,
    kUInfoGender = 5,
    kUInfoSign = 54,
};

}  // namespace morvane

// Request records by kind. The fields the library fills with constants keep
// neutral names: their meaning is the core's.
struct MorvaneLoginRequest : MorvaneRequest {  // 90000
    MorvaneLoginRequest() { kind = morvane::kLogin; }
    std::u16string account;
    std::string password;
    bool isAccount = false;
    std::uint32_t isp = 0;
    std::uint8_t flag8 = 0;
    std::uint32_t value32 = 0;
    std::uint32_t lcid = 0;
};

struct MorvaneRequest90001 : MorvaneRequest {
    MorvaneRequest90001() { kind = morvane::kRequest90001; }
    std::u16string wide;
    std::string text1;
    std::string text2;
    std::uint32_t value1 = 0;
    std::uint8_t flag8 = 0;
    std::uint32_t value2 = 0;
    std::uint32_t value3 = 0;
};

struct MorvaneRequest90002 : MorvaneRequest {
    MorvaneRequest90002() { kind = morvane::kRequest90002; }
    std::u16string wide;
    std::uint32_t value1 = 0;
    std::uint32_t value2 = 0;
};

struct MorvaneLogoutRequest : MorvaneRequest {  // 90003
    MorvaneLogoutRequest() { kind = morvane::kLogout; }
    std::int32_t linkStatus = 0;
};

struct MorvaneStartLoginRequest : MorvaneRequest {  // 90015
    MorvaneStartLoginRequest() { kind = morvane::kStartLogin; }
    bool isAccount = false;
    std::uint32_t loginType = 0;
    std::uint32_t value32 = 0;
    std::uint32_t lcid = 0;
    std::string json;
};

struct MorvaneKxbRequest : MorvaneRequest {  // 90016: an account-service request
    MorvaneKxbRequest() { kind = morvane::kRequestKxb; }
    std::string json;
};

struct MorvaneInitRequest : MorvaneRequest {  // 90017
    MorvaneInitRequest() { kind = morvane::kInitKxb; }
    std::uint32_t lcid = 0;
    bool flag = false;
};

// 91028, 91029, 91036 carry one value, 91042 the imid; 91032 is the header
// alone (a MorvaneRequest of that kind).
struct MorvaneValueRequest : MorvaneRequest {
    explicit MorvaneValueRequest(std::uint32_t k, std::uint32_t v = 0) : value(v) { kind = k; }
    std::uint32_t value = 0;
};

// Event records by kind. The watcher casts a MorvaneEvent to its kind's
// record, so the core raises each kind only as its record.
template <std::uint32_t Kind>
struct MorvaneEventOf : MorvaneEvent {
    MorvaneEventOf() { kind = Kind; }
};

struct MorvaneAccountInfoEvent : MorvaneEventOf<morvane::kEventAccountInfo> {
    std::uint32_t uid = 0;
    std::uint32_t wanIp = 0;
    std::uint32_t apIp = 0;
    std::int32_t isp = 0;
    std::int32_t area = 0;
    std::string cookies;
    std::string password;
    std::string account;
    std::string passport;
    std::string ticket;
    std::string clientVersion;
};

struct MorvaneSingleSidEvent : MorvaneEventOf<morvane::kEventGetSingleSid> {
    std::uint32_t asid = 0;
    std::uint32_t sid = 0;
};

struct MorvaneMultiSidsEvent : MorvaneEventOf<morvane::kEventGetMultiSids> {
    std::uint32_t resCode = 0;
    std::map<std::uint32_t, std::uint32_t> sids;  // asid to sid
};

struct MorvaneAppTokenEvent : MorvaneEventOf<morvane::kEventGetAppToken> {
    std::string appId;
    std::string token;
    std::uint32_t value = 0;
};

struct MorvaneCodeStatusEvent : MorvaneEventOf<morvane::kEventCodeStatus> {
    std::int32_t status = 0;
};

struct MorvaneSafetyLevelEvent : MorvaneEventOf<morvane::kEventGetSafetyLevel> {
    std::string description;
    std::string safetyPrompt;
    std::uint32_t uid = 0;
    std::uint16_t score = 0;
};

struct MorvaneCheckBeginnerEvent : MorvaneEventOf<morvane::kEventCheckBeginner> {
    std::uint8_t isBeginner = 0;
};

struct MorvaneOnlineStatusListEvent : MorvaneEventOf<morvane::kEventGetOnlineStatus> {
    std::vector<std::string> clients;
    std::vector<std::uint32_t> times;
};

struct MorvaneKickClientEvent : MorvaneEventOf<morvane::kEventKickClient> {
    std::uint32_t code = 0;
};

struct MorvaneSetImidEvent : MorvaneEventOf<morvane::kEventSetImid> {
    std::uint32_t imid = 0;
};

struct MorvaneOnlineStatusEvent : MorvaneEventOf<morvane::kEventOnlineStatus> {
    std::uint8_t state = 0;
    std::uint8_t platform = 0;
    std::uint8_t client = 0;
    std::uint8_t appId = 0;
    std::string desc;
    std::string clientFrom;
};

struct MorvaneApStatusEvent : MorvaneEventOf<morvane::kEventApStatus> {
    std::int32_t status = 0;
    std::string message;
};

struct MorvaneToken {
    std::uint8_t type = 0;
    std::string text1;
    std::string text2;
    std::string data;
};

struct MorvaneDynamicTokenEvent : MorvaneEventOf<morvane::kEventDynamicToken> {
    std::vector<std::string> contexts;
    std::vector<MorvaneToken> tokens;
};

struct MorvaneDynamicTokenErrorEvent : MorvaneEventOf<morvane::kEventDynamicTokenError> {
    std::vector<std::string> contexts;
    std::uint8_t tokenType = 0;
};

struct MorvanePicCodeEvent : MorvaneEventOf<morvane::kEventPicCode> {
    std::vector<std::string> contexts;
    std::string text1;
    std::string text2;
    std::string text3;
};

struct MorvaneRefreshPicCodeEvent : MorvaneEventOf<morvane::kEventRefreshPicCode> {
    std::uint32_t result = 0;
    std::string picId;
    std::string picData;
};

using MorvaneRefreshSmsCodeEvent = MorvaneEventOf<morvane::kEventRefreshSmsCode>;

struct MorvaneForceOutEvent : MorvaneEventOf<morvane::kEventForceOut> {
    std::uint32_t reason = 0;
    std::string reasonText;
};

struct MorvaneKxbLoginTypeEvent : MorvaneEventOf<morvane::kEventKxbLoginType> {
    std::int32_t type = 0;
};

// An account-service answer (a JSON text).
struct MorvaneKxbResponseEvent : MorvaneEventOf<morvane::kEventKxbResponse> {
    std::uint32_t type = 0;
    std::string json;
};

struct MorvaneUInfoEvent : MorvaneEventOf<morvane::kEventGetUInfo> {
    std::map<std::uint16_t, std::string> properties;  // morvane::UInfoKey to text
    std::uint32_t uid = 0;
};

struct MorvaneSetUInfoErrorEvent : MorvaneEventOf<morvane::kEventSetUInfoError> {
    std::int32_t errCode = 0;
    std::string limitEndTime;
};

struct MorvaneChangePasswdResultEvent : MorvaneEventOf<morvane::kEventChangePasswdResult> {
    std::string passport;
};

namespace protocol::login {

// Receives every event of the core, on the core's reporting thread.
class IMorvaneWatcher {
public:
    virtual void onLoginEvent(const MorvaneEvent* event) = 0;
    virtual ~IMorvaneWatcher() = default;
};

}  // namespace protocol::login

class IMorvaneService {
public:
    // Hands a request to the core; answers come later as events.
    virtual void request(const MorvaneRequest* request) = 0;
    // Sets *out to the property's storage (see morvane::PropertyId), to be
    // read at once; null for an unknown id.
    virtual void getProperty(int id, void** out) = 0;
    // A watcher once; revoke returns only when no event is being delivered
    // to it any more (unless called from inside a delivery).
    virtual void watch(protocol::login::IMorvaneWatcher* watcher) = 0;
    virtual void revoke(protocol::login::IMorvaneWatcher* watcher) = 0;
    virtual std::string appToken(const std::string& appId, int flags) = 0;

protected:
    ~IMorvaneService() = default;
};

class IMorvane {
public:
    virtual void configure(int mode) = 0;
    virtual void setVersion(std::uint32_t verNum, const std::string& version) = 0;
    virtual void setAppId(const std::string& appId) = 0;
    virtual void setAppKey(const std::string& appKey) = 0;
    // Never null; fetched anew before each use.
    virtual IMorvaneService* service() = 0;

protected:
    ~IMorvane() = default;
};

using GetMorvaneFn = IMorvane* (*)();
using ReleaseMorvaneFn = void (*)();
