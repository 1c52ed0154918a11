#pragma once
// Fake servers of the service on loopback, for tests that run the real links
// (and the real network module) end to end: a fake access-point load
// balancer and a fake access point.
//
// Each fake listens on 127.0.0.1 with one port number for TLS over TCP (the
// links' non-zero link parameter means TLS; call trustLoopbackCert() first)
// and for UDP; plainPort() serves the same frames over plain TCP. Every frame
// received on either is recorded and answered by the script for its URI:
//
//   orvtest::trustLoopbackCert();
//   orvtest::FakeLoadBalancer lbs;
//   orvtest::FakeAccessPoint ap;
//   lbs.setAps({{"127.0.0.1", 7, {ap.port()}}});
//   lbs.delay(std::chrono::milliseconds(300));          // a slow balancer
//   ap.on(kLoginUri, [](const auto& req) { return std::vector{orvtest::frame(kResUri, body)}; });
//   ap.silence(orvtest::FakeAccessPoint::kUdpLoginUri);  // never answers the channel's login
//   lbs.refuseConnections(true);                         // TCP connects are refused
//   ASSERT_TRUE(ap.waitReceived(kLoginUri));
//
// Scripts (on) take precedence over the fake's own answers; an answer is a
// list of whole frames (orvtest::frame), empty for none. Scripts run on the
// fake's threads. Extending a fake for new URIs is a call to on() in a test,
// or an answer of its own (setDefault) in the fake's constructor.
//
// The fakes encode their records by hand (wire::Writer), independently of
// the library under test.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <netinet/in.h>

#include "testing/frame_server.h"
#include "testing/loopback_tls.h"

namespace orvtest {

namespace wire {

// Little-endian sox fields.
class Writer {
public:
    Writer& u8(std::uint8_t v);
    Writer& u16(std::uint16_t v);
    Writer& u32(std::uint32_t v);
    Writer& u64(std::uint64_t v);
    Writer& varstr(const std::string& s);  // u16 length
    Writer& bytes(const std::string& s);
    const std::string& str() const { return s_; }

private:
    std::string s_;
};

// Throws std::out_of_range when the bytes run out.
class Reader {
public:
    explicit Reader(std::string bytes) : s_(std::move(bytes)) {}
    std::uint8_t u8();
    std::uint16_t u16();
    std::uint32_t u32();
    std::uint64_t u64();
    std::string varstr();
    bool empty() const { return pos_ >= s_.size(); }

private:
    std::uint64_t le(int n);
    std::string s_;
    std::size_t pos_ = 0;
};

// Protobuf wire format, by hand: varint and length-delimited fields, which
// is all the service's messages use.
class PbWriter {
public:
    PbWriter& varint(int field, std::uint64_t v);
    PbWriter& bytes(int field, const std::string& s);
    const std::string& str() const { return s_; }

private:
    void raw(std::uint64_t v);
    std::string s_;
};

// The fields of one message; a repeated field keeps every value in order.
// Throws std::out_of_range for bytes that are not a message.
class PbMessage {
public:
    explicit PbMessage(const std::string& bytes);
    std::uint64_t u(int field) const;                  // 0 when absent
    std::string s(int field) const;                    // "" when absent
    std::vector<std::string> all(int field) const;     // length-delimited values
    std::vector<std::uint64_t> allU(int field) const;  // varints, packed or not
    bool has(int field) const;

private:
    std::map<int, std::vector<std::uint64_t>> ints_;
    std::map<int, std::vector<std::string>> strs_;
};

}  // namespace wire

class FakeServiceServer {
public:
    struct Request {
        std::uint32_t uri = 0;
        std::uint16_t res = 0;
        std::string body;
        bool udp = false;
    };
    using Answer = std::function<std::vector<std::string>(const Request&)>;

    FakeServiceServer();
    virtual ~FakeServiceServer();
    FakeServiceServer(const FakeServiceServer&) = delete;
    FakeServiceServer& operator=(const FakeServiceServer&) = delete;

