#pragma once
// The stream-manager service as the session tests script it: the fake login
// library answers the real client's login and logout as the test asks (a
// failure code, the engine type, a held answer), pushes switch orders, and
// counts what the client sent. Timers of the client run on the shared manual
// timer, so its heartbeat, ping and time-outs never fire on their own.
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "media/core/media_timer.h"
#include "media/stream/stream_cmd.h"
#include "media/tests/manual_timer.h"
#include "testing/fake_zelproto.h"

namespace mediatest {

struct StreamOutcomes {
    int loginCode = 0;  // the login reply's error; 0: success
    std::string loginText;
    int liveType = 0;  // the engine type a successful login reply names
    std::uint32_t roomName = 4242;
    bool holdLogin = false;  // answered on answerHeld only
    bool holdLogout = false;
};

class StreamService {
public:
    StreamService() {
        MediaTimer::install(&sharedTimer());
        fake().reset();
        fake().setOn(true);
        apply(StreamOutcomes{});
    }
    ~StreamService() {
        answerHeld();
        fake().waitDelivered();
        fake().setOn(false);
        // The client's timers were all stopped by its unInit; a test that did
        // not unInit leaves them on the shared timer, where they never fire.
        MediaTimer::install(nullptr);
    }
    StreamService(const StreamService&) = delete;
    StreamService& operator=(const StreamService&) = delete;

    static fake_zelproto::FakeLogin& fake() { return fake_zelproto::FakeLogin::get(); }

    void apply(const StreamOutcomes& o) {
        {
            std::lock_guard<std::mutex> g(m_);
            outcomes_ = o;
        }
        fake().script(kCmdLoginRequest, [this](const fake_zelproto::Request& r) {
            std::lock_guard<std::mutex> g(m_);
            if (outcomes_.holdLogin) {
                heldLogins_.push_back(r);
                return std::vector<std::string>{};
            }
            return std::vector<std::string>{loginReply(r)};
        });
        fake().script(kCmdLogoutRequest, [this](const fake_zelproto::Request& r) {
            std::lock_guard<std::mutex> g(m_);
            if (outcomes_.holdLogout) {
                heldLogouts_.push_back(r);
                return std::vector<std::string>{};
            }
            return std::vector<std::string>{fake_zelproto::reply(r, kCmdLogoutResponse, "")};
        });
    }

    // Answers the held logins and logouts as the outcomes now say; false when
    // none was held.
    bool answerHeld() {
        std::vector<std::string> texts;
        std::vector<std::uint16_t> types;
        {
            std::lock_guard<std::mutex> g(m_);
            for (const auto& r : heldLogins_) {
                texts.push_back(loginReply(r));
                types.push_back(r.svcType);
            }
            for (const auto& r : heldLogouts_) {
                texts.push_back(fake_zelproto::reply(r, kCmdLogoutResponse, ""));
                types.push_back(r.svcType);
            }
            heldLogins_.clear();
            heldLogouts_.clear();
        }
        for (std::size_t i = 0; i < texts.size(); ++i) fake().push(types[i], texts[i]);
        fake().waitDelivered();
        return !texts.empty();
    }

    // The service orders the engine `to` (a switch broadcast).
    void orderSwitch(int to) {
        nlohmann::json p;
        p["newLiveType"] = to;
        fake().push(static_cast<std::uint16_t>(getServiceType()),
                    fake_zelproto::broadcast(kCmdSwitchBroadcast, p.dump()));
        fake().waitDelivered();
    }

    int loginCount() const { return static_cast<int>(fake().sentOf(kCmdLoginRequest).size()); }
    int logoutCount() const { return static_cast<int>(fake().sentOf(kCmdLogoutRequest).size()); }
    // Pings of the connectivity check (message type 2).
    int connectivityCount() const {
        int n = 0;
        for (const auto& r : fake().sentOf(kCmdPingRequest))
            n += r.payload.is_object() && r.payload.value("msgtype", 0) == 2;
        return n;
    }

private:
    std::string loginReply(const fake_zelproto::Request& r) const {
        if (outcomes_.loginCode != 0)
            return fake_zelproto::reply(r, kCmdLoginResponse, "", outcomes_.loginCode,
                                        outcomes_.loginText);
        nlohmann::json p;
        p["heartBeat"] = 10;
        p["liveType"] = outcomes_.liveType;
        p["streamName"] = 77;
        p["channelId"] = 5;
        p["roomName"] = outcomes_.roomName;
        p["token"] = "tok";
        p["streamList"] = nlohmann::json::array();
        return fake_zelproto::reply(r, kCmdLoginResponse, p.dump());
    }

    mutable std::mutex m_;
    StreamOutcomes outcomes_;
    std::vector<fake_zelproto::Request> heldLogins_, heldLogouts_;
};

}  // namespace mediatest
