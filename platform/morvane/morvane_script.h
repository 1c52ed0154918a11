#pragma once
// Scripting of the login-core stand-in (libmorvane.so). Nothing is answered
// unless a script says so: a test or a local simulation installs a handler
// per request kind and raises events.
//
//   auto& s = morvane::Script::instance();
//   s.onRequest(morvane::kRequestKxb, [&s](const MorvaneRequest& r) {
//       s.raise(std::make_shared<MorvaneEvent>(answerTo(r)));
//   });
//
// The core runs one reporting thread while it exists (from getMorvane to
// releaseMorvane). Request handlers and event deliveries run on it, one at a
// time, in the order the requests arrived and the events were raised; an
// event raised by a handler is delivered after that handler returns.
//
// The script and its journal are process-wide and outlive the core, so a test
// reads what a core was given after the library released it. Any thread may
// call any operation; handlers must not call waitIdle().
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/morvane/morvane.h"

#define MORVANE_API __attribute__((visibility("default")))

// The library's entries: the live core (made on the first call after a
// release), and its release, which joins the core's reporting thread.
extern "C" MORVANE_API IMorvane* getMorvane();
extern "C" MORVANE_API void releaseMorvane();

namespace morvane {

using RequestHandler = std::function<void(const MorvaneRequest& request)>;

// What the core was told, in the order it was told.
struct Journal {
    std::vector<int> configureCalls;
    std::string appId;
    std::string appKey;
    std::uint32_t verNum = 0;
    std::string version;
    std::vector<std::shared_ptr<const MorvaneRequest>> requests;  // copies, by their kind's record
    int coresCreated = 0;
    int coresReleased = 0;
};

class MORVANE_API Script {
public:
    static Script& instance();

    // Replaces the handler of that kind; an empty one removes it.
    void onRequest(std::uint32_t kind, RequestHandler handler);
    // Queues the event for every watcher of the live core; false without one.
    bool raise(std::shared_ptr<const MorvaneEvent> event);

    void setUid(std::uint32_t uid);
    void setCookie(const std::string& cookie);
    void setWanIp(std::uint32_t wanIp);
    void setAppToken(const std::string& appId, const std::string& token);

    Journal journal() const;
    int watcherCount() const;
    // Until every queued handler and delivery has run (true), or the time ran out.
    bool waitIdle(std::chrono::milliseconds limit = std::chrono::milliseconds(5000));
    // Forgets handlers, properties, tokens and the journal.
    void reset();

    struct State;

private:
    friend IMorvane* ::getMorvane();
    friend void ::releaseMorvane();
    Script();
    IMorvane* createCore();
    void releaseCore();

    std::shared_ptr<State> s_;
};

// One account of a simulated account service (Script::simulateAccount).
struct SimulatedAccount {
    std::u16string account;  // the name password and SMS logins carry
    std::string password;    // the encrypted password a password login must carry
    std::string smsCode;     // the code an SMS login must carry
    std::uint32_t uid = 0;
    std::string credit;  // handed out at login; a credential login must carry it
    std::string cookie;
    std::uint32_t wanIp = 0;
    std::string passport;
    std::string tokenAppId = "5060";
    std::string token;    // the app token and the token of a query's answer
    std::string picture;  // bytes of the picture code
};

// Answers the library's account requests as the account service would for
// that one account: a login (90015 then 90000, or 90016 in a running
// session) that names it with the right secret is accepted ("login_res"
// with uiaction 0 and the credit, the account information, access-point
// status 5, the properties and the app token set); any other login is
// refused (uiaction 1, errcode 1000010). SMS-code, picture-code and token
// requests get their answers, with the request's context. Replaces the
// handlers of 90000, 90015 and 90016.
MORVANE_API void simulateAccount(const SimulatedAccount& account);

// The answer of that account's service to one request (the JSON text a
// login or account-service request carries), as a text that another process
// can apply: {"set": {uid, cookie, wanIp, appToken}, "events": [...]}, the
// events by kind (90010 with type and json, 14004, 90001 with status).
MORVANE_API std::string accountServiceAnswer(const SimulatedAccount& account,
                                             const std::string& request);
// Sets the answer's properties and raises its events on the live core, in
// order. False (nothing done) when the text is not an answer; members of a
// wrong type read as 0 or empty, events of other kinds are skipped.
MORVANE_API bool applyAccountServiceAnswer(const std::string& answer);

// A copy of the record as its kind's record type.
MORVANE_API std::shared_ptr<const MorvaneRequest> copyRequest(const MorvaneRequest& request);

}  // namespace morvane