    std::uint16_t port() const { return port_; }  // TLS over TCP, and UDP
    std::uint16_t plainPort() const { return plainPort_; }

    // The answer to a URI from now on; an empty function restores the fake's own.
    void on(std::uint32_t uri, Answer answer);
    // Received and recorded, never answered.
    void silence(std::uint32_t uri);
    void silenceAll(bool on);
    // Waited before every answer (real time).
    void delay(std::chrono::milliseconds d);
    // While on, nothing listens on the TCP port.
    void refuseConnections(bool on);
    // Closes every TCP connection from the server's side.
    void dropConnections();
    // Unasked frames: to the newest TCP connection, or to the last UDP peer.
    void push(const std::string& frame);
    void pushUdp(const std::string& frame);

    std::vector<Request> received(std::uint32_t uri = 0);  // 0: every URI
    bool waitReceived(std::uint32_t uri, std::size_t n = 1,
                      std::chrono::milliseconds limit = std::chrono::seconds(20));
    std::size_t tcpConnections() { return plain_ ? plain_->connections() : 0; }
    std::size_t tlsHandshakes() const { return tls_ ? tls_->handshakes() : 0; }

protected:
    // The fake's own answer to a URI, for requests no script takes. A fake
    // sets them at the end of its constructor (the servers already run) and
    // calls stopServing first in its destructor, so that no answer runs into
    // a part of it already gone.
    void setDefault(std::uint32_t uri, Answer answer);
    void stopServing();

private:
    std::vector<std::string> answer(const Request& req);
    void udpLoop();

    std::unique_ptr<FrameServer> plain_;
    std::uint16_t plainPort_ = 0;
    std::unique_ptr<TlsFront> tls_;
    std::uint16_t port_ = 0;
    int udpFd_ = -1;
    std::thread udpThread_;
    std::mutex m_;
    std::condition_variable cv_;
    bool stopping_ = false;
    std::map<std::uint32_t, Answer> scripts_;
    std::map<std::uint32_t, Answer> defaults_;
    std::set<std::uint32_t> silenced_;
    bool silentAll_ = false;
    std::chrono::milliseconds delay_{0};
    std::vector<Request> received_;
    std::optional<sockaddr_in> udpPeer_;
};

// Answers the access-point query (PCS_GetAPInfo) with the access points set
// here, apType 260 and resource code 200 unless told otherwise.
class FakeLoadBalancer : public FakeServiceServer {
public:
    static constexpr std::uint32_t kQueryUri = (115u << 8) | 30;
    static constexpr std::uint32_t kAnswerUri = (116u << 8) | 30;

    struct Ap {
        std::string ip;
        std::uint32_t groupId = 0;
        std::vector<std::uint16_t> ports;
    };
    struct Query {
        std::uint64_t uid = 0;
        std::uint32_t apType = 0;
        std::uint32_t tryCount = 0;
        bool udp = false;
    };

    FakeLoadBalancer();
    ~FakeLoadBalancer() override;
    void setAps(std::vector<Ap> aps);
    // nullopt: the answer ends before the apType field.
    void setApType(std::optional<std::uint32_t> apType);
    void setResCode(std::uint16_t res);
    std::vector<Query> queries();

    // The answer's body for these access points.
    static std::string answerBody(const std::vector<Ap>& aps, std::optional<std::uint32_t> apType);

private:
    std::vector<std::string> answerQuery();

    std::mutex lm_;
    std::vector<Ap> aps_;
    std::optional<std::uint32_t> apType_{260};
    std::uint16_t res_ = 200;
};

// Answers the simple UDP channel (login 200, ping, an acknowledgement per
// message), the access point's heartbeat ping with an empty pong, and the
// login (PBAPLoginReq) with a PBAPLoginRes of code 200, or as setLoginAnswer
// says. The frames a test pushes to the client are made by the builders below.
class FakeAccessPoint : public FakeServiceServer {
public:
    static constexpr std::uint32_t kLoginUri = (5001u << 8) | 6;
    static constexpr std::uint32_t kLoginResUri = (5002u << 8) | 6;
    static constexpr std::uint32_t kSoxLoginResUri = (3031u << 8) | 4;
    static constexpr std::uint32_t kUpMsgUri = (5023u << 8) | 6;
    static constexpr std::uint32_t kDownMsgUri = (5020u << 8) | 6;
    static constexpr std::uint32_t kJoinUri = (5007u << 8) | 6;
    static constexpr std::uint32_t kLeaveUri = (5010u << 8) | 6;
    static constexpr std::uint32_t kSubUri = (5012u << 8) | 6;
    static constexpr std::uint32_t kUnsubUri = (5014u << 8) | 6;
    static constexpr std::uint32_t kRouterUri = (2000u << 8) | 11;

