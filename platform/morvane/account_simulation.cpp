// The simulated account service of morvane_script.h: the answer to a request
// is worked out as data (accountServiceAnswer), then applied to the live core
// (applyAccountServiceAnswer), here in the process or by a core whose
// account service runs in another one (remote_account.cpp).
#include <memory>
#include <mutex>

#include <nlohmann/json.hpp>

#include "base/newkornel/report/zel_elk.h"
#include "platform/morvane/morvane_script.h"
#include "platform/win/strings.h"

namespace morvane {
namespace {

using Json = nlohmann::json;

// Shared by the three handlers of one simulateAccount call. m guards only pending; account is set
// once before any handler is registered.
struct Simulation {
    SimulatedAccount account;
    std::mutex m;
    std::string pending;  // the request that opened the login session
};

// The member as text, whatever its JSON type; empty when absent.
std::string text(const Json& object, const char* name) {
    // A string member comes back as it is, and any other type as its JSON text. So op_cmd 1 and
    // op_cmd "1" both read as "1".
    const auto it = object.find(name);
    if (it == object.end()) return {};
    return it->is_string() ? it->get<std::string>() : it->dump();
}

// Wraps doc as a response event holding doc's serialized text. The replace handler swaps invalid
// UTF-8 in strings for a replacement character instead of letting dump throw.
Json kxb(std::uint32_t type, const Json& doc) {
    return {{"kind", kEventKxbResponse},
            {"type", type},
            {"json", doc.dump(-1, ' ', false, Json::error_handler_t::replace)}};
}

// A granted login: a "set" part with the values that go into the script, and three events in
// order, namely the login response, the account information and AP status 5.
Json accept(const SimulatedAccount& a, const std::string& context) {
    Json events = Json::array();
    events.push_back(kxb(1, {{"op_cmd", 1},
                             {"login_res",
                              {{"errcode", 0},
                               {"uiaction", 0},
                               {"uid", std::to_string(a.uid)},
                               {"credit", a.credit},
                               {"passport", a.passport},
                               {"context", context}}}}));
    // The account name is stored as UTF-16 and sent as UTF-8.
    events.push_back({{"kind", kEventAccountInfo},
                      {"uid", a.uid},
                      {"wanIp", a.wanIp},
                      {"cookies", a.cookie},
                      {"account", win::utf16ToUtf8(a.account)},
                      {"passport", a.passport}});
    events.push_back({{"kind", kEventApStatus}, {"status", 5}});
    return {{"set",
             {{"uid", a.uid},
              {"cookie", a.cookie},
              {"wanIp", a.wanIp},
              {"appToken", {{"appId", a.tokenAppId}, {"token", a.token}}}}},
            {"events", events}};
}

// A refused login is one response with errcode 1000010 and uiaction 1 and no "set" part, so the
// uid, cookie and tokens already in the script stay as they were.
Json refuse(const std::string& context) {
    return {
        {"events",
         Json::array({kxb(
             1, {{"op_cmd", 1},
                 {"login_res", {{"errcode", 1000010}, {"uiaction", 1}, {"context", context}}}})})}};
}

// Wraps one event with no "set" part.
Json only(Json event) {
    return {{"events", Json::array({std::move(event)})}};
}

Json respond(const SimulatedAccount& a, const std::string& request) {
    // Parses without a callback and without exceptions. Text that is not valid JSON gives a
    // discarded value, which is not an object and gets an answer with no events.
    const Json doc = Json::parse(request, nullptr, false);
    if (!doc.is_object()) return {{"events", Json::array()}};
    const std::string name = win::utf16ToUtf8(a.account);
    // Returns the named member only when it is an object, and an empty object otherwise, so text()
    // on a missing request reads "" and the check fails.
    const auto member = [&](const char* object) {
        const auto it = doc.find(object);
        return it != doc.end() && it->is_object() ? *it : Json::object();
    };
    // Dispatches on op_cmd. For example, with account "ann" and password "p",
    // {"op_cmd":1,"pwd_login":{"user":"ann","password":"p","context":"c"}} is accepted with
    // context "c", and any other password is refused with context "c".
    const std::string cmd = text(doc, "op_cmd");
    if (cmd == "1") {
        const Json r = member("pwd_login");
        const bool ok = text(r, "user") == name && text(r, "password") == a.password;
        return ok ? accept(a, text(r, "context")) : refuse(text(r, "context"));
    }
    if (cmd == "5") {
        const Json r = member("sms_reglogin");
        // The mobile number is compared with the account name.
        const bool ok = text(r, "mobile") == name && text(r, "sms_code") == a.smsCode;
        return ok ? accept(a, text(r, "context")) : refuse(text(r, "context"));
    }
    if (cmd == "2") {
        const Json r = member("credit_login");
        // The uid is compared as decimal text, so uid 42 must arrive as 42 or "42".
        const bool ok = text(r, "uid") == std::to_string(a.uid) && text(r, "credit") == a.credit;
        return ok ? accept(a, text(r, "context")) : refuse(text(r, "context"));
    }
    if (cmd == "14") {
        const Json r = member("qrcode_login");
        // Any non-empty login_data is accepted.
        return !text(r, "login_data").empty() ? accept(a, text(r, "context"))
                                              : refuse(text(r, "context"));
    }
    // Sending an SMS always succeeds, whatever the request holds, and answers as response type 2.
    if (cmd == "4") {
        return only(kxb(2, {{"op_cmd", 2},
                            {"sendsms_res",
                             {{"errcode", 0},
                              {"uiaction", 0},
                              {"is_user_exist", 1},
                              {"description", ""},
                              {"context", text(member("send_sms"), "context")}}}}));
    }
    if (cmd == "7") {
        // The picture's raw bytes go out base64-encoded.
        const std::string pic =
            stavlo::detail::base64_encode(reinterpret_cast<const unsigned char*>(a.picture.data()),
                                          static_cast<unsigned int>(a.picture.size()));
        return only(kxb(3, {{"op_cmd", 3},
                            {"refreshpic_res",
                             {{"errcode", 0},
                              {"pic", pic},
                              {"description", ""},
                              {"context", text(member("refresh_pic"), "context")}}}}));
    }
    // The account's single token is returned whatever appid was asked for, and the appid is echoed
    // back.
    if (cmd == "8") {
        const Json r = member("query");
        return only(kxb(4, {{"op_cmd", 4},
                            {"query_res",
                             {{"errcode", 0},
                              {"appid", text(r, "appid")},
                              {"token", a.token},
                              {"context", text(r, "context")}}}}));
    }
    // Any other op_cmd, or a missing one, gives an answer with no events.
    return {{"events", Json::array()}};
}

// Members of an answer, read leniently: a wrong type reads as 0 or "".
std::uint32_t number(const Json& o, const char* name) {
    // Only non-negative integers are read. A negative number, a float or a string gives 0, so
    // "uid": -1 reads as 0.
    const auto it = o.find(name);
    return it != o.end() && it->is_number_unsigned() ? it->get<std::uint32_t>() : 0;
}
std::string string(const Json& o, const char* name) {
    const auto it = o.find(name);
    return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Rebuilds one event from its JSON form. A kind this switch does not know gives null, and the
// caller skips it.
std::shared_ptr<const MorvaneEvent> eventOf(const Json& e) {
    switch (number(e, "kind")) {
        case kEventKxbResponse: {
            auto r = std::make_shared<MorvaneKxbResponseEvent>();
            r->type = number(e, "type");
            r->json = string(e, "json");
            return r;
        }
        case kEventAccountInfo: {
            auto r = std::make_shared<MorvaneAccountInfoEvent>();
            r->uid = number(e, "uid");
            r->wanIp = number(e, "wanIp");
            r->cookies = string(e, "cookies");
            r->account = string(e, "account");
            r->passport = string(e, "passport");
            return r;
        }
        case kEventApStatus: {
            auto r = std::make_shared<MorvaneApStatusEvent>();
            // The status is read as unsigned, so a negative status in an answer arrives as 0.
            r->status = static_cast<std::int32_t>(number(e, "status"));
            return r;
        }
        default:
            return nullptr;  // a kind this answer form does not carry
    }
}

}  // namespace

// Works out the answer as text and does not touch the script. The replace handler keeps dump from
// throwing on invalid UTF-8.
std::string accountServiceAnswer(const SimulatedAccount& account, const std::string& request) {
    return respond(account, request).dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Returns false and applies nothing unless the answer is an object with an "events" array. The
// "set" values are stored before any event is raised. The result is true even when no core exists
// and raise drops every event.
bool applyAccountServiceAnswer(const std::string& answer) {
    const Json doc = Json::parse(answer, nullptr, false);
    if (!doc.is_object()) return false;
    const auto events = doc.find("events");
    if (events == doc.end() || !events->is_array()) return false;
    Script& s = Script::instance();
    if (const auto set = doc.find("set"); set != doc.end() && set->is_object()) {
        s.setUid(number(*set, "uid"));
        s.setCookie(string(*set, "cookie"));
        s.setWanIp(number(*set, "wanIp"));
        // The app token is stored only when appToken is an object.
        if (const auto t = set->find("appToken"); t != set->end() && t->is_object())
            s.setAppToken(string(*t, "appId"), string(*t, "token"));
    }
    // Entries that are not objects, and events of unknown kinds, are skipped without failing the
    // answer.
    for (const Json& e : *events)
        if (e.is_object())
            if (auto event = eventOf(e)) s.raise(std::move(event));
    return true;
}

void simulateAccount(const SimulatedAccount& account) {
    // The handlers share one Simulation through shared_ptr captures, so it outlives this call for
    // as long as any of them is registered.
    auto sim = std::make_shared<Simulation>();
    sim->account = account;
    Script& s = Script::instance();
    // The start-login request only stores its JSON. The answer comes with the kLogin request that
    // follows.
    s.onRequest(kStartLogin, [sim](const MorvaneRequest& r) {
        std::lock_guard<std::mutex> lock(sim->m);
        sim->pending = static_cast<const MorvaneStartLoginRequest&>(r).json;
    });
    s.onRequest(kLogin, [sim](const MorvaneRequest&) {
        std::string request;
        {
            std::lock_guard<std::mutex> lock(sim->m);
            // The swap empties pending, so a second login without a new start answers an empty
            // request, which does not parse and gives no events.
            request.swap(sim->pending);
        }
        applyAccountServiceAnswer(accountServiceAnswer(sim->account, request));
    });
    // A Kxb request is answered straight from its own JSON.
    s.onRequest(kRequestKxb, [sim](const MorvaneRequest& r) {
        applyAccountServiceAnswer(
            accountServiceAnswer(sim->account, static_cast<const MorvaneKxbRequest&>(r).json));
    });
}

}  // namespace morvane
