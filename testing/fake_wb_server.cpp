/*
 * Fakes the whiteboard peer for tests, using frames that are u32-length-prefixed little-endian
 * records built with WbWriter and read with WbReader. A thread started in the constructor polls
 * the listening socket, a wake pipe and every accepted connection. Bytes it reads are split into
 * frames by splitFrames and passed to answer(), which records each frame, runs the builder
 * registered with on() and applies any queued fault. Scripts, faults, recorded frames, the outbox
 * and the pending queue are shared with test threads under m_, while conns_ belongs to the loop
 * thread alone. push() and releaseDelayed() reach the loop through pending_ and the wake pipe once
 * a connection has been accepted, and go to the outbox before that.
 */
#include "testing/fake_wb_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "testing/frame_server.h"

namespace orvtest {

namespace {

// Upper bound on a frame's declared length; splitFrames treats anything larger as a stream it
// cannot follow.
constexpr std::uint32_t kMaxFrame = 4u * 1024 * 1024;

// Folds four bytes from the highest down, so bytes 0x10 0x00 0x00 0x00 give 16. The caller must
// ensure at + 4 does not pass the end.
std::uint32_t le32(const std::string& s, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(s[at + i]);
    return v;
}

// Splits whole frames off the front of acc; false when a length is out of
// range (the stream cannot be followed).
bool splitFrames(std::string& acc, std::vector<std::string>& out) {
    while (acc.size() >= 4) {
        const std::uint32_t len = le32(acc, 0);
        // Lengths count the 10-byte header, so a value under 10 or over kMaxFrame means the stream
        // is out of step.
        if (len < 10 || len > kMaxFrame) return false;
        // An incomplete frame stays in acc until more bytes arrive; e.g. 14 buffered bytes
        // declaring length 20 break out with nothing taken.
        if (acc.size() < len) break;
        out.push_back(acc.substr(0, len));
        acc.erase(0, len);
    }
    return true;
}

}  // namespace

// Checks the declared length against the buffer, so bytes past length are ignored and body and
// bytes cover exactly one frame. The code field is a little-endian u16 at offset 8.
bool decodeWbFrame(const std::string& bytes, WbFrame& out) {
    if (bytes.size() < 10) return false;
    out.length = le32(bytes, 0);
    // A length under 10 would make length - 10 below underflow.
    if (out.length < 10 || out.length > bytes.size()) return false;
    out.uri = le32(bytes, 4);
    out.code = static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[8]) |
                                          static_cast<unsigned char>(bytes[9]) << 8);
    out.body = bytes.substr(10, out.length - 10);
    out.bytes = bytes.substr(0, out.length);
    return true;
}

// The length counts the 10 header bytes plus the body, and the number sits in the upper 24 bits of
// the uri; e.g. number 1857 with a 6-byte body gives length 16 and uri 1857 << 8 | 88.
std::string wbFrame(std::uint32_t number, const std::string& body, std::uint16_t code) {
    WbWriter w;
    w.u32(static_cast<std::uint32_t>(body.size() + 10)).u32(number << 8 | 88).u16(code).raw(body);
    return w.bytes();
}

// Each writer appends little-endian bytes and returns *this so fields chain in wire order.
WbWriter& WbWriter::u8(std::uint8_t v) {
    bytes_.push_back(static_cast<char>(v));
    return *this;
}
WbWriter& WbWriter::u16(std::uint16_t v) {
    for (int i = 0; i < 2; ++i) bytes_.push_back(static_cast<char>(v >> (8 * i)));
    return *this;
}
WbWriter& WbWriter::u32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<char>(v >> (8 * i)));
    return *this;
}
WbWriter& WbWriter::u64(std::uint64_t v) {
    for (int i = 0; i < 8; ++i) bytes_.push_back(static_cast<char>(v >> (8 * i)));
    return *this;
}
// Strings are a u16 byte count followed by the raw bytes, with no terminator.
WbWriter& WbWriter::str(const std::string& v) {
    u16(static_cast<std::uint16_t>(v.size()));
    bytes_ += v;
    return *this;
}
// Lists are a u32 element count followed by each element in its own encoding.
WbWriter& WbWriter::strs(const std::vector<std::string>& v) {
    u32(static_cast<std::uint32_t>(v.size()));
    for (const auto& s : v) str(s);
    return *this;
}
WbWriter& WbWriter::u32s(const std::vector<std::uint32_t>& v) {
    u32(static_cast<std::uint32_t>(v.size()));
    for (auto x : v) u32(x);
    return *this;
}
WbWriter& WbWriter::raw(const std::string& v) {
    bytes_ += v;
    return *this;
}