    struct LoginAnswer {
        std::uint32_t resCode = 200;  // the answer's own code
        std::uint32_t compressMode = 1;
        bool sox = false;               // PCS_APLoginRes instead of PBAPLoginRes
        std::uint16_t packetRes = 200;  // the packet header's resource code
    };
    // What a PBAPLoginReq carried.
    struct LoginRequest {
        std::string account;
        std::string password;
        std::string ticket;
        std::string cookie;
        std::string from;
        std::string cliVer;
        std::uint64_t uid = 0;
        std::uint32_t appId = 0;
        std::uint32_t compressMode = 0;
        bool relogin = false;
        std::string traceId;
    };
    // What a PBServiceUpMsg carried.
    struct UpMsg {
        std::uint32_t uid = 0;
        std::uint64_t suid = 0;
        std::uint32_t serviceType = 0;
        std::uint32_t appId = 0;
        std::uint32_t topSid = 0;
        std::uint32_t subSid = 0;
        std::string msg;
        std::uint64_t seqId = 0;
    };
    // Groups of a PBJoinUserGroup or PBLeaveUserGroup: (type, id) in order.
    using Groups = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

    static constexpr std::uint32_t kUdpMsgUri = (5601u << 8) | 88;
    static constexpr std::uint32_t kUdpAckUri = (5602u << 8) | 88;
    static constexpr std::uint32_t kUdpLoginUri = (5603u << 8) | 88;
    static constexpr std::uint32_t kUdpLoginResUri = (5604u << 8) | 88;
    static constexpr std::uint32_t kUdpPingUri = (5605u << 8) | 88;
    static constexpr std::uint32_t kUdpPingResUri = (5606u << 8) | 88;
    static constexpr std::uint32_t kPingUri = (5018u << 8) | 6;
    static constexpr std::uint32_t kPongUri = (5019u << 8) | 6;

    FakeAccessPoint();
    ~FakeAccessPoint() override;
    // The record's resCode in the channel's login answer (200 by default).
    void setUdpLoginResCode(std::uint32_t code);
    // Whether channel messages are acknowledged (by default they are).
    void ackUdp(bool on);
    // How the next logins are answered.
    void setLoginAnswer(LoginAnswer answer);

    std::vector<LoginRequest> loginRequests();
    std::vector<UpMsg> upMsgs();
    std::vector<Groups> joins();
    std::vector<Groups> leaves();
    // Service types of PBSubServiceTypes / PBUnsubServiceTypes, one per request.
    std::vector<std::uint32_t> subscriptions();
    std::vector<std::uint32_t> unsubscriptions();

    // Frames for the client.
    static std::string loginResFrame(const LoginAnswer& answer);
    static std::string serviceDownFrame(std::uint32_t svcType, const std::string& payload);
    static std::string simpleUdpFrame(std::uint32_t svcType, const std::string& payload);
    // A router envelope around an inner packet body.
    static std::string routerFrame(std::uint32_t innerUri, const std::string& innerBody,
                                   std::uint16_t res = 200);

private:
    std::vector<Groups> groupsOf(std::uint32_t uri);
    std::vector<std::uint32_t> typesOf(std::uint32_t uri);

    std::mutex am_;
    std::uint32_t udpLoginRes_ = 200;
    bool ackUdp_ = true;
    LoginAnswer login_;
};

}  // namespace orvtest
