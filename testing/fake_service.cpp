/*
 * Answers service frames on loopback with recorded, scripted replies and decodes the client's
 * requests for tests. The wire helpers write and read little-endian fields and the protobuf wire
 * format. FakeServiceServer sends every frame from its plain TCP server, its TLS front and its UDP
 * socket through one answer(). That function records the request under m_, wakes waiters, then
 * runs the URI's script or default outside the lock. FakeLoadBalancer and FakeAccessPoint register
 * their defaults in their constructors and call stopServing in their destructors. They also turn
 * recorded bodies back into typed records.
 */
#include "testing/fake_service.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace orvtest {

namespace wire {

namespace {
// Least significant byte first: v = 0x1234 with n = 2 appends 0x34 then 0x12; bits above n bytes
// are dropped.
void putLe(std::string& s, std::uint64_t v, int n) {
    for (int i = 0; i < n; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
}  // namespace

Writer& Writer::u8(std::uint8_t v) {
    putLe(s_, v, 1);
    return *this;
}
Writer& Writer::u16(std::uint16_t v) {
    putLe(s_, v, 2);
    return *this;
}
Writer& Writer::u32(std::uint32_t v) {
    putLe(s_, v, 4);
    return *this;
}
Writer& Writer::u64(std::uint64_t v) {
    putLe(s_, v, 8);
    return *this;
}
Writer& Writer::varstr(const std::string& s) {
    u16(static_cast<std::uint16_t>(s.size()));
    s_ += s;
    return *this;
}
Writer& Writer::bytes(const std::string& s) {
    s_ += s;
    return *this;
}

std::uint64_t Reader::le(int n) {
    // The bounds check comes before any read, so a throw leaves pos_ where it was.
    if (pos_ + static_cast<std::size_t>(n) > s_.size()) throw std::out_of_range("wire::Reader");
    std::uint64_t v = 0;
    for (int i = 0; i < n; ++i)
        v |= static_cast<std::uint64_t>(static_cast<unsigned char>(s_[pos_ + i])) << (8 * i);
    pos_ += static_cast<std::size_t>(n);
    return v;
}
std::uint8_t Reader::u8() {
    return static_cast<std::uint8_t>(le(1));
}
std::uint16_t Reader::u16() {
    return static_cast<std::uint16_t>(le(2));
}
std::uint32_t Reader::u32() {
    return static_cast<std::uint32_t>(le(4));
}
std::uint64_t Reader::u64() {
    return le(8);
}
std::string Reader::varstr() {
    const std::size_t n = u16();
    if (pos_ + n > s_.size()) throw std::out_of_range("wire::Reader");
    std::string out = s_.substr(pos_, n);
    pos_ += n;
    return out;
}

void PbWriter::raw(std::uint64_t v) {
    // Seven bits per byte, low group first, with the high bit set on every byte but the last: 300
    // becomes 0xAC 0x02.
    while (v >= 0x80) {
        s_.push_back(static_cast<char>((v & 0x7F) | 0x80));
        v >>= 7;
    }
    s_.push_back(static_cast<char>(v));
}

PbWriter& PbWriter::varint(int field, std::uint64_t v) {
    raw(static_cast<std::uint64_t>(field) << 3);
    raw(v);
    return *this;
}

PbWriter& PbWriter::bytes(int field, const std::string& b) {
    // Wire type 2: the key with low bits 2, the byte count as a varint, then the bytes; varint()
    // above uses wire type 0, low bits zero.
    raw((static_cast<std::uint64_t>(field) << 3) | 2);
    raw(b.size());
    s_ += b;
    return *this;
}

namespace {
std::uint64_t pbVarint(const std::string& s, std::size_t& pos) {
    std::uint64_t v = 0;
    // At most ten bytes, enough for 64 bits; running out of input, or ten bytes all with the
    // continuation bit, throws.
    for (int shift = 0; shift < 64; shift += 7) {
        if (pos >= s.size()) throw std::out_of_range("wire::PbMessage");
        const auto b = static_cast<unsigned char>(s[pos++]);
        v |= static_cast<std::uint64_t>(b & 0x7F) << shift;
        if (!(b & 0x80)) return v;
    }
    throw std::out_of_range("wire::PbMessage");
}
}  // namespace

PbMessage::PbMessage(const std::string& b) {
    std::size_t pos = 0;
    while (pos < b.size()) {
        const std::uint64_t key = pbVarint(b, pos);
        const int field = static_cast<int>(key >> 3);
        // The low three bits of the key pick the wire type; types 3, 4, 6 and 7 make the whole
        // message invalid.
        switch (key & 7) {
            case 0:
                ints_[field].push_back(pbVarint(b, pos));
                break;
            case 2: {
                const std::uint64_t n = pbVarint(b, pos);
                // Compared with the remaining size rather than pos + n, which cannot overflow
                // because pos never passes b.size().
                if (n > b.size() - pos) throw std::out_of_range("wire::PbMessage");
                strs_[field].push_back(b.substr(pos, n));
                pos += n;
                break;
            }
            case 1:
            case 5: {
                // Fixed-width values (type 1: 8 bytes, type 5: 4 bytes) are read little-endian and
                // stored alongside the varints.
                const std::size_t n = (key & 7) == 1 ? 8 : 4;
                if (n > b.size() - pos) throw std::out_of_range("wire::PbMessage");
                std::uint64_t v = 0;
                for (std::size_t i = 0; i < n; ++i)
                    v |= static_cast<std::uint64_t>(static_cast<unsigned char>(b[pos + i]))
                         << (8 * i);
                ints_[field].push_back(v);
                pos += n;
                break;
            }
            default:
                throw std::out_of_range("wire::PbMessage");
        }
    }
}

std::uint64_t PbMessage::u(int field) const {
    auto it = ints_.find(field);
    // The last value wins when a field appears more than once, as for a non-repeated protobuf
    // field.
    return it == ints_.end() || it->second.empty() ? 0 : it->second.back();
}

std::string PbMessage::s(int field) const {
    auto it = strs_.find(field);
    return it == strs_.end() || it->second.empty() ? std::string() : it->second.back();
}

std::vector<std::string> PbMessage::all(int field) const {
    auto it = strs_.find(field);
    return it == strs_.end() ? std::vector<std::string>{} : it->second;
}

std::vector<std::uint64_t> PbMessage::allU(int field) const {
    std::vector<std::uint64_t> out;
    if (auto it = ints_.find(field); it != ints_.end()) out = it->second;
    // Unpacked values come first. Then each length-delimited value of the field is decoded as
    // packed varints. With field 4 sent as varint 7 and a packed block holding 1, 2, the result is
    // 7, 1, 2 whatever their order on the wire.
    for (const std::string& packed : all(field)) {
        std::size_t pos = 0;
        while (pos < packed.size()) out.push_back(pbVarint(packed, pos));
    }
    return out;
}

bool PbMessage::has(int field) const {
    return ints_.count(field) || strs_.count(field);
}

}  // namespace wire

namespace {

// No bounds check: the caller makes sure four bytes exist at at.
std::uint32_t le32(const std::string& s, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= std::uint32_t(static_cast<unsigned char>(s[at + i])) << (8 * i);
    return v;
}

bool parseFrame(const std::string& f, FakeServiceServer::Request& req) {
    // Layout: u32 total length including itself, u32 URI, u16 resource code, then the body. The
    // length must equal the bytes received, so a 10-byte frame starts 0A 00 00 00 and has an empty
    // body.
    if (f.size() < 10 || le32(f, 0) != f.size()) return false;
    req.uri = le32(f, 4);
    req.res = static_cast<std::uint16_t>(static_cast<unsigned char>(f[8]) |
                                         static_cast<unsigned char>(f[9]) << 8);
    req.body = f.substr(10);
    return true;
}

}  // namespace

FakeServiceServer::FakeServiceServer() : plain_(std::make_unique<FrameServer>()) {
    plainPort_ = plain_->port();
    plain_->script([this](const std::string& f) {
        Request req;
        // A malformed frame is neither recorded nor answered, since recording happens inside
        // answer().
        if (!parseFrame(f, req)) return std::vector<std::string>{};
        return answer(req);
    });
    // One number for TCP and UDP: the links try the same ports over both.
    for (int attempt = 0; attempt < 50 && !tls_; ++attempt) {
        std::uint16_t udpPort = 0;
        udpFd_ = bindLoopback(SOCK_DGRAM, udpPort);
        if (udpFd_ < 0) continue;
        auto tls = std::make_unique<TlsFront>(plainPort_, udpPort);
        if (tls->port() == udpPort) {
            tls_ = std::move(tls);
            port_ = tls_->port();
        } else {
            ::close(udpFd_);
            udpFd_ = -1;
        }
    }
    if (udpFd_ >= 0) udpThread_ = std::thread([this] { udpLoop(); });
}

FakeServiceServer::~FakeServiceServer() {
    stopServing();
}

void FakeServiceServer::stopServing() {
    {
        std::lock_guard<std::mutex> lk(m_);
        // udpLoop reads this flag under the same mutex and polls in 20 ms slices, so the join
        // below returns soon after.
        stopping_ = true;
    }
    if (udpThread_.joinable()) udpThread_.join();
    // The UDP thread is joined before its socket is closed, and the TLS front, built with the
    // plain server's port, goes first. A second call does nothing more: the thread is no longer
    // joinable, the pointers are null and udpFd_ is -1.
    tls_.reset();
    plain_.reset();
    if (udpFd_ >= 0) ::close(udpFd_);
    udpFd_ = -1;
}

void FakeServiceServer::on(std::uint32_t uri, Answer a) {
    std::lock_guard<std::mutex> lk(m_);
    // Scripting a URI also lifts any silence on it; an empty function removes the script so the
    // default, if any, answers again.
    silenced_.erase(uri);
    if (a)
        scripts_[uri] = std::move(a);
    else
        scripts_.erase(uri);
}

void FakeServiceServer::setDefault(std::uint32_t uri, Answer a) {
    std::lock_guard<std::mutex> lk(m_);
    defaults_[uri] = std::move(a);
}

void FakeServiceServer::silence(std::uint32_t uri) {
    std::lock_guard<std::mutex> lk(m_);
    silenced_.insert(uri);
}

void FakeServiceServer::silenceAll(bool on) {
    std::lock_guard<std::mutex> lk(m_);
    silentAll_ = on;
}

void FakeServiceServer::delay(std::chrono::milliseconds d) {
    std::lock_guard<std::mutex> lk(m_);
    delay_ = d;
}

void FakeServiceServer::refuseConnections(bool on) {
    // When the TLS front never started, tls_ is null and this does nothing.
    if (tls_) tls_->refuse(on);
}

void FakeServiceServer::dropConnections() {
    if (plain_) plain_->closeAll();
    if (tls_) tls_->dropAll();
}

void FakeServiceServer::push(const std::string& frame) {
    if (plain_) plain_->sendRaw(frame);
}

void FakeServiceServer::pushUdp(const std::string& frame) {
    std::optional<sockaddr_in> peer;
    {
        std::lock_guard<std::mutex> lk(m_);
        peer = udpPeer_;
    }
    // Nothing is sent before some datagram has arrived, because only udpLoop learns the peer. The
    // peer is copied under the lock and used outside it.
    if (peer && udpFd_ >= 0)
        ::sendto(udpFd_, frame.data(), frame.size(), 0, reinterpret_cast<const sockaddr*>(&*peer),
                 sizeof *peer);
}

std::vector<FakeServiceServer::Request> FakeServiceServer::received(std::uint32_t uri) {
    std::lock_guard<std::mutex> lk(m_);
    std::vector<Request> out;
    for (const Request& r : received_)
        if (uri == 0 || r.uri == uri) out.push_back(r);
    return out;
}

bool FakeServiceServer::waitReceived(std::uint32_t uri, std::size_t n,
                                     std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lk(m_);
    // The predicate is rechecked on each notify from answer() and counts requests recorded before
    // the call too; false means the limit passed first.
    return cv_.wait_for(lk, limit, [&] {
        std::size_t count = 0;
        for (const Request& r : received_)
            if (uri == 0 || r.uri == uri) ++count;
        return count >= n;
    });
}

std::vector<std::string> FakeServiceServer::answer(const Request& req) {
    Answer script;
    std::chrono::milliseconds wait{0};
    bool quiet;
    {
        std::lock_guard<std::mutex> lk(m_);
        // Every parsed request is recorded and waiters are woken, even when it is silenced or has
        // no script.
        received_.push_back(req);
        cv_.notify_all();
        quiet = silentAll_ || silenced_.count(req.uri) != 0;
        // A script set by on() wins over the fake's default for the same URI.
        auto it = scripts_.find(req.uri);
        if (it != scripts_.end()) {
            script = it->second;
        } else if ((it = defaults_.find(req.uri)) != defaults_.end()) {
            script = it->second;
        }
        wait = delay_;
    }
    // The lock is already released, so a script may call received() or other locked members
    // without deadlocking on m_.
    if (quiet || !script) return {};
    std::vector<std::string> out;
    try {
        out = script(req);
    } catch (const std::out_of_range&) {
        return {};  // a request too short to answer
    }
    // The delay applies only when there is something to send, and it blocks the thread serving
    // this request.
    if (!out.empty() && wait.count() > 0) std::this_thread::sleep_for(wait);
    return out;
}

void FakeServiceServer::udpLoop() {
    // 64 KiB holds any UDP datagram, so none is truncated.
    std::string buf(65536, '\0');
    for (;;) {
        {
            std::lock_guard<std::mutex> lk(m_);
            if (stopping_) return;
        }
        pollfd p{udpFd_, POLLIN, 0};
        // The 20 ms timeout bounds how long stopServing waits for this loop.
        if (::poll(&p, 1, 20) <= 0) continue;
        sockaddr_in from{};
        socklen_t len = sizeof from;
        const ssize_t n =
            ::recvfrom(udpFd_, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
        if (n <= 0) continue;
        {
            std::lock_guard<std::mutex> lk(m_);
            // The sender becomes pushUdp's peer before the datagram is parsed, so even a malformed
            // datagram sets it.
            udpPeer_ = from;
        }
        Request req;
        if (!parseFrame(buf.substr(0, static_cast<std::size_t>(n)), req)) continue;
        req.udp = true;
        // Answers go back to the address this datagram came from, not to the stored peer.
        for (const std::string& a : answer(req))
            ::sendto(udpFd_, a.data(), a.size(), 0, reinterpret_cast<sockaddr*>(&from), len);
    }
}

FakeLoadBalancer::FakeLoadBalancer() {
    // The answer is a default, so on(kQueryUri, ...) in a test replaces it.
    setDefault(kQueryUri, [this](const Request&) { return answerQuery(); });
}

FakeLoadBalancer::~FakeLoadBalancer() {
    stopServing();
}

void FakeLoadBalancer::setAps(std::vector<Ap> aps) {
    std::lock_guard<std::mutex> lk(lm_);
    aps_ = std::move(aps);
}

void FakeLoadBalancer::setApType(std::optional<std::uint32_t> apType) {
    std::lock_guard<std::mutex> lk(lm_);
    apType_ = apType;
}

void FakeLoadBalancer::setResCode(std::uint16_t res) {
    std::lock_guard<std::mutex> lk(lm_);
    res_ = res;
}

std::vector<FakeLoadBalancer::Query> FakeLoadBalancer::queries() {
    std::vector<Query> out;
    for (const Request& r : received(kQueryUri)) {
        wire::Reader in(r.body);
        Query q;
        try {
            // Body: u64 uid, u32 apType, u32 tryCount. A body shorter than 16 bytes is skipped
            // instead of throwing.
            q.uid = in.u64();
            q.apType = in.u32();
            q.tryCount = in.u32();
        } catch (const std::out_of_range&) {
            continue;
        }
        q.udp = r.udp;
        out.push_back(q);
    }
    return out;
}

std::string FakeLoadBalancer::answerBody(const std::vector<Ap>& aps,
                                         std::optional<std::uint32_t> apType) {
    wire::Writer w;
    w.u32(0).u32(0).u16(0).u32(static_cast<std::uint32_t>(aps.size()));
    for (const Ap& ap : aps) {
        w.varstr(ap.ip).u32(ap.groupId).u32(static_cast<std::uint32_t>(ap.ports.size()));
        for (std::uint16_t p : ap.ports) w.u16(p);
    }
    if (apType) w.u32(*apType);
    return w.str();
}

std::vector<std::string> FakeLoadBalancer::answerQuery() {
    // lm_ guards the settings, so a setter racing an answer gives either the old or the new
    // values.
    std::lock_guard<std::mutex> lk(lm_);
    return {frame(kAnswerUri, answerBody(aps_, apType_), res_)};
}

FakeAccessPoint::FakeAccessPoint() {
    setDefault(kUdpLoginUri, [this](const Request&) {
        std::lock_guard<std::mutex> lk(am_);
        return std::vector<std::string>{
            frame(kUdpLoginResUri, wire::Writer().u32(udpLoginRes_).str())};
    });
    setDefault(kUdpPingUri, [](const Request& req) {
        wire::Reader in(req.body);
        // The ping answer echoes the u64 after the uid; a body without it throws, and answer()
        // sends nothing.
        in.u64();  // uid
        return std::vector<std::string>{frame(kUdpPingResUri, wire::Writer().u64(in.u64()).str())};
    });
    setDefault(kUdpMsgUri, [this](const Request& req) {
        {
            std::lock_guard<std::mutex> lk(am_);
            // With acknowledgements off, the message is still recorded but gets no answer.
            if (!ackUdp_) return std::vector<std::string>{};
        }
        wire::Reader in(req.body);
        in.u32();  // service type
        in.u64();  // uid
        // The acknowledgement echoes the u64 that follows service type and uid.
        return std::vector<std::string>{frame(kUdpAckUri, wire::Writer().u64(in.u64()).str())};
    });
    setDefault(kPingUri,
               [](const Request&) { return std::vector<std::string>{frame(kPongUri, "")}; });
    setDefault(kLoginUri, [this](const Request&) {
        std::lock_guard<std::mutex> lk(am_);
        return std::vector<std::string>{loginResFrame(login_)};
    });
}

FakeAccessPoint::~FakeAccessPoint() {
    stopServing();
}

void FakeAccessPoint::setUdpLoginResCode(std::uint32_t code) {
    std::lock_guard<std::mutex> lk(am_);
    udpLoginRes_ = code;
}

void FakeAccessPoint::ackUdp(bool on) {
    std::lock_guard<std::mutex> lk(am_);
    ackUdp_ = on;
}

}  // namespace orvtest

namespace orvtest {

void FakeAccessPoint::setLoginAnswer(LoginAnswer answer) {
    std::lock_guard<std::mutex> lk(am_);
    login_ = answer;
}

std::vector<FakeAccessPoint::LoginRequest> FakeAccessPoint::loginRequests() {
    std::vector<LoginRequest> out;
    for (const Request& r : received(kLoginUri)) {
        // A body that is not a protobuf message throws out of this function; absent fields read as
        // 0 or empty.
        const wire::PbMessage m(r.body);
        LoginRequest q;
        q.appId = static_cast<std::uint32_t>(m.u(1));
        q.uid = m.u(2);
        q.relogin = m.u(3) != 0;
        q.ticket = m.s(4);
        q.cookie = m.s(5);
        q.compressMode = static_cast<std::uint32_t>(m.u(10));
        q.account = m.s(12);
        q.password = m.s(13);
        q.from = m.s(17);
        q.cliVer = m.s(19);
        q.traceId = m.s(23);
        out.push_back(std::move(q));
    }
    return out;
}

std::vector<FakeAccessPoint::UpMsg> FakeAccessPoint::upMsgs() {
    std::vector<UpMsg> out;
    for (const Request& r : received(kUpMsgUri)) {
        const wire::PbMessage m(r.body);
        UpMsg u;
        // Field 1 is kept to 32 bits, the width of UpMsg::uid.
        u.uid = static_cast<std::uint32_t>(m.u(1));
        u.suid = m.u(2);
        u.serviceType = static_cast<std::uint32_t>(m.u(3));
        u.appId = static_cast<std::uint32_t>(m.u(4));
        u.topSid = static_cast<std::uint32_t>(m.u(5));
        u.subSid = static_cast<std::uint32_t>(m.u(6));
        u.msg = m.s(7);
        u.seqId = m.u(11);
        out.push_back(std::move(u));
    }
    return out;
}

std::vector<FakeAccessPoint::Groups> FakeAccessPoint::groupsOf(std::uint32_t uri) {
    std::vector<Groups> out;
    for (const Request& r : received(uri)) {
        Groups g;
        // Field 6 is repeated; each value is a nested message whose fields 1 and 2 become one
        // (type, id) pair.
        for (const std::string& item : wire::PbMessage(r.body).all(6)) {
            const wire::PbMessage pair(item);
            g.emplace_back(pair.u(1), pair.u(2));
        }
        out.push_back(std::move(g));
    }
    return out;
}

std::vector<FakeAccessPoint::Groups> FakeAccessPoint::joins() {
    return groupsOf(kJoinUri);
}

std::vector<FakeAccessPoint::Groups> FakeAccessPoint::leaves() {
    return groupsOf(kLeaveUri);
}

std::vector<std::uint32_t> FakeAccessPoint::typesOf(std::uint32_t uri) {
    std::vector<std::uint32_t> out;
    // Subscribe lists its types in field 2, and any other URI passed here in field 4. The types of
    // all requests are flattened into one list in the order they were received.
    const int field = uri == kSubUri ? 2 : 4;
    for (const Request& r : received(uri))
        for (std::uint64_t t : wire::PbMessage(r.body).allU(field))
            out.push_back(static_cast<std::uint32_t>(t));
    return out;
}

std::vector<std::uint32_t> FakeAccessPoint::subscriptions() {
    return typesOf(kSubUri);
}

std::vector<std::uint32_t> FakeAccessPoint::unsubscriptions() {
    return typesOf(kUnsubUri);
}

std::string FakeAccessPoint::loginResFrame(const LoginAnswer& a) {
    // Without sox the answer is a protobuf with resCode in field 1 and compressMode in field 5.
    if (!a.sox) {
        const std::string body =
            wire::PbWriter().varint(1, a.resCode).varint(5, a.compressMode).str();
        return frame(kLoginResUri, body, a.packetRes);
    }
    // Versioned: the body's length, then resCode, context, client address, mode.
    wire::Writer body;
    // 4 + 2 + 4 + 2 + 1 = 13 bytes, so the packet body is the u32 13 followed by them, 17 bytes in
    // all; compressMode is cut to one byte.
    body.u32(a.resCode).varstr("").u32(0).u16(0).u8(static_cast<std::uint8_t>(a.compressMode));
    return frame(
        kSoxLoginResUri,
        wire::Writer().u32(static_cast<std::uint32_t>(body.str().size())).bytes(body.str()).str(),
        a.packetRes);
}

std::string FakeAccessPoint::serviceDownFrame(std::uint32_t svcType, const std::string& payload) {
    // Service type goes in field 1 and the payload in field 3.
    return frame(kDownMsgUri, wire::PbWriter().varint(1, svcType).bytes(3, payload).str());
}

std::string FakeAccessPoint::simpleUdpFrame(std::uint32_t svcType, const std::string& payload) {
    wire::Writer w;
    // Service type, two zero u64s and two zero u32s come before the payload and its u16 length.
    w.u32(svcType).u64(0).u64(0).u32(0).u32(0).varstr(payload);
    return frame(kUdpMsgUri, w.str());
}

std::string FakeAccessPoint::routerFrame(std::uint32_t innerUri, const std::string& innerBody,
                                         std::uint16_t res) {
    wire::Writer w;
    // An empty string, the inner URI and a fixed inner resource code 200; res goes only into the
    // outer frame's header.
    w.varstr("").u32(innerUri).u16(200);
    w.u32(static_cast<std::uint32_t>(innerBody.size())).bytes(innerBody);
    w.u32(4).u32(0xFF787878u);  // a header block with no item: only the end word
    return frame(kRouterUri, w.str(), res);
}

}  // namespace orvtest
