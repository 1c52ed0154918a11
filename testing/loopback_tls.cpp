/*
 * Gives loopback tests a TLS front: a self-signed certificate made once per process under TMPDIR,
 * a settings file that makes the code under test trust it, and TlsFront. TlsFront accepts TLS
 * clients and relays their plain bytes to a backend port, such as a FrameServer's. The acceptor
 * and refuse share listenFd_, refusing_ and inAccept_ under m_ with the condition variable, so the
 * listener can be closed and reopened on the same port. Each client gets a relay thread that
 * connects to the backend and copies both ways until a side fails, the front stops or dropAll is
 * called.
 */
#include "testing/loopback_tls.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "platform/win/settings.h"
#include "testing/frame_server.h"

namespace orvtest {

namespace {

std::string tmpDir() {
    const char* t = std::getenv("TMPDIR");
    return t && *t ? t : "/tmp";
}

// The certificate is passed as both issuer and subject, matching a self-signed certificate.
bool addExt(X509* x, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, x, x, nullptr, nullptr, 0);
    X509_EXTENSION* e = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!e) return false;
    const bool ok = X509_add_ext(x, e, -1) == 1;
    X509_EXTENSION_free(e);
    return ok;
}

// The file names carry the pid, so processes running at once do not overwrite each other's files.
LoopbackCert makeCert() {
    LoopbackCert c{tmpDir() + "/orvtest-loopback-" + std::to_string(getpid()) + ".pem",
                   tmpDir() + "/orvtest-loopback-" + std::to_string(getpid()) + ".key"};
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* x = X509_new();
    bool ok = key && x;
    if (ok) {
        // Version value 2 means X.509 v3, which the extensions added below require.
        X509_set_version(x, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(x), 1);
        // Valid from one hour ago to seven days ahead, so a small clock difference does not make
        // it not yet valid.
        X509_gmtime_adj(X509_getm_notBefore(x), -3600);
        X509_gmtime_adj(X509_getm_notAfter(x), 7 * 24 * 3600);
        X509_set_pubkey(x, key);
        X509_NAME* name = X509_get_subject_name(x);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
        X509_set_issuer_name(x, name);
        ok = addExt(x, NID_basic_constraints, "critical,CA:TRUE") &&
             addExt(x, NID_key_usage, "critical,digitalSignature,keyCertSign") &&
             addExt(x, NID_subject_alt_name, "IP:127.0.0.1,DNS:*.oss.orvtest") &&
             X509_sign(x, key, EVP_sha256()) > 0;
    }
    if (ok) {
        FILE* f = std::fopen(c.certFile.c_str(), "w");
        ok = f && PEM_write_X509(f, x) == 1;
        if (f) std::fclose(f);
        f = std::fopen(c.keyFile.c_str(), "w");
        ok = ok && f && PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
        if (f) std::fclose(f);
    }
    // Both free functions accept null, so this cleanup holds on every failure path before the
    // throw.
    X509_free(x);
    EVP_PKEY_free(key);
    if (!ok) throw std::runtime_error("orvtest: cannot make the loopback certificate");
    return c;
}

// SSL_write of the whole buffer on a non-blocking socket.
bool sslWriteAll(SSL* ssl, int fd, const char* p, std::size_t n) {
    // On a non-blocking socket SSL_write may need the socket writable or readable first. It waits
    // up to 5 s for whichever SSL_get_error names, then retries with the same remaining bytes.
    while (n) {
        const int w = SSL_write(ssl, p, static_cast<int>(n));
        if (w > 0) {
            p += w;
            n -= static_cast<std::size_t>(w);
            continue;
        }
        const int err = SSL_get_error(ssl, w);
        if (err != SSL_ERROR_WANT_WRITE && err != SSL_ERROR_WANT_READ) return false;
        pollfd pf{fd, static_cast<short>(err == SSL_ERROR_WANT_WRITE ? POLLOUT : POLLIN), 0};
        if (::poll(&pf, 1, 5000) <= 0) return false;
    }
    return true;
}

int connectBackend(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

}  // namespace

// Made on the first call only, so every front and settings file in the process shares one
// certificate.
const LoopbackCert& loopbackCert() {
    static const LoopbackCert cert = makeCert();
    return cert;
}

// When APPLICATION_ROOT_PATH is unset or empty it is set to TMPDIR. The settings.ini there is
// overwritten with the certificate as CAFile plus moreSettings, then reloaded so the change
// applies at once.
void trustLoopbackCert(const std::string& moreSettings) {
    const char* root = std::getenv("APPLICATION_ROOT_PATH");
    std::string dir = root && *root ? root : tmpDir();
    if (!root || !*root) setenv("APPLICATION_ROOT_PATH", dir.c_str(), 1);
    std::ofstream(dir + "/settings.ini") << "[nerrit]\nCAFile=" << loopbackCert().certFile << "\n"
                                         << moreSettings;
    win::reloadSettings();
}

