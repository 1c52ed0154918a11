/*
 * Runs loopback TCP and UDP servers for tests of the service framing, along with the socket and
 * framing helpers they share. FrameServer binds a free port and starts an acceptor thread. Each
 * accepted connection gets a reader thread that cuts the stream into frames by their little-endian
 * length, records each frame, and answers it. The answer follows whatever echo, script or silence
 * last set, written in the mode set by writes. All shared state sits under one mutex, and its
 * condition variable wakes waitConnections and waitFrames whenever a connection or frame is added.
 * UdpEchoServer polls one datagram socket, echoes each datagram, and remembers the sender so that
 * either its own socket or a second one on another port can send back.
 */
#include "testing/frame_server.h"

#include <arpa/inet.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace orvtest {

namespace {

// Assembles four bytes least significant first, whatever the host's byte order: bytes 0F 00 00 00
// give 15.
std::uint32_t le32(const char* p) {
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return std::uint32_t(u[0]) | std::uint32_t(u[1]) << 8 | std::uint32_t(u[2]) << 16 |
           std::uint32_t(u[3]) << 24;
}

// Appends the low `bytes` bytes of v, least significant first, so putLe(s, 15, 4) appends 0F 00 00
// 00; any higher bytes of v are dropped.
void putLe(std::string& s, std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

}  // namespace

// Loops because send may take only part of the buffer. MSG_NOSIGNAL turns a write to a closed peer
// into an error return rather than a SIGPIPE. Any zero or negative return gives false, and the
// caller cannot tell how much was sent.
bool writeAll(int fd, const char* p, std::size_t n) {
    while (n) {
        const ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
        if (w <= 0) return false;
        p += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

int bindLoopback(int type, std::uint16_t& port, bool reuse) {
    const int fd = ::socket(AF_INET, type, 0);
    const int one = 1;
    if (reuse) ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    // Reads the port back from the socket, so a request for port 0 stores the number the system
    // picked.
    port = boundPort(fd);
    return fd;
}

std::uint16_t boundPort(int fd) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    return ntohs(a.sin_port);
}

// The length counts the whole packet: its own 4 bytes, 4 of URI, 2 of resource code and the body.
// A 5-byte body gives a length of 15 and a 15-byte string.
std::string frame(std::uint32_t uri, std::string_view body, std::uint16_t res) {
    std::string s;
    putLe(s, body.size() + 10, 4);
    putLe(s, uri, 4);
    putLe(s, res, 2);
    s.append(body);
    return s;
}

std::uint32_t loopbackIp() {
    return htonl(INADDR_LOOPBACK);
}

// Port 0 here lets the system choose port_. The acceptor starts last because it uses listenFd_ at
// once.
FrameServer::FrameServer() {
    listenFd_ = bindLoopback(SOCK_STREAM, port_);
    ::listen(listenFd_, 16);
    acceptor_ = std::thread([this] { acceptLoop(); });
}

// Shutting down each connection under the lock ends its reader's recv, and shutting down the
// listener ends the blocked accept so the acceptor sees stopping_. Descriptors are closed only
// after every thread is joined.
FrameServer::~FrameServer() {
    {
        std::lock_guard<std::mutex> lk(m_);
        stopping_ = true;
        for (int fd : fds_) ::shutdown(fd, SHUT_RDWR);
    }
    ::shutdown(listenFd_, SHUT_RDWR);
    acceptor_.join();
    for (auto& t : readers_) t.join();
    for (int fd : fds_) ::close(fd);
    ::close(listenFd_);
}

void FrameServer::echo() {
    std::lock_guard<std::mutex> lk(m_);
    // An empty script_ makes serve answer each frame with the frame itself.
    script_ = nullptr;
    silent_ = false;
}

void FrameServer::script(Script answers) {
    std::lock_guard<std::mutex> lk(m_);
    script_ = std::move(answers);
    silent_ = false;
}

void FrameServer::silence() {
    std::lock_guard<std::mutex> lk(m_);
    silent_ = true;
}

void FrameServer::writes(Writes mode, std::size_t chunk) {
    std::lock_guard<std::mutex> lk(m_);
    writes_ = mode;
    // A chunk of 0 becomes 1, so the Split loop in writeAnswers always advances.
    chunk_ = chunk ? chunk : 1;
}

void FrameServer::sendRaw(const std::string& bytes, bool thenClose) {
    std::lock_guard<std::mutex> lk(m_);
    if (fds_.empty()) return;
    // Descriptors stay in fds_ after shutdown until the destructor, so this is the newest accepted
    // connection even if it was already shut down. Reader answers are written outside the lock and
    // may interleave with these bytes.
    writeAll(fds_.back(), bytes.data(), bytes.size());
    if (thenClose) ::shutdown(fds_.back(), SHUT_RDWR);
}

void FrameServer::closeAll() {
    std::lock_guard<std::mutex> lk(m_);
    // Shut down but not closed, so the reader threads' recv returns and the descriptors stay valid
    // until the destructor closes them.
    for (int fd : fds_) ::shutdown(fd, SHUT_RDWR);
}

bool FrameServer::waitConnections(std::size_t n, std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lk(m_);
    // accepted_ counts every connection since construction, not the open ones.
    return cv_.wait_for(lk, limit, [&] { return accepted_ >= n; });
}

bool FrameServer::waitFrames(std::size_t n, std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lk(m_);
    // frames_ is never cleared, so n counts every frame since construction.
    return cv_.wait_for(lk, limit, [&] { return frames_.size() >= n; });
}

std::vector<std::string> FrameServer::frames() {
    std::lock_guard<std::mutex> lk(m_);
    return frames_;
}

std::size_t FrameServer::connections() {
    std::lock_guard<std::mutex> lk(m_);
    return accepted_;
}

void FrameServer::acceptLoop() {
    for (;;) {
        // Blocks without the lock. Taking it afterwards makes the stopping_ check and the push
        // into fds_ one step against the destructor's shutdown loop: a connection accepted during
        // shutdown is either closed here or shut down there.
        const int fd = ::accept(listenFd_, nullptr, nullptr);
        std::lock_guard<std::mutex> lk(m_);
        if (fd < 0 || stopping_) {
            if (fd >= 0) ::close(fd);
            return;
        }
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        fds_.push_back(fd);
        ++accepted_;
        readers_.emplace_back([this, fd] { serve(fd); });
        cv_.notify_all();
    }
}

// Bytes accumulate in acc, and every complete frame is peeled off; a frame split across recv calls
// waits in acc for its remaining bytes.
void FrameServer::serve(int fd) {
    std::string acc;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) return;
        acc.append(buf, static_cast<std::size_t>(n));
        while (acc.size() >= 4) {
            const std::uint32_t len = le32(acc.data());
            // Below 10 cannot hold the header and above 4 MiB is refused; either way the stream
            // can no longer be split, so the connection is closed.
            if (len < 10 || len > 4u * 1024 * 1024) {
                ::shutdown(fd, SHUT_RDWR);
                return;
            }
            if (acc.size() < len) break;
            std::string f = acc.substr(0, len);
            acc.erase(0, len);
            std::vector<std::string> answers;
            Script script;
            bool silent;
            {
                std::lock_guard<std::mutex> lk(m_);
                frames_.push_back(f);
                // The behaviour is copied under the lock, so a change made meanwhile applies from
                // the next frame on, and the script runs without holding m_.
                script = script_;
                silent = silent_;
                cv_.notify_all();
            }
            // Outside the lock: a script may take its time (a slow server).
            if (!silent) answers = script ? script(f) : std::vector<std::string>{f};
            // When silent, answers is empty and nothing is written in any mode.
            writeAnswers(fd, answers);
        }
    }
}

