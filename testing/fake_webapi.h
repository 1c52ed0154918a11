#pragma once
// The service's web API on loopback, for portavo and its callers.
//
// LoopbackHttp is the plain part: an HTTP/1.1 server (Boost.Beast) on
// 127.0.0.1 and a port of the system's choosing, on threads of its own. It
// answers by method and path from a table of routes and records every
// request. FakeWebApi puts the tree's TLS front before it, answers the web
// API's routes from the canned JSON in webapi/tests/data/ (one file per
// request kind) and makes the web client trust it:
//
//   orvtest::FakeWebApi api;                        // TLS, trusted
//   ApiServiceConfig::getInstance()->setBaseUrl(api.baseUrl());
//   api.http().set("GET", "/api/v2/lesson", {.status = 500, .body = "oops"});
//   ... requests ...
//   auto seen = api.http().requests();              // method, target, headers, body, time
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace orvtest {

class LoopbackHttp {
public:
    struct Request {
        std::string method;
        std::string target;                          // path and query, as sent
        std::map<std::string, std::string> headers;  // names as sent
        std::string body;
        std::chrono::steady_clock::time_point time;
        std::string path() const { return target.substr(0, target.find('?')); }
        std::string query() const {
            const auto q = target.find('?');
            return q == std::string::npos ? std::string() : target.substr(q + 1);
        }
    };
    struct Answer {
        int status = 200;
        std::string body;
        std::string contentType = "application/json";
        std::uint32_t delayMs = 0;  // real time, before the answer
        bool drop = false;          // close the connection without answering
        bool hold = false;          // wait for releaseHeld() before answering
    };

    LoopbackHttp();
    ~LoopbackHttp();
    LoopbackHttp(const LoopbackHttp&) = delete;
    LoopbackHttp& operator=(const LoopbackHttp&) = delete;

    // 0 when the port could not be bound.
    std::uint16_t port() const { return port_; }
    std::string hostPort() const { return "127.0.0.1:" + std::to_string(port_); }

    // A route by method and path (the query is not looked at). A '*' in the
    // path matches one segment (no '/'); exact paths win over patterns,
    // later routes over earlier ones. Unrouted requests get 404 and "{}".
    void set(const std::string& method, const std::string& path, Answer answer);
    // Changes one field of an existing route (or makes one with an empty
    // body).
    void update(const std::string& method, const std::string& path,
                const std::function<void(Answer&)>& change);
    // Answers held by `hold` go out now; later ones too until hold is set
    // again on the route.
    void releaseHeld();

    std::vector<Request> requests() const;
    std::size_t requestCount() const;
    void clearRequests();
    // Waits (real time, bounded) until n requests have arrived.
    bool waitRequests(std::size_t n,
                      std::chrono::milliseconds limit = std::chrono::seconds(20)) const;
    // Requests waiting in a held answer now.
    std::size_t heldCount() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
    std::uint16_t port_ = 0;
};

class FakeWebApi {
public:
    enum class Trust { yes, no };
    // Starts the server and its TLS front, loads the canned answers and
    // writes <application root>/settings.ini: with Trust::yes the web client
    // trusts the loopback certificate ([kornel] WebCAFile) and [portavo]
    // TestHost names this server; with Trust::no only the host is written,
    // so the certificate fails verification.
    explicit FakeWebApi(Trust trust = Trust::yes);
    ~FakeWebApi();
    FakeWebApi(const FakeWebApi&) = delete;
    FakeWebApi& operator=(const FakeWebApi&) = delete;

    LoopbackHttp& http() { return *http_; }
    std::uint16_t port() const;        // the TLS port
    std::string host() const;          // "127.0.0.1:<port>"
    std::string baseUrl() const;       // "https://127.0.0.1:<port>"
    std::string plainBaseUrl() const;  // "http://127.0.0.1:<plain port>", no TLS

    // The canned answer of a request kind, as the file holds it ("" when
    // there is none).
    static std::string canned(int kind);
    static std::string dataDir();
    // The route (method, path pattern) that answers a kind; false when the
    // fake has none.
    static bool routeOf(int kind, std::string& method, std::string& path);
    // The kind whose route answers a request (44 for both courseware
    // requests, 48 for /files/...); 0 when none does.
    static int kindOf(const std::string& method, const std::string& path);

private:
    std::unique_ptr<LoopbackHttp> http_;
    struct Front;
    std::unique_ptr<Front> front_;
};

}  // namespace orvtest
