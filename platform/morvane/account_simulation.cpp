// The simulated account service of morvane_script.h.
#include <memory>
#include <mutex>

#include <nlohmann/json.hpp>

#include "base/newkornel/report/zel_elk.h"
#include "platform/morvane/morvane_script.h"
#include "platform/win/strings.h"

namespace morvane {
namespace {

using Json = nlohmann::json;

struct Simulation {
    SimulatedAccount account;
    std::mutex m;
    std::string pending;  // the request that opened the login session
};

// The member as text, whatever its JSON type; empty when absent.
std::string text(const Json& object, const char* name) {
    const auto it = object.find(name);
    if (it == object.end()) return {};
    return it->is_string() ? it->get<std::string>() : it->dump();
}

void answer(std::uint32_t type, const Json& doc) {
    auto e = std::make_shared<MorvaneKxbResponseEvent>();
    e->type = type;
    e->json = doc.dump(-1, ' ', false, Json::error_handler_t::replace);
    Script::instance().raise(e);
}

void accept(const SimulatedAccount& a, const std::string& context) {
    Script& s = Script::instance();
    s.setUid(a.uid);
    s.setCookie(a.cookie);
    s.setWanIp(a.wanIp);
    s.setAppToken(a.tokenAppId, a.token);
    answer(1, {{"op_cmd", 1},
               {"login_res",
                {{"errcode", 0},
                 {"uiaction", 0},
                 {"uid", std::to_string(a.uid)},
                 {"credit", a.credit},
                 {"passport", a.passport},
                 {"context", context}}}});
    auto info = std::make_shared<MorvaneAccountInfoEvent>();
    info->uid = a.uid;
    info->wanIp = a.wanIp;
    info->cookies = a.cookie;
    info->account = win::utf16ToUtf8(a.account);
    info->passport = a.passport;
    s.raise(info);
    auto status = std::make_shared<MorvaneApStatusEvent>();
    status->status = 5;
    s.raise(status);
}

void refuse(const std::string& context) {
    answer(1, {{"op_cmd", 1},
               {"login_res", {{"errcode", 1000010}, {"uiaction", 1}, {"context", context}}}});
}

void respond(const SimulatedAccount& a, const std::string& request) {
    const Json doc = Json::parse(request, nullptr, false);
    if (!doc.is_object()) return;
    const std::string name = win::utf16ToUtf8(a.account);
    const auto member = [&](const char* object) {
        const auto it = doc.find(object);
        return it != doc.end() && it->is_object() ? *it : Json::object();
    };
    const std::string cmd = text(doc, "op_cmd");
    if (cmd == "1") {
        const Json r = member("pwd_login");
        const bool ok = text(r, "user") == name && text(r, "password") == a.password;
        ok ? accept(a, text(r, "context")) : refuse(text(r, "context"));
    } else if (cmd == "5") {
        const Json r = member("sms_reglogin");
        const bool ok = text(r, "mobile") == name && text(r, "sms_code") == a.smsCode;
        ok ? accept(a, text(r, "context")) : refuse(text(r, "context"));
    } else if (cmd == "2") {
        const Json r = member("credit_login");
        const bool ok = text(r, "uid") == std::to_string(a.uid) && text(r, "credit") == a.credit;
        ok ? accept(a, text(r, "context")) : refuse(text(r, "context"));
    } else if (cmd == "14") {
        const Json r = member("qrcode_login");
        !text(r, "login_data").empty() ? accept(a, text(r, "context")) : refuse(text(r, "context"));
    } else if (cmd == "4") {
        answer(2, {{"op_cmd", 2},
                   {"sendsms_res",
                    {{"errcode", 0},
                     {"uiaction", 0},
                     {"is_user_exist", 1},
                     {"description", ""},
                     {"context", text(member("send_sms"), "context")}}}});
    } else if (cmd == "7") {
        const std::string pic =
            stavlo::detail::base64_encode(reinterpret_cast<const unsigned char*>(a.picture.data()),
                                          static_cast<unsigned int>(a.picture.size()));
        answer(3, {{"op_cmd", 3},
                   {"refreshpic_res",
                    {{"errcode", 0},
                     {"pic", pic},
                     {"description", ""},
                     {"context", text(member("refresh_pic"), "context")}}}});
    } else if (cmd == "8") {
        const Json r = member("query");
        answer(4, {{"op_cmd", 4},
                   {"query_res",
                    {{"errcode", 0},
                     {"appid", text(r, "appid")},
                     {"token", a.token},
                     {"context", text(r, "context")}}}});
    }
}

}  // namespace

void simulateAccount(const SimulatedAccount& account) {
    auto sim = std::make_shared<Simulation>();
    sim->account = account;
    Script& s = Script::instance();
    s.onRequest(kStartLogin, [sim](const MorvaneRequest& r) {
        std::lock_guard<std::mutex> lock(sim->m);
        sim->pending = static_cast<const MorvaneStartLoginRequest&>(r).json;
    });
    s.onRequest(kLogin, [sim](const MorvaneRequest&) {
        std::string request;
        {
            std::lock_guard<std::mutex> lock(sim->m);
            request.swap(sim->pending);
        }
        respond(sim->account, request);
    });
    s.onRequest(kRequestKxb, [sim](const MorvaneRequest& r) {
        respond(sim->account, static_cast<const MorvaneKxbRequest&>(r).json);
    });
}

}  // namespace morvane