// Shared by the fixed-width reads. Once ok_ is false, every later read returns 0 without
// advancing, so a parser can read a whole layout and check ok() once at the end.
std::uint64_t WbReader::le(int n) {
    if (!ok_ || left() < static_cast<std::size_t>(n)) {
        ok_ = false;
        return 0;
    }
    std::uint64_t v = 0;
    // Assembles from the highest byte down so the byte at at_ becomes the least significant.
    for (int i = n - 1; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(body_[at_ + i]);
    at_ += static_cast<std::size_t>(n);
    return v;
}
std::uint8_t WbReader::u8() {
    return static_cast<std::uint8_t>(le(1));
}
std::uint16_t WbReader::u16() {
    return static_cast<std::uint16_t>(le(2));
}
std::uint32_t WbReader::u32() {
    return static_cast<std::uint32_t>(le(4));
}
std::uint64_t WbReader::u64() {
    return le(8);
}
// If the prefix itself is short, nothing advances. If only the payload runs past the body, ok_ is
// cleared and at_ stays just after the prefix.
std::string WbReader::str() {
    const std::size_t n = u16();
    if (!ok_ || left() < n) {
        ok_ = false;
        return {};
    }
    std::string s = body_.substr(at_, n);
    at_ += n;
    return s;
}
std::vector<std::string> WbReader::strs() {
    std::vector<std::string> v;
    const std::uint32_t n = u32();
    // Stops at the first failed read, so a large count on a short body produces at most the
    // elements actually present.
    for (std::uint32_t i = 0; i < n && ok_; ++i) v.push_back(str());
    return v;
}
std::vector<std::uint32_t> WbReader::u32s() {
    std::vector<std::uint32_t> v;
    const std::uint32_t n = u32();
    for (std::uint32_t i = 0; i < n && ok_; ++i) v.push_back(u32());
    return v;
}

// bindLoopback fills port_ with the bound port that port() reports. The pipe exists before the
// thread starts because loop() polls its read end from the first pass. If pipe2 fails, both ends
// stay -1; poll ignores the negative fd and wake() does nothing.
FakeWbServer::FakeWbServer() {
    listenFd_ = bindLoopback(SOCK_STREAM, port_);
    ::listen(listenFd_, 8);
    if (::pipe2(wakeFds_, O_CLOEXEC | O_NONBLOCK) != 0) wakeFds_[0] = wakeFds_[1] = -1;
    thread_ = std::thread([this] { loop(); });
}

// stopping_ is set under the lock, then the pipe is written so poll() returns and loop() sees the
// flag on its next pass. conns_ may be touched here only after join(), since it belongs to the
// loop thread.
FakeWbServer::~FakeWbServer() {
    {
        std::lock_guard<std::mutex> lk(m_);
        stopping_ = true;
    }
    wake();
    thread_.join();
    for (auto& c : conns_) ::close(c.fd);
    ::close(listenFd_);
    for (int fd : wakeFds_)
        if (fd >= 0) ::close(fd);
}

// One byte on the non-blocking pipe is enough to end the loop's poll. If the pipe is full the
// write fails, but the unread bytes already keep the read end ready.
void FakeWbServer::wake() {
    const char c = 1;
    if (wakeFds_[1] >= 0) [[maybe_unused]]
        auto n = ::write(wakeFds_[1], &c, 1);
}

// Replaces any builder for that number. answer() copies the builder under the lock, so a
// replacement does not affect a call already running.
void FakeWbServer::on(std::uint32_t requestNumber, Builder builder) {
    std::lock_guard<std::mutex> lk(m_);
    scripts_[requestNumber] = std::move(builder);
}

// Appends times copies, so faults for one number queue up in order and each matching request
// consumes one. times <= 0 adds nothing.
void FakeWbServer::fault(std::uint32_t requestNumber, Fault fault, int times) {
    std::lock_guard<std::mutex> lk(m_);
    for (int i = 0; i < times; ++i) faults_[requestNumber].push_back(fault);
}

// delayed_ is swapped out first, so held replies go out in the order they were held, by the same
// route push() uses.
void FakeWbServer::releaseDelayed() {
    std::lock_guard<std::mutex> lk(m_);
    std::vector<std::string> held;
    held.swap(delayed_);
    for (const auto& f : held) deliverLocked(f);
}

// The caller holds m_. Once any connection has ever been accepted, frames go to pending_ for the
// loop thread to append to the newest connection. Before that they wait in outbox_ for
// takeOutbox().
void FakeWbServer::deliverLocked(const std::string& bytes) {
    if (accepted_ > 0) {
        pending_.push_back(bytes);
        wake();
    } else {
        outbox_.push_back(bytes);
    }
}

void FakeWbServer::push(const std::string& frame) {
    std::lock_guard<std::mutex> lk(m_);
    deliverLocked(frame);
}

// Runs the same decode, record and answer path as the socket, but on the caller's thread, with
// answers going to outbox_. Bytes of an incomplete trailing frame are not kept between calls.
void FakeWbServer::handle(const std::string& clientBytes) {
    std::string acc = clientBytes;
    std::vector<std::string> split;
    splitFrames(acc, split);
    for (const auto& f : split) {
        const auto answers = answer(f);
        std::lock_guard<std::mutex> lk(m_);
        for (const auto& a : answers) outbox_.push_back(a);
    }
}

// The swap under the lock hands back everything queued so far and leaves the outbox empty.
std::vector<std::string> FakeWbServer::takeOutbox() {
    std::lock_guard<std::mutex> lk(m_);
    std::vector<std::string> out;
    out.swap(outbox_);
    return out;
}

// Records the request and picks its builder and at most one fault under the lock, then builds
// without the lock. Frames that fail to decode are neither recorded nor answered. A fault still
// consumes its queue entry when no builder is registered.
std::vector<std::string> FakeWbServer::answer(const std::string& frameBytes) {
    WbFrame f;
    if (!decodeWbFrame(frameBytes, f)) return {};
    Builder builder;
    bool hasFault = false;
    Fault fault = Fault::Drop;
    {
        std::lock_guard<std::mutex> lk(m_);
        frames_.push_back(f);
        // Wakes waitFrames() callers, which recheck their predicate under m_.
        cv_.notify_all();
        const auto it = scripts_.find(f.number());
        if (it != scripts_.end()) builder = it->second;
        // operator[] creates an empty queue for numbers that were never faulted.
        auto& queue = faults_[f.number()];
        if (!queue.empty()) {
            hasFault = true;
            fault = queue.front();
            queue.pop_front();
        }
    }
    // Outside the lock: a builder may use the server (push a message).
    std::vector<std::string> answers = builder ? builder(f) : std::vector<std::string>{};
    if (!hasFault) return answers;
    switch (fault) {
        // The builder has already run, so side effects such as a push it made still happen.
        case Fault::Drop:
            return {};
        // Replies wait in delayed_ until releaseDelayed(); nothing goes out now.
        case Fault::Delay: {
            std::lock_guard<std::mutex> lk(m_);
            for (auto& a : answers) delayed_.push_back(std::move(a));
            return {};
        }
        case Fault::Duplicate: {
            // n is taken before the loop so the added copies are not copied again; replies A, B
            // become A, B, A, B.
            const std::size_t n = answers.size();
            for (std::size_t i = 0; i < n; ++i) answers.push_back(answers[i]);
            return answers;
        }
    }
    return answers;
}

// Returns a copy so callers can inspect it without holding the lock.
std::vector<WbFrame> FakeWbServer::frames() const {
    std::lock_guard<std::mutex> lk(m_);
    return frames_;
}

std::vector<WbFrame> FakeWbServer::frames(std::uint32_t number) const {
    std::lock_guard<std::mutex> lk(m_);
    std::vector<WbFrame> out;
    for (const auto& f : frames_)
        if (f.number() == number) out.push_back(f);
    return out;
}

// Copies the matching frames only to count them.
std::size_t FakeWbServer::count(std::uint32_t number) const {
    return frames(number).size();
}

void FakeWbServer::clearFrames() {
    std::lock_guard<std::mutex> lk(m_);
    frames_.clear();
}

// Counts every frame recorded since the last clearFrames(), not only those after this call, and
// returns false on timeout.
bool FakeWbServer::waitFrames(std::size_t n, std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lk(m_);
    return cv_.wait_for(lk, limit, [&] { return frames_.size() >= n; });
}

// Counts connections ever accepted; closed connections are not subtracted.
std::size_t FakeWbServer::connections() const {
    std::lock_guard<std::mutex> lk(m_);
    return accepted_;
}

// Each pass rebuilds the poll set: index 0 is the listener, 1 the wake pipe, then one entry per
// conns_ element in order. The handling loop below relies on that order to map fds[i] to conns_[i
// - 2].
void FakeWbServer::loop() {
    for (;;) {
        std::vector<pollfd> fds;
        fds.push_back({listenFd_, POLLIN, 0});
        fds.push_back({wakeFds_[0], POLLIN, 0});
        {
            std::lock_guard<std::mutex> lk(m_);
            if (stopping_) return;
            // Pushed frames go to the newest connection; with none open they stay in pending_
            // until one is accepted.
            if (!pending_.empty() && !conns_.empty()) {
                for (const auto& p : pending_) conns_.back().out += p;
                pending_.clear();
            }
        }
        for (const auto& c : conns_)
            fds.push_back({c.fd, static_cast<short>(POLLIN | (c.out.empty() ? 0 : POLLOUT)), 0});
        // An interrupted poll goes round again; any other error ends the thread.
        if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) return;
        // Drains the non-blocking pipe fully so the next poll blocks again.
        if (fds[1].revents) {
            char buf[64];
            while (::read(wakeFds_[0], buf, sizeof buf) > 0) {
            }
        }
        // New connections are appended after the poll set was built, so they are polled from the
        // next pass. accepted_ changes under the lock because other threads read it in
        // deliverLocked and connections().
        if (fds[0].revents & POLLIN) {
            const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                const int one = 1;
                ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                conns_.push_back(Conn{fd, {}, {}});
                std::lock_guard<std::mutex> lk(m_);
                ++accepted_;
                cv_.notify_all();
            }
        }
        for (std::size_t i = 2; i < fds.size(); ++i) {
            Conn& c = conns_[i - 2];
            if (c.fd < 0) continue;
            // A partial send leaves the unsent tail at the front of out for the next pass.
            if (fds[i].revents & POLLOUT) {
                const ssize_t w = ::send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL);
                if (w > 0) c.out.erase(0, static_cast<std::size_t>(w));
            }
            // POLLHUP and POLLERR also go through recv, whose 0 or -1 result closes the
            // connection.
            if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) {
                char buf[65536];
                const ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
                std::vector<std::string> split;
                if (n > 0) c.in.append(buf, static_cast<std::size_t>(n));
                // Closed connections are only marked with fd -1 here and removed after the loop,
                // so indices into conns_ stay valid.
                if (n <= 0 || !splitFrames(c.in, split)) {
                    ::close(c.fd);
                    c.fd = -1;
                    continue;
                }
                for (const auto& f : split)
                    for (const auto& a : answer(f)) c.out += a;
            }
        }
        std::erase_if(conns_, [](const Conn& c) { return c.fd < 0; });
    }
}

