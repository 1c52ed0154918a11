#pragma once
// Loopback servers for the web client tests: a scripted raw TCP server (each
// accepted connection runs the next script step), optionally speaking TLS with
// a CA made at test time. Every blocking call is bounded.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/win/clock.h"

namespace webtest {

// One accepted connection, plain or TLS.
class Peer {
public:
    Peer(int fd, SSL* ssl) : fd_(fd), ssl_(ssl) {
        timeval tv{3, 0};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
        int one = 1;
        setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    ~Peer() { close(); }

    // Reads until `delim` has arrived; returns everything read up to and
    // including it ("" on close or time-out).
    std::string readUntil(const std::string& delim) {
        while (true) {
            const auto pos = pending_.find(delim);
            if (pos != std::string::npos) {
                std::string out = pending_.substr(0, pos + delim.size());
                pending_.erase(0, pos + delim.size());
                return out;
            }
            if (!fill()) return {};
        }
    }
    std::string readExactly(std::size_t n) {
        while (pending_.size() < n)
            if (!fill()) return {};
        std::string out = pending_.substr(0, n);
        pending_.erase(0, n);
        return out;
    }
    // A whole request: head, then the body by Content-Length.
    std::string readRequest() {
        std::string head = readUntil("\r\n\r\n");
        if (head.empty()) return {};
        std::string lower = head;
        for (auto& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        const auto cl = lower.find("content-length: ");
        if (cl != std::string::npos) head += readExactly(std::stoul(head.substr(cl + 16)));
        return head;
    }
    // True when the peer closed (or sent nothing) within the bound.
    bool closedByPeer() { return pending_.empty() && !fill(); }

    void write(const std::string& data) {
        if (ssl_)
            SSL_write(ssl_, data.data(), static_cast<int>(data.size()));
        else
            (void)::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
    }
    void close() {
        if (ssl_) {
            SSL_shutdown(ssl_);
            SSL_free(ssl_);
            ssl_ = nullptr;
        }
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    int fd() const { return fd_; }
    // Switches a plain connection to TLS as the server side (after CONNECT).
    bool startTls(SSL_CTX* ctx) {
        ssl_ = SSL_new(ctx);
        SSL_set_fd(ssl_, fd_);
        return SSL_accept(ssl_) == 1;
    }
    std::string pending_;
    // Keeps a request text for the test to look at.
    std::function<void(const std::string&)> record;

private:
    bool fill() {
        char buf[4096];
        const long n = ssl_ ? SSL_read(ssl_, buf, sizeof buf) : ::recv(fd_, buf, sizeof buf, 0);
        if (n <= 0) return false;
        pending_.append(buf, static_cast<std::size_t>(n));
        return true;
    }
    int fd_;
    SSL* ssl_;
};

using Script = std::function<void(Peer&)>;

// Accepts connections on 127.0.0.1 and runs one script per connection, in
// order; the last script serves every further connection. In turn: one
// connection at a time, the next one waiting until the script before it has
// ended. At once: each connection on a thread of its own, for a client that
// keeps several open together (its scripts must not share unguarded state).
enum class Serve { inTurn, atOnce };

class ScriptedServer {
public:
    explicit ScriptedServer(std::vector<Script> scripts, SSL_CTX* tls = nullptr,
                            Serve serve = Serve::inTurn)
        : scripts_(std::move(scripts)), tls_(tls), serve_(serve) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(listener_, 16);
        socklen_t len = sizeof addr;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { loop(); });
    }
    ~ScriptedServer() {
        stop_ = true;
        {
            // A script may wait on a connection its client keeps open: end it
            // now rather than after the read time-out.
            std::lock_guard<std::mutex> lock(mutex_);
            for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
        }
        ::shutdown(listener_, SHUT_RDWR);  // wakes the accept loop's poll
        thread_.join();
        for (auto& w : workers_) w.join();
        ::close(listener_);
    }
    unsigned short port() const { return port_; }
    std::string hostPort() const { return "127.0.0.1:" + std::to_string(port_); }
    int accepts() const { return accepts_; }
    // Every request text the scripts recorded.
    std::vector<std::string> requests() {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }
    void record(const std::string& r) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            requests_.push_back(r);
        }
        recorded_.notify_all();
    }
    // True once at least n requests were recorded, within the limit.
    bool waitForRequests(std::size_t n,
                         std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        std::unique_lock<std::mutex> lock(mutex_);
        return recorded_.wait_for(lock, limit, [&] { return requests_.size() >= n; });
    }

private:
    void loop() {
        // A write to a connection that the client or the destructor has closed
        // fails with EPIPE instead of ending the program: TLS writes cannot ask
        // for MSG_NOSIGNAL. For this thread and the ones it starts only.
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        // Bounded: a test ends within seconds, and the destructor stops it.
        for (int idle = 0; !stop_ && idle < 600; ++idle) {
            pollfd p{listener_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0) continue;
            const int fd = ::accept(listener_, nullptr, nullptr);
            if (fd < 0) continue;
            idle = 0;
            const int n = accepts_++;
            int own;
            {
                // Our own descriptor of the connection, for the destructor:
                // the script may close fd at any time and its number be reused.
                std::lock_guard<std::mutex> lock(mutex_);
                own = ::dup(fd);
                open_.push_back(own);
                if (stop_) ::shutdown(own, SHUT_RDWR);
            }
            if (serve_ == Serve::atOnce)
                workers_.emplace_back([this, fd, own, n] { serve(fd, own, n); });
            else
                serve(fd, own, n);
        }
    }
    void serve(int fd, int own, int n) {
        SSL* ssl = nullptr;
        bool ready = true;
        if (tls_) {
            ssl = SSL_new(tls_);
            SSL_set_fd(ssl, fd);
            timeval tv{3, 0};
            setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
            if (SSL_accept(ssl) != 1) {
                SSL_free(ssl);
                ::close(fd);
                ready = false;
            }
        }
        if (ready) {
            Peer peer(fd, ssl);
            peer.record = [this](const std::string& r) { record(r); };
            const auto& script =
                scripts_[std::min<std::size_t>(static_cast<std::size_t>(n), scripts_.size() - 1)];
            if (script) script(peer);
        }
        std::lock_guard<std::mutex> lock(mutex_);
        open_.erase(std::find(open_.begin(), open_.end(), own));
        ::close(own);
    }

