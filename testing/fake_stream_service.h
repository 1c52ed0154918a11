#pragma once
// The stream-manager service behind the fake access point, for tests that
// run the media library's client over the real login library and links:
// it reads the client's envelopes out of the uplink service messages and
// answers login, heartbeat, logout, notify and ping with downlinks of the
// service type the request came under (10607, or 60388 in the test
// environment).
//
//   orvtest::FakeAccessPoint ap;
//   orvtest::FakeStreamService svc(ap);  // takes the uplink service messages
//   svc.setLogin({.liveType = 1, .roomName = 4242});
//   ... the client logs in over the real stack ...
//   ASSERT_TRUE(svc.waitRequests(359));
//
// Answers run on the access point's threads; every member is safe from any
// thread. The service must not outlive the access point.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "testing/fake_service.h"

namespace orvtest {

class FakeStreamService {
public:
    // One envelope the client sent.
    struct Request {
        std::uint32_t svcType = 0;
        std::uint32_t topSid = 0;
        std::uint32_t subSid = 0;
        int cmd = -1;  // -1: no envelope
        nlohmann::json data;
        nlohmann::json payload;  // "jsonData" parsed; null when ""
    };
    // What the login reply carries.
    struct Login {
        int error = 0;
        int liveType = 0;
        std::uint32_t roomName = 4242;
        std::uint32_t streamName = 77;
        std::uint32_t channelId = 5;
        int heartBeat = 10;
        std::string token = "tok";
    };

    explicit FakeStreamService(FakeAccessPoint& ap);
    ~FakeStreamService();  // the uplink messages go back to being only recorded
    FakeStreamService(const FakeStreamService&) = delete;
    FakeStreamService& operator=(const FakeStreamService&) = delete;

    void setLogin(Login login);
    std::vector<Request> requests(int cmd);
    bool waitRequests(int cmd, std::size_t n = 1,
                      std::chrono::milliseconds limit = std::chrono::seconds(20));

    // A reply envelope: the request's msgId, sid and uid, with the payload
    // text double-encoded in "jsonData" as the service writes it.
    static std::string reply(const Request& req, int cmd, const std::string& payload,
                             int error = 0);

    // The answer to one uplink service message: for a router that puts
    // several services behind one access point (it takes the access point's
    // uplink script after this service's constructor).
    std::vector<std::string> answer(const FakeServiceServer::Request& up);

private:
    std::string payloadFor(const Request& req, int& replyCmd, int& error);

    FakeAccessPoint& ap_;
    std::mutex m_;
    std::condition_variable cv_;
    Login login_;
    std::vector<Request> requests_;
};

}  // namespace orvtest