// ---- the lesson's script: reply layouts of the server messages ----

namespace {

std::vector<std::string> one(std::string frame) {
    return {std::move(frame)};
}

}  // namespace

// Registers builders for the lesson's request numbers. Each builder skips the request fields it
// does not need, in order, and echoes the request's sequence number where the reply carries one.
// The lesson is copied, and the builders capture that copy, so later changes to the caller's
// Lesson do not reach them.
void FakeWbServer::scriptLesson(const Lesson& lesson) {
    const Lesson l = lesson;
    on(1856, [l](const WbFrame& req) {  // login -> LoginResp 1857
        WbReader r(req.body);
        r.u32();
        r.u16();
        r.str();
        r.str();
        r.u8();
        // The reads above only advance the reader; a request too short to reach this field yields
        // seq 0.
        const std::uint64_t seq = r.u64();
        WbWriter w;
        // With sessionInLogin the reply names the session itself; otherwise the session string is
        // empty.
        w.u16(0).str(l.sessionInLogin ? l.sessionId : std::string()).u32(l.heartbeatInterval);
        w.u32(0).u32(0).u16(0).u16(0).u32(l.subchannelId).u32(l.flagBit).u32(1).u8('1');
        w.str(l.currentFrameId).u64(0).u32(9).u64(seq);
        return one(w.frame(1857));
    });
    // One factory serves create (1850) and restore (1930). On create the reply names the lesson's
    // session; on restore it echoes the request's topic string.
    const auto session = [l](std::uint32_t replyNumber, bool restore) {
        return [l, replyNumber, restore](const WbFrame& req) {
            WbReader r(req.body);
            r.u32();
            r.u64();
            const std::string topic = r.str();
            r.u64();
            r.u64();
            r.str();
            r.str();
            const std::uint64_t seq = r.u64();
            WbWriter w;
            w.u16(0).str(restore ? topic : l.sessionId).u32(l.heartbeatInterval);
            w.u32(l.subchannelId).str("").str("").strs({}).strs({}).u16(0).u8(0);
            w.u32(l.flagBit).u32(0).u32(0).u64(seq);
            return one(w.frame(replyNumber));
        };
    };
    on(1850, session(1851, false));
    on(1930, session(1931, true));
    on(1924, [l](const WbFrame& req) {  // syncTime -> SyncTimeResp 1925
        WbReader r(req.body);
        r.str();
        r.u32();
        const std::uint32_t sec = r.u32();
        const std::uint32_t ms = r.u32();
        const std::uint64_t seq = r.u64();
        WbWriter w;
        // The first time pair echoes the request's seconds and multiplies its ms field by 1000.
        // The second pair splits the lesson clock; e.g. serverTimeMs 1'700'000'020'123 gives
        // 1700000020 and 123000.
        w.u16(0).str("").u32(sec).u32(ms * 1000);
        w.u32(static_cast<std::uint32_t>(l.serverTimeMs / 1000));
        w.u32(static_cast<std::uint32_t>(l.serverTimeMs % 1000 * 1000)).u64(seq);
        return one(w.frame(1925));
    });
    on(1991, [l](const WbFrame& req) {  // getUserList -> UserListResp2 1992
        WbReader r(req.body);
        r.u32();
        const std::uint64_t seq = r.u64();
        WbWriter w;
        w.u16(0).str(l.sessionId).u32(1);
        w.u32(9).u8(3).u16(3000).str("{\"MicOn\":true,\"ViewOnly\":false}");
        w.u64(seq);
        return one(w.frame(1992));
    });
    on(2029, [l](const WbFrame&) {  // getClassBreakInfoReq -> 2030
        WbWriter w;
        w.u16(0).str(l.sessionId).u64(0).u8(1).u32(0);
        return one(w.frame(2030));
    });
    on(1862, [l](const WbFrame& req) {  // keepAlive -> HeartbeatResp 2022
        WbReader r(req.body);
        r.u32();
        r.str();
        r.str();
        r.u16();
        r.str();
        r.str();
        r.u32();
        r.u8();
        const std::uint64_t seq = r.u64();
        WbWriter w;
        w.u16(0).str(l.sessionId).u32(0).u64(seq).u8(1);
        return one(w.frame(2022));
    });
    // Builder factory for frame requests whose reply carries back the request's session and frame
    // ids.
    const auto frameResp = [](std::uint32_t replyNumber) {
        return [replyNumber](const WbFrame& req) {
            WbReader r(req.body);
            const std::string session = r.str();
            r.u32();
            const std::string frameId = r.str();
            WbWriter w;
            w.u16(0).str(session).str(frameId).u64(0);
            return one(w.frame(replyNumber));
        };
    };
    // addFrame: relayed back (the echo) and answered by AddFrameResp 1876.
    on(1875, [frameResp](const WbFrame& req) {
        // The raw request goes first so the client sees the relay before the AddFrameResp.
        auto answers = frameResp(1876)(req);
        answers.insert(answers.begin(), req.bytes);
        return answers;
    });
    on(1865, frameResp(1866));
    on(1869, frameResp(1870));
    on(1871, frameResp(1872));
    on(1873, frameResp(1874));
    on(1867, [l](const WbFrame& req) {  // paint: relay and PaintResp 1868
        WbReader r(req.body);
        const std::string session = r.str();
        r.u32();
        const std::string frameId = r.str();
        const std::string paintId = r.str();
        WbWriter w;
        w.u16(0).str(session).str(frameId).str(paintId).u64(0);
        std::vector<std::string> answers;
        // echoPaints decides whether the raw paint request is relayed back ahead of the PaintResp.
        if (l.echoPaints) answers.push_back(req.bytes);
        answers.push_back(w.frame(1868));
        return answers;
    });
    on(1910, [](const WbFrame& req) {  // getFrameInfo -> GetFrameInfoResp 1911
        WbReader r(req.body);
        const std::string session = r.str();
        r.u32();
        const std::string frameId = r.str();
        WbWriter w;
        w.u16(0).str(session).str(frameId).str("{}").u32(0).u32(0).u16(0).u64(0).u64(0);
        return one(w.frame(1911));
    });
    on(2008, [](const WbFrame& req) {  // stopClass -> StopClassResp 2009
        WbReader r(req.body);
        const std::string session = r.str();
        r.u32();
        r.u32();
        r.str();
        const std::string reqId = r.str();
        WbWriter w;
        w.u16(0).str(session).str(reqId).u64(0);
        return one(w.frame(2009));
    });
    on(1858, [l](const WbFrame&) {  // logout -> LogoutResp 1859
        WbWriter w;
        w.u16(0).str(l.sessionId).u32(0).u64(0);
        return one(w.frame(1859));
    });
}

