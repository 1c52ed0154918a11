#pragma once
// A fake login library for the media library's tests: its ZelProto_* service
// calls take the place of libquirel.so's in any test executable that links
// orvtest_fake_zelproto, and a scripted stream-manager service answers what
// is sent. While it is off, every call goes on to the real library.
//
//   fake_zelproto::FakeLogin& f = fake_zelproto::FakeLogin::get();
//   f.reset(); f.setOn(true);
//   f.script(359, [](const auto& req) { return fake_zelproto::reply(req, 615, R"({"liveType":1})");
//   });
//   ... the code under test sends a login request ...
//   ASSERT_TRUE(f.waitSent(1));
//
// Replies and pushed texts are delivered, as the transport does, from a
// delivery thread of the fake through the registered data callbacks, in the
// order they were produced. All members are safe from any thread.
//
// The login calls (init, release, the account-service logins, token and uid
// queries) are answered too while the fake is on: each is journalled with
// its arguments (calls()) and returns what setResult gave (0 by default). The
// account-service callbacks it stores are called by the fire*() helpers,
// also from the delivery thread:
//
//   f.fireLogined(7, "credit", "token", false);   // as the login core would
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace fake_zelproto {

// One text the client sent, as the service reads it.
struct Request {
    std::uint16_t svcType = 0;
    std::uint32_t sid = 0;
    std::uint32_t subsid = 0;
    std::string text;
    int cmd = 0;             // -1 when the text is no envelope
    nlohmann::json data;     // the envelope's "data"
    nlohmann::json payload;  // "jsonData" parsed; null when "" or absent
};

// One ZelProto_* call the fake answered: its name and its arguments as text,
// joined by ',' (a null text is "(null)", UTF-16 accounts as UTF-8, data as
// its length).
struct Call {
    std::string fn;
    std::string args;
    bool operator==(const Call& o) const { return fn == o.fn && args == o.args; }
};

struct GroupCall {
    std::uint16_t svcType;
    std::uint64_t groupType;
    std::uint64_t groupId;
    int count;
};

// A reply envelope to a request: the request's msgId, sid and uid, the given
// command, error and payload text ("" for none).
std::string reply(const Request& req, int cmd, const std::string& payload, int error = 0,
                  const std::string& errMsg = std::string());
// An envelope the service sends on its own (a broadcast).
std::string broadcast(int cmd, const std::string& payload, std::uint32_t sid = 0,
                      const std::string& msgId = std::string());

class FakeLogin {
public:
    // What the service answers to one request: texts to deliver (none for
    // silence).
    using Script = std::function<std::vector<std::string>(const Request&)>;

    static FakeLogin& get();

    // Back to the defaults: every call succeeds, status 0, the default
    // script (see defaultScript), empty journal, no callbacks.
    void reset();
    void setOn(bool on);
    bool isOn() const;

    // Results of the next calls. openResults are used one per call, then
    // openResult for the rest.
    void setOpenResults(std::deque<int> first, int rest);
    void setResults(int join, int leave, int close, int send);

    // The answer to one request command; an empty script means silence.
    void script(int requestCmd, Script s);
    // Login 615 (liveType 0, roomName 4242, heartBeat 10, token "tok"),
    // heartbeat 1383, logout 1895, notify 4199 and ping 6247 echoing msgtype
    // and clientTime, each with error 0.
    static Script defaultScript(int requestCmd);

    // The service sends a text on its own; delivered on the delivery thread.
    void push(std::uint16_t svcType, const std::string& text);
    // The transport reports a status to the status callbacks (delivery thread).
    void reportStatus(int status);
    // True once everything produced so far was delivered, within `limit`.
    bool waitDelivered(std::chrono::milliseconds limit = std::chrono::seconds(10));

    // Result of the named login call from now on ("ZelProto_Logout", ...;
    // for ZelProto_GetUid and ZelProto_GetWanIp the value returned).
    void setResult(const std::string& fn, int result);
    // Every call answered since reset, in order.
    std::vector<Call> calls() const;
    // The account-service callbacks, called on the delivery thread with the
    // texts' bytes (embedded zero bytes stay) when one is registered.
    void fireLogined(std::uint32_t uid, const std::string& credit, const std::string& token,
                     bool isRelogin);
    void fireLoginEvent(std::uint32_t uid, int code);
    void fireRefreshSms(int result);
    void fireUpdateCredit(std::uint32_t uid, const std::string& credit);
    void fireQuery(const std::string& appid, const std::string& token, const std::string& context);

    std::vector<Request> sent() const;
    std::vector<Request> sentOf(int cmd) const;
    // Waits until at least n texts were sent.
    bool waitSent(std::size_t n, std::chrono::milliseconds limit = std::chrono::seconds(10));
    std::vector<std::uint16_t> opens() const;
    std::vector<std::uint16_t> closes() const;
    std::vector<GroupCall> joins() const;
    std::vector<GroupCall> leaves() const;

    // The fake's side of the ZelProto_* calls.
    int openService(std::uint16_t svcType);
    int closeService(std::uint16_t svcType);
    int send(std::uint16_t svcType, std::uint32_t sid, std::uint32_t subsid, const char* data,
             int length);
    int joinGroup(std::uint16_t svcType, const void* groups, int count);
    int leaveGroup(std::uint16_t svcType, const void* groups, int count);
    int setDataCallback(void (*cb)(int, const char*, int));
    int setStatusCallback(void (*cb)(int));
    int status() const;
    // A login call: journalled, answered with its result.
    int login(const char* fn, std::string args);
    const char* hashPassword(const char* password);
    // Account-service callback setters: one pointer per kind, the last wins.
    int setAccountCallback(const char* fn, void* cb);

private:
    FakeLogin();
    ~FakeLogin() = delete;
    void enqueue(std::function<void()> job);
    void deliverLoop();

    mutable std::mutex m_;
    std::condition_variable cv_;
    bool on_ = false;
    std::deque<int> openFirst_;
    int openRest_ = 0, join_ = 0, leave_ = 0, close_ = 0, send_ = 0, status_ = 0;
    std::map<int, Script> scripts_;
    std::vector<Request> sent_;
    std::vector<std::uint16_t> opens_, closes_;
    std::vector<GroupCall> joins_, leaves_;
    std::vector<void (*)(int, const char*, int)> dataCbs_;
    std::vector<void (*)(int)> statusCbs_;
    std::map<std::string, int> results_;
    std::vector<Call> calls_;
    std::map<std::string, void*> accountCbs_;
    std::string hash_;
    std::deque<std::function<void()>> jobs_;
    bool busy_ = false;
    std::thread thread_;
};

}  // namespace fake_zelproto
