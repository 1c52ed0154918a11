// The account service in another process (remote_account.h): one loopback TCP
// connection per request, the request's JSON text and a newline out, the
// answer's text up to its newline back.
#include "platform/morvane/remote_account.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <mutex>

#include "base/log/zellog.h"
#include "platform/morvane/morvane_script.h"
#include "platform/win/settings.h"

namespace morvane {
namespace {

// Bounds the answer text: the check comes before each read, so an answer can grow up to one buffer
// (4096 bytes) past this before the exchange gives up.
constexpr std::size_t kMaxAnswer = 1 << 20;

// Owns one descriptor and closes it on every return path of exchange; it cannot be copied, so the
// descriptor is closed exactly once.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Waits for the descriptor until the deadline; false on time-out or error.
bool waitFor(int fd, short events, std::chrono::steady_clock::time_point deadline) {
    // The remaining time is recomputed on each pass, so a poll interrupted by a signal (EINTR) is
    // retried without running past the deadline.
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{fd, events, 0};
        const int n = ::poll(&p, 1, static_cast<int>(left.count()));
        // POLLHUP counts as ready, so a peer that closed wakes the reader and the next recv
        // returns 0; a wake with only POLLERR gives false.
        if (n > 0) return (p.revents & (events | POLLHUP)) != 0;
        if (n < 0 && errno != EINTR) return false;
    }
}

// Returns the answer without its newline, or an empty string on any failure; forward treats an
// empty answer as no answer.
std::string exchange(const RemoteAccountService& service, const std::string& request) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(service.timeoutMs);
    // The socket is non-blocking so that connecting, sending and receiving are all bounded by the
    // one deadline.
    Fd fd(::socket(service.v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (fd.get() < 0) return {};
    sockaddr_storage addr{};
    socklen_t len = 0;
    if (service.v6) {
        auto* a = reinterpret_cast<sockaddr_in6*>(&addr);
        a->sin6_family = AF_INET6;
        a->sin6_addr = in6addr_loopback;
        a->sin6_port = htons(service.port);
        len = sizeof *a;
    } else {
        auto* a = reinterpret_cast<sockaddr_in*>(&addr);
        a->sin_family = AF_INET;
        a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a->sin_port = htons(service.port);
        len = sizeof *a;
    }
    // A non-blocking connect normally reports EINPROGRESS; its outcome is known only once the
    // socket is writable, from SO_ERROR.
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), len) != 0 && errno != EINPROGRESS)
        return {};
    if (!waitFor(fd.get(), POLLOUT, deadline)) return {};
    int err = 0;
    socklen_t errLen = sizeof err;
    if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &err, &errLen) != 0 || err != 0) return {};
    const std::string out = request + "\n";
    // Sends may be partial: sent advances by what each call took, and EAGAIN or EINTR just waits
    // and tries again.
    for (std::size_t sent = 0; sent < out.size();) {
        if (!waitFor(fd.get(), POLLOUT, deadline)) return {};
        const ssize_t n = ::send(fd.get(), out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno != EAGAIN && errno != EINTR) return {};
        if (n > 0) sent += static_cast<std::size_t>(n);
    }
    std::string in;
    char buf[4096];
    // Bytes after the first newline are dropped by the substr below.
    while (in.find('\n') == std::string::npos) {
        if (in.size() > kMaxAnswer || !waitFor(fd.get(), POLLIN, deadline)) return {};
        const ssize_t n = ::recv(fd.get(), buf, sizeof buf, 0);
        if (n == 0) break;  // the whole answer, without its newline
        if (n < 0 && errno != EAGAIN && errno != EINTR) return {};
        if (n > 0) in.append(buf, static_cast<std::size_t>(n));
    }
    // Without a newline find gives npos, so substr returns everything that was read.
    return in.substr(0, in.find('\n'));
}

// On failure this only logs; no property is set and no event is raised.
void forward(const RemoteAccountService& service, const std::string& request) {
    const std::string answer = exchange(service, request);
    if (answer.empty()) {
        ZELLOG("Morvane", 1) << "account service: no answer from port " << service.port;
        return;
    }
    if (!applyAccountServiceAnswer(answer))
        ZELLOG("Morvane", 1) << "account service: an answer of another form, ignored";
}

}  // namespace

// The last colon splits host from port, so "::1:4000" gives host "::1". "[::1]:4000" splits at
// index 5 into "[::1]", and the brackets are then stripped.
bool parseRemoteAccountService(const std::string& text, RemoteAccountService& out) {
    const std::size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon + 1 >= text.size()) return false;
    std::string host = text.substr(0, colon);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    // The requests carry passwords: they never leave the machine.
    if (host != "127.0.0.1" && host != "localhost" && host != "::1") return false;
    // The port is checked after each digit, so it cannot overflow. For "localhost:99999" it fails
    // at 99999.
    unsigned long port = 0;
    for (std::size_t i = colon + 1; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        port = port * 10 + static_cast<unsigned long>(text[i] - '0');
        if (port > 65535) return false;
    }
    // Rejects "0" and "000"; an empty port was already refused by the colon check.
    if (port == 0) return false;
    out.v6 = host == "::1";
    out.port = static_cast<std::uint16_t>(port);
    return true;
}

void useRemoteAccountService(const RemoteAccountService& service) {
    // The 90015 handler stores the JSON text here, and the next 90000 takes it. swap leaves it
    // empty, so a 90000 without a new 90015 before it forwards an empty request.
    struct Pending {
        std::mutex m;
        std::string request;
    };
    auto pending = std::make_shared<Pending>();
    Script& s = Script::instance();
    s.onRequest(kStartLogin, [pending](const MorvaneRequest& r) {
        std::lock_guard<std::mutex> lock(pending->m);
        pending->request = static_cast<const MorvaneStartLoginRequest&>(r).json;
    });
    // The login record's own fields are not sent; only the JSON text stored from 90015 goes out.
    s.onRequest(kLogin, [pending, service](const MorvaneRequest&) {
        std::string request;
        {
            std::lock_guard<std::mutex> lock(pending->m);
            request.swap(pending->request);
        }
        forward(service, request);
    });
    s.onRequest(kRequestKxb, [service](const MorvaneRequest& r) {
        forward(service, static_cast<const MorvaneKxbRequest&>(r).json);
    });
}

bool remoteAccountServiceFromSettings(RemoteAccountService& out) {
    const std::string text = win::settingString("morvane", "AccountService", "");
    if (text.empty()) return false;
    if (!parseRemoteAccountService(text, out)) {
        ZELLOG("Morvane", 1) << "account service: not a loopback address: " << text;
        return false;
    }
    const long long ms = win::settingInt("morvane", "AccountServiceTimeoutMs", 5000);
    // A timeout outside 1..600000 ms falls back to 5000.
    out.timeoutMs = ms > 0 && ms <= 600000 ? static_cast<int>(ms) : 5000;
    return true;
}

}  // namespace morvane
