/*
 * Implements local endpoints as listening Unix stream sockets, one connection per message. A
 * sender connects, checks through SO_PEERCRED that the listener runs as the same user (and, when
 * asked, as a given pid), then writes a 44-byte little-endian header, the sender name and any
 * data; for copy-data it waits for a one-byte acknowledgement. receive accepts connections one at
 * a time, applies the same user check and size limits, and drops a connection that fails them
 * before taking the next. create replaces an existing socket file only when a connection to it is
 * refused.
 */
#include "platform/win/endpoint.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/win/folders.h"

namespace win {
namespace {

constexpr std::uint32_t kMagic = 0x4D56524F;  // "ORVM"
constexpr std::uint32_t kKindPost = 1;
constexpr std::uint32_t kKindCopyData = 2;
// Magic, kind, message and dataId at bytes 0 to 15, wParam at 16, lParam at 24, then sender
// length, data length and a zero field at 32 to 43: 44 bytes.
constexpr std::size_t kHeaderSize = 4 * 4 + 8 * 2 + 4 * 3;
// 16 MiB (16777216 bytes); checked by both the sender and the receiver.
constexpr std::uint32_t kMaxData = 16u << 20;
constexpr std::uint32_t kMaxSender = 256;
// A connected peer must deliver its message within this time.
constexpr int kPeerTimeoutMs = 2000;

// Little-endian whatever the host, byte i holding bits 8i to 8i+7.
void put32(unsigned char* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
void put64(unsigned char* p, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
std::uint32_t get32(const unsigned char* p) {
    std::uint32_t v = 0;
    // Built from the high byte down; bytes 01 02 03 04 give 0x04030201.
    for (int i = 3; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}
std::uint64_t get64(const unsigned char* p) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

void setTimeouts(int fd, int ms) {
    // 2500 ms becomes 2 s and 500000 µs; set for both directions so a stalled peer makes a read or
    // send fail instead of blocking.
    timeval tv{ms / 1000, (ms % 1000) * 1000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// The peer's credentials (for a connection to an endpoint: the process that
// made it listen); false when they cannot be read or are another user's.
bool sameUser(int fd, pid_t* pid = nullptr) {
    ucred cred{};
    socklen_t len = sizeof cred;
    // Compared against the real uid of this process.
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != getuid())
        return false;
    if (pid) *pid = cred.pid;
    return true;
}

bool readAll(int fd, void* buf, std::size_t n) {
    auto* p = static_cast<unsigned char*>(buf);
    while (n) {
        const ssize_t r = read(fd, p, n);
        if (r < 0 && errno == EINTR) continue;
        // End of stream before n bytes is a failure; short reads just continue.
        if (r <= 0) return false;
        p += r;
        n -= static_cast<std::size_t>(r);
    }
    return true;
}

bool writeAll(int fd, const void* buf, std::size_t n) {
    const auto* p = static_cast<const unsigned char*>(buf);
    while (n) {
        // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of a SIGPIPE.
        const ssize_t r = send(fd, p, n, MSG_NOSIGNAL);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        p += r;
        n -= static_cast<std::size_t>(r);
    }
    return true;
}

bool fillAddress(const std::string& path, sockaddr_un& addr) {
    // The path must leave room for the NUL in sun_path, which the zeroing supplies.
    if (path.empty() || path.size() >= sizeof addr.sun_path) return false;
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.data(), path.size());
    return true;
}

// owner: the process that must hold the endpoint (0: any of this user's).
int connectTo(const std::string& name, int timeoutMs, pid_t owner = 0) {
    sockaddr_un addr;
    if (!fillAddress(endpointPath(name), addr)) return -1;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    // A timeout of 0 or less falls back to kPeerTimeoutMs, so plain posts get 2000 ms for their
    // reads and writes.
    setTimeouts(fd, timeoutMs > 0 ? timeoutMs : kPeerTimeoutMs);
    pid_t peer = 0;
    // A listener of another user, or of a pid other than a nonzero owner, is refused and the
    // socket closed.
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || !sameUser(fd, &peer) ||
        (owner > 0 && peer != owner)) {
        close(fd);
        return -1;
    }
    return fd;
}

bool deliver(const std::string& to, std::uint32_t kind, std::uint32_t message, std::uint64_t wParam,
             std::uint64_t lParam, std::uint32_t dataId, const void* data, std::size_t size,
             const std::string& sender, int timeoutMs, pid_t owner = 0) {
    // Oversized data or sender names are refused before any connection is made.
    if (size > kMaxData || sender.size() > kMaxSender) return false;
    const int fd = connectTo(to, timeoutMs, owner);
    if (fd < 0) return false;
    unsigned char h[kHeaderSize];
    put32(h, kMagic);
    put32(h + 4, kind);
    put32(h + 8, message);
    put32(h + 12, dataId);
    put64(h + 16, wParam);
    put64(h + 24, lParam);
    put32(h + 32, static_cast<std::uint32_t>(sender.size()));
    put32(h + 36, static_cast<std::uint32_t>(size));
    put32(h + 40, 0);
    // Sender name, then data, in the order receive reads them; a size of 0 writes no data, so data
    // may then be null.
    bool ok = writeAll(fd, h, sizeof h) && writeAll(fd, sender.data(), sender.size()) &&
              (size == 0 || writeAll(fd, data, size));
    // Only copy-data waits for the receiver; a post returns once its bytes are written.
    if (ok && kind == kKindCopyData) {
        unsigned char ack = 0;
        ok = readAll(fd, &ack, 1) && ack == 1;
    }
    close(fd);
    return ok;
}

}  // namespace

std::string endpointPath(const std::string& name) {
    // A name with '/' or starting with '.' is refused, so the path stays a plain file inside the
    // runtime folder.
    if (name.empty() || name.find('/') != std::string::npos || name[0] == '.') return {};
    const std::string dir = runtimeFolder();
    if (dir.empty()) return {};
    // runtimeFolder ends in '/', so "viewer" becomes "<folder>viewer.sock".
    return dir + name + ".sock";
}

std::unique_ptr<LocalEndpoint> LocalEndpoint::create(const std::string& name) {
    const std::string path = endpointPath(name);
    sockaddr_un addr;
    if (!fillAddress(path, addr)) return nullptr;
    // Non-blocking, so accept4 after poll returns an error instead of blocking when the connection
    // is already gone.
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return nullptr;
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        // Taken: by a live endpoint, or a socket left by a process that died.
        const int probe = errno == EADDRINUSE ? connectTo(name, 500) : -1;
        if (probe >= 0 || errno != ECONNREFUSED) {
            if (probe >= 0) close(probe);
            close(fd);
            return nullptr;
        }
        unlink(path.c_str());
        if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            close(fd);
            return nullptr;
        }
    }
    // Only the owner may connect; the runtime folder is already 0700.
    chmod(path.c_str(), 0600);
    if (listen(fd, 128) != 0) {
        close(fd);
        unlink(path.c_str());
        return nullptr;
    }
    // The constructor is private, so make_unique cannot reach it.
    return std::unique_ptr<LocalEndpoint>(new LocalEndpoint(name, path, fd));
}

LocalEndpoint::LocalEndpoint(std::string name, std::string path, int fd)
    : name_(std::move(name)), path_(std::move(path)), fd_(fd) {}

LocalEndpoint::~LocalEndpoint() {
    close(fd_);
    // Removing the socket file frees the name for a later create.
    unlink(path_.c_str());
}

bool LocalEndpoint::receive(LocalMessage& out, int timeoutMs) {
    using Clock = std::chrono::steady_clock;
    // The deadline is fixed once, so retries after EINTR, failed accepts or rejected connections
    // share one budget; a negative timeout sets wait to -1, no limit.
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        int wait = -1;
        if (timeoutMs >= 0) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())
                    .count();
            // With 500 ms and a rejected connection after 300 ms, the next poll waits 200 ms.
            wait = left > 0 ? static_cast<int>(left) : 0;
        }
        pollfd p{fd_, POLLIN, 0};
        const int r = poll(&p, 1, wait);
        if (r < 0 && errno == EINTR) continue;
        // A time-out (0) or a poll error gives false.
        if (r <= 0) return false;
        const int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        // A failed accept, e.g. EAGAIN for a vanished connection, goes back to poll.
        if (c < 0) continue;
        // The peer gets kPeerTimeoutMs for each read and write.
        setTimeouts(c, kPeerTimeoutMs);
        bool ok = sameUser(c);
        unsigned char h[kHeaderSize];
        ok = ok && readAll(c, h, sizeof h) && get32(h) == kMagic;
        std::uint32_t kind = 0, senderLen = 0, dataLen = 0;
        if (ok) {
            kind = get32(h + 4);
            senderLen = get32(h + 32);
            dataLen = get32(h + 36);
            // The kind must be known, a post must carry no data, and the lengths must stay within
            // the sender's limits.
            ok = (kind == kKindPost || kind == kKindCopyData) && senderLen <= kMaxSender &&
                 dataLen <= kMaxData && (kind == kKindCopyData || dataLen == 0);
        }
        LocalMessage m;
        if (ok) {
            // Copy-data always reports WM_COPYDATA, whatever the header's message field holds.
            m.message = kind == kKindCopyData ? WM_COPYDATA : get32(h + 8);
            m.dataId = get32(h + 12);
            m.wParam = get64(h + 16);
            m.lParam = get64(h + 24);
            m.sender.resize(senderLen);
            m.data.resize(dataLen);
            ok = readAll(c, m.sender.data(), senderLen) && readAll(c, m.data.data(), dataLen);
        }
        // The acknowledgement goes out only after every byte was read; a failure to write it is
        // ignored.
        if (ok && kind == kKindCopyData) {
            const unsigned char ack = 1;
            writeAll(c, &ack, 1);
        }
        close(c);
        // A rejected connection is dropped silently and the loop takes the next.
        if (ok) {
            out = std::move(m);
            return true;
        }
    }
}

bool postLocalMessage(const std::string& to, std::uint32_t message, std::uint64_t wParam,
                      std::uint64_t lParam, const std::string& sender) {
    // A timeout of 0 means connectTo uses kPeerTimeoutMs.
    return deliver(to, kKindPost, message, wParam, lParam, 0, nullptr, 0, sender, 0);
}

bool postLocalMessageToProcess(const std::string& to, int pid, std::uint32_t message,
                               std::uint64_t wParam, std::uint64_t lParam) {
    // pid must be positive, as 0 would mean any owner in connectTo.
    return pid > 0 && deliver(to, kKindPost, message, wParam, lParam, 0, nullptr, 0, {}, 0, pid);
}

bool sendCopyData(const std::string& to, std::uint64_t wParam, std::uint32_t dataId,
                  const void* data, std::size_t size, int timeoutMs, const std::string& sender) {
    // lParam is always 0 for copy-data.
    return deliver(to, kKindCopyData, WM_COPYDATA, wParam, 0, dataId, data, size, sender,
                   timeoutMs);
}

}  // namespace win