// If the certificate or key fails to load, ctx_ stays unset and no thread starts; the same holds
// when listening fails.
TlsFront::TlsFront(std::uint16_t backendPort, std::uint16_t port) : backendPort_(backendPort) {
    const LoopbackCert& cert = loopbackCert();
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    if (!ctx || SSL_CTX_use_certificate_file(ctx, cert.certFile.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx, cert.keyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
        SSL_CTX_free(ctx);
        return;
    }
    ctx_ = ctx;
    listenFd_ = listen(port);
    if (listenFd_ < 0) return;
    acceptor_ = std::thread([this] { acceptLoop(); });
}

// Shutting down the listener wakes an acceptor in accept, notify_all wakes one waiting on cv_ or
// in refuse, and each relay sees stopping_ after at most one 50 ms poll.
TlsFront::~TlsFront() {
    stopping_ = true;
    {
        std::lock_guard<std::mutex> lk(m_);
        if (listenFd_ >= 0) ::shutdown(listenFd_, SHUT_RDWR);
        cv_.notify_all();
    }
    if (acceptor_.joinable()) acceptor_.join();
    for (auto& t : relays_) t.join();
    if (listenFd_ >= 0) ::close(listenFd_);
    SSL_CTX_free(static_cast<SSL_CTX*>(ctx_));
}

// SO_REUSEADDR lets refuse(false) bind the same port again right after it was closed.
int TlsFront::listen(std::uint16_t port) {
    // Reused: after a refusal the same number listens again.
    const int fd = bindLoopback(SOCK_STREAM, port, true);
    if (fd < 0) return -1;
    if (::listen(fd, 16) != 0) {
        ::close(fd);
        return -1;
    }
    port_ = port;
    return fd;
}

void TlsFront::refuse(bool on) {
    std::unique_lock<std::mutex> lk(m_);
    if (on == refusing_) return;
    refusing_ = on;
    if (on) {
        // An acceptor inside accept() closes the listener itself, so that it
        // never accepts on a number the system has handed to someone else;
        // one that is not (waiting, or not started yet) leaves it to us.
        if (listenFd_ >= 0 && !inAccept_) {
            ::close(listenFd_);
            listenFd_ = -1;
            return;
        }
        if (listenFd_ >= 0) ::shutdown(listenFd_, SHUT_RDWR);
        // Waits until the acceptor, woken by the shutdown, has closed the listener, so
        // refuse(true) returns only once the port no longer accepts.
        cv_.wait(lk, [&] { return listenFd_ < 0 || stopping_; });
        return;
    }
    // If binding fails, listenFd_ is -1 and the acceptor keeps waiting.
    listenFd_ = listen(port_);
    cv_.notify_all();
}

void TlsFront::dropAll() {
    // Every relay running now sees a generation other than the one it read at the start and ends;
    // connections accepted later relay normally.
    ++dropGeneration_;
}

void TlsFront::acceptLoop() {
    for (;;) {
        int fd;
        {
            std::unique_lock<std::mutex> lk(m_);
            cv_.wait(lk, [&] { return stopping_ || (!refusing_ && listenFd_ >= 0); });
            if (stopping_) return;
            fd = listenFd_;
            // inAccept_ tells refuse that this thread, not refuse, will close the listener.
            inAccept_ = true;
        }
        const int c = ::accept(fd, nullptr, nullptr);
        std::lock_guard<std::mutex> lk(m_);
        inAccept_ = false;
        if (c < 0) {
            // An accept woken by refuse's shutdown closes the listener here and wakes refuse.
            if (refusing_ && listenFd_ >= 0) {
                ::close(listenFd_);
                listenFd_ = -1;
                cv_.notify_all();
            }
            if (stopping_) return;
            continue;
        }
        if (stopping_) {
            ::close(c);
            return;
        }
        relays_.emplace_back([this, c] { relay(c); });
    }
}

void TlsFront::relay(int fd) {
    // OpenSSL writes with write(): a client gone meanwhile must be an error
    // of this connection, not the end of the test process.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    const int back = connectBackend(backendPort_);
    SSL* ssl = SSL_new(static_cast<SSL_CTX*>(ctx_));
    // The 20 s receive timeout bounds the blocking handshake, which runs before the socket is made
    // non-blocking.
    timeval tv{20, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    bool ok = back >= 0 && ssl && SSL_set_fd(ssl, fd) == 1 && SSL_accept(ssl) == 1;
    if (ok) {
        ++handshakes_;
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    const unsigned generation = dropGeneration_;
    char buf[16384];
    while (ok && !stopping_ && generation == dropGeneration_) {
        pollfd p[2] = {{fd, POLLIN, 0}, {back, POLLIN, 0}};
        // Decrypted bytes already buffered in SSL_pending are invisible to poll, so poll is
        // skipped while any remain. The 50 ms timeout lets the loop recheck stopping_ and the
        // generation.
        if (SSL_pending(ssl) == 0 && ::poll(p, 2, 50) <= 0) continue;
        if (SSL_pending(ssl) > 0 || p[0].revents) {
            const int n = SSL_read(ssl, buf, sizeof buf);
            if (n > 0) {
                ok = writeAll(back, buf, static_cast<std::size_t>(n));
            } else {
                const int err = SSL_get_error(ssl, n);
                // On a non-blocking socket, wanting more reading or writing only means retry
                // later; any other result ends the relay.
                ok = err == SSL_ERROR_WANT_READ || err == SSL_ERROR_WANT_WRITE;
            }
        }
        if (ok && p[1].revents) {
            const ssize_t n = ::recv(back, buf, sizeof buf, 0);
            // A backend recv of 0 or less, such as the backend closing, ends the relay.
            ok = n > 0 && sslWriteAll(ssl, fd, buf, static_cast<std::size_t>(n));
        }
    }
    if (ssl) {
        SSL_shutdown(ssl);
        SSL_free(ssl);
    }
    // Clears errors a failed connection or shutdown left in this thread's OpenSSL error queue.
    ERR_clear_error();
    if (back >= 0) ::close(back);
    ::shutdown(fd, SHUT_RDWR);
    ::close(fd);
}

}  // namespace orvtest
