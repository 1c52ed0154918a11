#pragma once
// An object-storage service on loopback for the upload tests: HTTP/1.1 on
// 127.0.0.1 (Boost.Beast, port 0), normally behind the tree's TlsFront. It
// takes signed puts the way the service does: it recomputes the request's
// signature from the credentials it was given, checks the Date, Content-Type
// and security-token headers, records every request (body digest, and the
// body itself while it is small) and answers 200 or an error XML with a
// request id, as the service would.
//
//   orvtest::OssFixture oss;
//   oss.addCredentials("id", "secret", "token");
//   orvtest::trustLoopbackCert(oss.settings());   // the client reaches it
//   ... upload to "<bucket>.oss.orvtest" ...
//   ASSERT_TRUE(oss.waitRequests(1));
//
// hold(true) keeps the answers back (requests are read whole, then wait)
// until hold(false): the fixture's way of being slow without a clock.
// Members are safe from any thread.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orvtest {

class TlsFront;

class OssFixture {
public:
    // The endpoint the tests configure; bucket hosts are <bucket>.<endpoint>.
    static constexpr const char* kEndpoint = "oss.orvtest";

    struct Request {
        std::string method;
        std::string target;                          // as sent
        std::string host;                            // the Host header
        std::string bucket;                          // the Host's first label
        std::string key;                             // the decoded path without its '/'
        std::map<std::string, std::string> headers;  // lower-case names
        std::uint64_t bodySize = 0;
        std::string bodySha256;  // hex
        std::string body;        // whole while at most keepBodyLimit bytes
        bool signatureOk = false;
        bool dateOk = false;
        bool tokenOk = false;
        std::string stringToSign;  // as the fixture computed it
        int status = 0;            // what it answered
        std::string requestId;
    };

    // tls false: plain HTTP only (port() is the plain port).
    explicit OssFixture(bool tls = true);
    ~OssFixture();
    OssFixture(const OssFixture&) = delete;
    OssFixture& operator=(const OssFixture&) = delete;

    std::uint16_t port() const;
    std::uint16_t plainPort() const { return plainPort_; }
    // settings.ini text of [oss] that sends the client here: connect_to, and
    // ca_file (TLS) or allow_loopback_http=1 (plain).
    std::string settings() const;

    void addCredentials(const std::string& keyId, const std::string& secret,
                        const std::string& token);
    // From now on every request is answered with this error (status 0:
    // answer normally again); its request id in the x-oss-request-id header
    // and in the XML, or only where asked.
    void answerError(int status, const std::string& code, const std::string& message,
                     bool requestIdHeader = true, bool requestIdInXml = true);
    void hold(bool on);
    // While on, nothing listens on the TLS port (connections are refused).
    void refuse(bool on);
    void setKeepBodyLimit(std::size_t bytes);
    // Called on the fixture's thread after each piece of a body arrives, with
    // the bytes received so far (to look at the client while it sends).
    void setBodyObserver(std::function<void(std::uint64_t received)> observer);

    std::vector<Request> requests() const;
    // Waits until n requests were answered, or until n are read and held.
    bool waitRequests(std::size_t n, std::chrono::milliseconds limit = std::chrono::seconds(20));
    bool waitHeld(std::size_t n, std::chrono::milliseconds limit = std::chrono::seconds(20));
    std::size_t held() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::uint16_t plainPort_ = 0;
    std::unique_ptr<TlsFront> tls_;
};

}  // namespace orvtest