void FrameServer::writeAnswers(int fd, const std::vector<std::string>& answers) {
    Writes mode;
    std::size_t chunk;
    {
        std::lock_guard<std::mutex> lk(m_);
        mode = writes_;
        chunk = chunk_;
    }
    if (mode == Writes::Whole) {
        for (const auto& a : answers) writeAll(fd, a.data(), a.size());
        return;
    }
    std::string all;
    for (const auto& a : answers) all += a;
    if (mode == Writes::Coalesced) {
        writeAll(fd, all.data(), all.size());
        return;
    }
    // Example: answers totalling 7 bytes with chunk 3 go out as writes of 3, 3 and 1 bytes.
    for (std::size_t off = 0; off < all.size(); off += chunk) {
        writeAll(fd, all.data() + off, std::min(chunk, all.size() - off));
        // Paces the pieces so that the reader sees them apart; correctness of
        // the reader never depends on it.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

// The foreign socket gets its own free port, so its datagrams come from a source the client never
// sent to.
UdpEchoServer::UdpEchoServer() {
    fd_ = bindLoopback(SOCK_DGRAM, port_);
    std::uint16_t other = 0;
    foreignFd_ = bindLoopback(SOCK_DGRAM, other);
    thread_ = std::thread([this] { loop(); });
}

UdpEchoServer::~UdpEchoServer() {
    {
        std::lock_guard<std::mutex> lk(m_);
        stopping_ = true;
    }
    thread_.join();
    ::close(fd_);
    ::close(foreignFd_);
}

void UdpEchoServer::loop() {
    char buf[65536];
    for (;;) {
        {
            std::lock_guard<std::mutex> lk(m_);
            if (stopping_) return;
        }
        pollfd p{fd_, POLLIN, 0};
        // The 20 ms timeout bounds how long stopping_ goes unchecked, which is what lets the
        // destructor's join return. Timeouts and errors just retry.
        if (::poll(&p, 1, 20) <= 0) continue;
        sockaddr_in from{};
        socklen_t len = sizeof from;
        const ssize_t n =
            ::recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
        if (n < 0) continue;
        {
            std::lock_guard<std::mutex> lk(m_);
            // Each datagram replaces the peer, so peer() is the latest sender; havePeer_ stays
            // true once set.
            peer_ = from;
            havePeer_ = true;
            ++received_;
            cv_.notify_all();
        }
        ::sendto(fd_, buf, static_cast<std::size_t>(n), 0, reinterpret_cast<sockaddr*>(&from), len);
    }
}

bool UdpEchoServer::waitPeer(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lk(m_);
    return cv_.wait_for(lk, limit, [&] { return havePeer_; });
}

sockaddr_in UdpEchoServer::peer() {
    std::lock_guard<std::mutex> lk(m_);
    return peer_;
}

void UdpEchoServer::sendFromForeign(const std::string& bytes) {
    // Sends to the latest recorded peer; waitPeer is what ensures one has been recorded.
    const sockaddr_in to = peer();
    ::sendto(foreignFd_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to),
             sizeof to);
}

void UdpEchoServer::sendFromServer(const std::string& bytes) {
    const sockaddr_in to = peer();
    ::sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

std::size_t UdpEchoServer::received() {
    std::lock_guard<std::mutex> lk(m_);
    return received_;
}

}  // namespace orvtest
