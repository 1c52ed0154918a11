#pragma once
// The login core, libmorvane.so, as the login library drives it: the core
// object and its service, the request records the library sends, and the
// watcher through which the core reports events.
//
// Records carry standard strings: both sides are built with one compiler and
// one standard library. A record is the sender's and lives only during the
// call that hands it over.
#include <cstdint>
#include <string>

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
