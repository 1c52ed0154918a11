/*
 * Runs a loopback TCP server on a kernel-chosen port. Its one thread accepts connections one at a
 * time, reads a single newline-ended request, answers it with morvane::accountServiceAnswer for
 * the fixed account, and journals the request's command and whether the answer holds "set". A
 * self-pipe ends the thread: the destructor writes one byte to it, and both the accept wait and
 * every read wait watch it. requests() and waitRequests() read the journal under the same mutex
 * that answer() fills it under, and the condition variable signals each new entry. If any setup
 * step fails, the port stays 0 and no thread starts.
 */
#include "testing/fake_account_service.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <utility>

#include <nlohmann/json.hpp>

namespace orvtest {

namespace {

// A request still without a newline after about this many bytes (1 MiB) is dropped unanswered.
constexpr std::size_t kMaxRequest = 1 << 20;
// Each wait for more request bytes gives up after 5 seconds, so a silent client cannot hold the
// single serving thread forever.
constexpr int kReadLimitMs = 5000;

}  // namespace

FakeAccountService::FakeAccountService(morvane::SimulatedAccount account)
    : account_(std::move(account)) {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Port 0 in the zeroed address lets the kernel pick a free port, which getsockname reads back.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (listenFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr*>(&a), len) != 0 ||
        ::listen(listenFd_, 16) != 0 ||
        ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&a), &len) != 0 ||
        ::pipe2(stopFd_, O_CLOEXEC) != 0)
        return;
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { serve(); });
}

FakeAccountService::~FakeAccountService() {
    // One byte on the pipe makes both poll loops in the serving thread return.
    if (stopFd_[1] >= 0) (void)!::write(stopFd_[1], "x", 1);
    if (thread_.joinable()) thread_.join();
    for (int fd : {listenFd_, stopFd_[0], stopFd_[1]})
        if (fd >= 0) ::close(fd);
}

std::vector<FakeAccountService::Request> FakeAccountService::requests() const {
    std::lock_guard<std::mutex> g(m_);
    return requests_;
}

bool FakeAccountService::waitRequests(std::size_t n, std::chrono::milliseconds limit) const {
    std::unique_lock<std::mutex> lk(m_);
    // Returns false if fewer than n requests were journalled within limit; the predicate is
    // rechecked on each wake.
    return cv_.wait_for(lk, limit, [&] { return requests_.size() >= n; });
}

void FakeAccountService::serve() {
    for (;;) {
        pollfd p[2] = {{listenFd_, POLLIN, 0}, {stopFd_[0], POLLIN, 0}};
        // A failed poll is simply retried.
        if (::poll(p, 2, -1) < 0) continue;
        // Any event on the stop pipe ends the thread, even if a connection is also waiting.
        if (p[1].revents) return;
        if (!(p[0].revents & POLLIN)) continue;
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        answer(fd);
        ::close(fd);
    }
}

void FakeAccountService::answer(int fd) {
    std::string in;
    char buf[4096];
    while (in.find('\n') == std::string::npos && in.size() <= kMaxRequest) {
        pollfd p[2] = {{fd, POLLIN, 0}, {stopFd_[0], POLLIN, 0}};
        // A timeout, a poll error or a stop request drops the connection, unanswered and
        // unjournalled.
        if (::poll(p, 2, kReadLimitMs) <= 0 || p[1].revents) return;
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) return;
        in.append(buf, static_cast<std::size_t>(n));
    }
    if (in.find('\n') == std::string::npos) return;  // too long: no answer
    // Only the first line is the request; bytes after the newline are ignored.
    in.resize(in.find('\n'));
    const std::string out = morvane::accountServiceAnswer(account_, in) + "\n";
    Request r;
    // Parsing does not throw: malformed text leaves the command empty. A non-string op_cmd is kept
    // as its JSON text, e.g. 5 becomes "5".
    const nlohmann::json req = nlohmann::json::parse(in, nullptr, false);
    if (req.is_object() && req.contains("op_cmd"))
        r.command =
            req["op_cmd"].is_string() ? req["op_cmd"].get<std::string>() : req["op_cmd"].dump();
    const nlohmann::json ans = nlohmann::json::parse(out, nullptr, false);
    // The login outcome comes from the answer, not the request: it counts as accepted when the
    // answer object carries "set".
    r.accepted = ans.is_object() && ans.contains("set");
    {
        // Journalled before the answer goes: a client that has its answer
        // finds its request in requests().
        std::lock_guard<std::mutex> g(m_);
        requests_.push_back(std::move(r));
        cv_.notify_all();
    }
    for (std::size_t sent = 0; sent < out.size();) {
        // MSG_NOSIGNAL keeps a client that hung up from raising SIGPIPE. A failed send just stops
        // sending; the request stays journalled.
        const ssize_t n = ::send(fd, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
    }
}

}  // namespace orvtest