    std::vector<Script> scripts_;
    SSL_CTX* tls_;
    const Serve serve_;
    int listener_ = -1;
    unsigned short port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> accepts_{0};
    std::thread thread_;
    std::vector<std::thread> workers_;  // at once: one per connection
    std::mutex mutex_;
    std::vector<int> open_;  // our duplicates of the connections being served
    std::condition_variable recorded_;
    std::vector<std::string> requests_;
};

// Moves a ManualClock on while a client waits for a time-out: once `from()`
// holds (the client is waiting), stepMs every real millisecond, until
// destroyed.
class ClockMover {
public:
    ClockMover(win::ManualClock& clock, std::function<bool()> from, std::uint64_t stepMs = 50)
        : thread_([this, &clock, from = std::move(from), stepMs] {
              while (!stop_ && !from()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
              while (!stop_) {
                  clock.advanceMs(stepMs);
                  std::this_thread::sleep_for(std::chrono::milliseconds(1));
              }
          }) {}
    ~ClockMover() {
        stop_ = true;
        thread_.join();
    }
    ClockMover(const ClockMover&) = delete;
    ClockMover& operator=(const ClockMover&) = delete;

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Answers every request on the connection with `answer`, keeping it open.
inline Script answerAll(std::string answer, int maxRequests = 100) {
    return [answer, maxRequests](Peer& p) {
        for (int i = 0; i < maxRequests; ++i) {
            const std::string r = p.readRequest();
            if (r.empty()) return;
            if (maxRequests <= 100) p.record(r);
            p.write(answer);
        }
    };
}

// Records every request, on whichever connection it comes, and answers the
// n-th one with replies[n] (the last reply serves the rest); the connection
// stays open for more requests until the peer closes it.
inline Script answerInTurn(std::vector<std::string> replies) {
    struct Turns {
        std::vector<std::string> replies;
        std::atomic<std::size_t> next{0};
    };
    auto turns = std::make_shared<Turns>();
    turns->replies = std::move(replies);
    return [turns](Peer& p) {
        for (int i = 0; i < 1000; ++i) {
            const std::string r = p.readRequest();
            if (r.empty()) return;
            const std::size_t n = turns->next++;
            p.record(r);
            p.write(turns->replies[std::min(n, turns->replies.size() - 1)]);
        }
    };
}

// Records the request and never answers: holds the connection until the
// peer closes it, at most 20 s.
inline Script neverAnswer() {
    return [](Peer& p) {
        const std::string r = p.readRequest();
        if (r.empty()) return;
        p.record(r);
        for (int i = 0; i < 200; ++i) {
            pollfd f{p.fd(), POLLIN, 0};
            if (::poll(&f, 1, 100) == 0) continue;
            char c;
            if (::recv(p.fd(), &c, 1, 0) <= 0) return;
        }
    };
}

// A CA and server certificates made with the openssl command in a scratch
// folder, once per test program.
class TestPki {
public:
    static TestPki& instance() {
        static TestPki pki;
        return pki;
    }
    std::string caFile() const { return dir_ + "/ca.pem"; }
    // Server context whose certificate names `san` (e.g. "DNS:localhost").
    SSL_CTX* serverContext(const std::string& name) {
        SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
        SSL_CTX_use_certificate_chain_file(ctx, (dir_ + "/" + name + ".pem").c_str());
        SSL_CTX_use_PrivateKey_file(ctx, (dir_ + "/" + name + ".key").c_str(), SSL_FILETYPE_PEM);
        return ctx;
    }
    bool ok() const { return ok_; }

private:
    TestPki() {
        const char* tmp = std::getenv("TMPDIR");
        dir_ = std::string(tmp ? tmp : "/tmp") + "/webpki";
        std::filesystem::create_directories(dir_);
        auto run = [](const std::string& cmd) {
            return std::system((cmd + " >/dev/null 2>&1").c_str()) == 0;
        };
        const std::string d = dir_;
        ok_ = run("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=TestCA -keyout " +
                  d + "/ca.key -out " + d + "/ca.pem");
        const std::pair<const char*, const char*> certs[] = {
            {"good", "DNS:localhost,IP:127.0.0.1,DNS:secure.test"},
            {"wrong", "DNS:wrong.test"},
        };
        for (auto& c : certs) {
            const std::string n = d + "/" + c.first;
            std::ofstream(n + ".ext") << "subjectAltName=" << c.second << "\n";
            ok_ = ok_ &&
                  run("openssl req -newkey rsa:2048 -nodes -subj /CN=" + std::string(c.first) +
                      " -keyout " + n + ".key -out " + n + ".csr") &&
                  run("openssl x509 -req -in " + n + ".csr -CA " + d + "/ca.pem -CAkey " + d +
                      "/ca.key -CAcreateserial -days 2 -extfile " + n + ".ext -out " + n + ".pem");
        }
    }
    std::string dir_;
    bool ok_ = false;
};

}  // namespace webtest