// If connect fails, the socket is closed and fd_ stays -1, so connected() is false and send()
// returns false without writing.
WbClientLink::WbClientLink(std::uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd_);
        fd_ = -1;
        return;
    }
    const int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

WbClientLink::~WbClientLink() {
    if (fd_ >= 0) ::close(fd_);
}

bool WbClientLink::send(const std::string& bytes) {
    return fd_ >= 0 && writeAll(fd_, bytes.data(), bytes.size());
}

// Waits up to timeoutMs for the first bytes, then drains whatever else is ready. End of stream or
// an error closes the link. Whole frames then move from in_ to frames_, and a partial one stays
// for later.
void WbClientLink::readAvailable(int timeoutMs) {
    if (fd_ < 0) return;
    pollfd p{fd_, POLLIN, 0};
    while (::poll(&p, 1, timeoutMs) > 0) {
        char buf[65536];
        const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
        if (n <= 0) {
            ::close(fd_);
            fd_ = -1;
            break;
        }
        in_.append(buf, static_cast<std::size_t>(n));
        // Only the first poll may block; later ones collect bytes that are already there.
        timeoutMs = 0;
    }
    splitFrames(in_, frames_);
}

std::vector<std::string> WbClientLink::take() {
    readAvailable(0);
    std::vector<std::string> out;
    out.swap(frames_);
    return out;
}

// Checks without waiting first, then waits at most 50 ms per round so the deadline is rechecked. A
// closed link ends the wait with false unless enough frames are already in.
bool WbClientLink::waitFrames(std::size_t n, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    for (;;) {
        readAvailable(0);
        if (frames_.size() >= n) return true;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now());
        if (left.count() <= 0 || fd_ < 0) return false;
        readAvailable(static_cast<int>(std::min<long long>(left.count(), 50)));
        if (frames_.size() >= n) return true;
    }
}

}  // namespace orvtest
