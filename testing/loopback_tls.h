#pragma once
// TLS for loopback test servers. The links of the service stack pass a
// non-zero link parameter, which the network module turns into TLS with a
// verified server; these pieces let a plain frame server take part:
//
//   orvtest::trustLoopbackCert();             // the links trust the test certificate
//   orvtest::FrameServer plain;
//   orvtest::TlsFront tls(plain.port());      // TLS on tls.port(), plaintext to `plain`
//
// The certificate is self-signed for 127.0.0.1 (subjectAltName IP) and the
// object-storage fixture's bucket hosts (*.oss.orvtest), made once per
// process in $TMPDIR.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orvtest {

struct LoopbackCert {
    std::string certFile;  // PEM
    std::string keyFile;   // PEM
};
const LoopbackCert& loopbackCert();

// Writes <application root>/settings.ini with [nerrit] CAFile naming the
// certificate, followed by `moreSettings` (other sections, as text). The
// application root becomes $TMPDIR when APPLICATION_ROOT_PATH is not set.
// The network module reads the file at every connect; other readers of the
// settings are told to read it again.
void trustLoopbackCert(const std::string& moreSettings = {});

// Accepts TLS connections on 127.0.0.1 and relays each one, in plaintext,
// over a connection of its own to the backend port. Closing either side
// closes the other.
class TlsFront {
public:
    // port 0: any free port.
    explicit TlsFront(std::uint16_t backendPort, std::uint16_t port = 0);
    ~TlsFront();
    TlsFront(const TlsFront&) = delete;
    TlsFront& operator=(const TlsFront&) = delete;

    // 0 when the port could not be bound.
    std::uint16_t port() const { return port_; }
    // While on, nothing listens on the port: connects are refused.
    void refuse(bool on);
    // Handshakes completed so far.
    std::size_t handshakes() const { return handshakes_; }
    // Closes every relayed connection.
    void dropAll();

private:
    void acceptLoop();
    void relay(int fd);
    int listen(std::uint16_t port);

    std::uint16_t backendPort_;
    std::uint16_t port_ = 0;
    void* ctx_ = nullptr;  // SSL_CTX
    std::mutex m_;
    std::condition_variable cv_;
    int listenFd_ = -1;
    bool refusing_ = false;
    bool inAccept_ = false;  // the acceptor is inside accept() on listenFd_
    std::atomic<bool> stopping_{false};
    std::atomic<std::size_t> handshakes_{0};
    std::atomic<unsigned> dropGeneration_{0};
    std::thread acceptor_;
    std::vector<std::thread> relays_;
};

}  // namespace orvtest
