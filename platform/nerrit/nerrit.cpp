// libnerrit.so on Boost.Asio: a few network threads, each running its own
// io_context; a connection lives on one of them, so its handlers never run
// concurrently without a strand. Plain TCP sends are written straight from the
// caller's thread when nothing is queued, saving a hand-over per packet.
#include <utility>  // std::exchange, needed by Boost 1.74's awaitable.hpp

#include "platform/nerrit/nerrit.h"

#include <arpa/inet.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

#include "base/log/zellog.h"
#include "platform/win/clock.h"

namespace Nerrit {

Packet::Packet() = default;
IEventHandler::~IEventHandler() = default;

namespace {

namespace asio = boost::asio;
namespace ssl = boost::asio::ssl;
using asio::awaitable;
using asio::use_awaitable;
using tcp = asio::ip::tcp;
using udp = asio::ip::udp;
using Executor = asio::io_context::executor_type;
using boost::system::error_code;
using boost::system::system_error;

// Connections are spread over this many threads by id.
constexpr int kNetworkThreads = 2;
// Used when the ConnectTimeoutMs setting is missing or out of range; it bounds the TCP connect and
// the proxy and TLS handshakes together.
constexpr std::uint32_t kDefaultConnectTimeoutMs = 10000;
// The TCP receive buffer starts at this size and grows by this step.
constexpr std::size_t kReadChunk = 64 * 1024;
// Frames from this size on are read into their packet directly.
constexpr std::size_t kDirectFrame = 16 * 1024;
// An HTTP proxy reply head longer than this ends the read with an error, reported as a failed
// connect.
constexpr std::size_t kMaxProxyReply = 16 * 1024;
// Size of the datagram receive buffer.
constexpr std::size_t kMaxDatagram = 65536;

// [nerrit] of <application root>/settings.ini: CAFile, CAPath, ConnectTimeoutMs.
struct Settings {
    std::string caFile;
    std::string caPath;
    std::uint32_t connectTimeoutMs = kDefaultConnectTimeoutMs;
};

// The APPLICATION_ROOT_PATH variable wins when set and non-empty; otherwise the executable's
// directory, so "/opt/app/bin/run" gives "/opt/app/bin", and "." when the link cannot be read or
// has no slash. readlink adds no terminator, so the length it returns bounds the copy.
std::string applicationRoot() {
    if (const char* root = std::getenv("APPLICATION_ROOT_PATH"); root && *root) return root;
    char buf[4096];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return ".";
    std::string exe(buf, static_cast<std::size_t>(n));
    const auto slash = exe.rfind('/');
    return slash == std::string::npos ? "." : exe.substr(0, slash);
}

// Strips spaces, tabs and carriage returns, the last so CRLF files parse; a line of blanks gives
// an empty string.
std::string trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return {};
    const auto e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

// Read anew for every connection, so a changed setting counts from the next one.
Settings readSettings() {
    // A missing file reads as empty and gives the defaults. Only the exact header "[nerrit]" opens
    // the section and any other header closes it; lines starting with ';' or '#' are skipped, and
    // a key given twice keeps its last value.
    Settings s;
    std::ifstream in(applicationRoot() + "/settings.ini");
    std::string line;
    bool inSection = false;
    while (std::getline(in, line)) {
        line = trim(line);
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        if (line[0] == '[') {
            inSection = line == "[nerrit]";
            continue;
        }
        if (!inSection) continue;
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = trim(line.substr(0, eq));
        const std::string value = trim(line.substr(eq + 1));
        if (key == "CAFile")
            s.caFile = value;
        else if (key == "CAPath")
            s.caPath = value;
        else if (key == "ConnectTimeoutMs") {
            // strtoul stops at the first non-digit, so "2500ms" gives 2500, while text with no
            // leading digits gives 0 and keeps the default, as do 0 and values from 0xFFFFFFFF up.
            const unsigned long v = std::strtoul(value.c_str(), nullptr, 10);
            if (v > 0 && v < 0xFFFFFFFFul) s.connectTimeoutMs = static_cast<std::uint32_t>(v);
        }
    }
    return s;
}

// Dotted text of an address held in network byte order, as remoteAddr_ is.
std::string ipText(std::uint32_t netOrder) {
    in_addr a{};
    a.s_addr = netOrder;
    char buf[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &a, buf, sizeof buf);
    return buf;
}

// address_v4 takes a host-order integer, hence ntohl.
asio::ip::address_v4 toAddress(std::uint32_t netOrder) {
    return asio::ip::address_v4(ntohl(netOrder));
}

// Little-endian whatever the host order: bytes 10 00 00 00 give 16. Reading through unsigned char
// keeps high bytes from sign-extending.
std::uint32_t le32(const char* p) {
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return std::uint32_t(u[0]) | std::uint32_t(u[1]) << 8 | std::uint32_t(u[2]) << 16 |
           std::uint32_t(u[3]) << 24;
}

// Generic category, so resultOf passes the errc value on as the errno result.
[[noreturn]] void fail(std::errc e) {
    throw system_error(error_code(static_cast<int>(e), boost::system::generic_category()));
}

// Result value of an error event: the errno value; 0 when the peer closed.
std::uint64_t resultOf(const error_code& ec) {
    // A TLS peer that closes without a close notice counts as a plain close too; errors of any
    // other category, such as TLS ones, become EPROTO.
    if (ec == asio::error::eof || ec == ssl::error::stream_truncated) return 0;
    if (ec.category() == boost::system::system_category() ||
        ec.category() == boost::system::generic_category())
        return static_cast<std::uint64_t>(ec.value());
    return EPROTO;
}

// Proxy address in network order, port in host order, as the endpoint built from them expects.
struct ProxyConf {
    std::int32_t form = ConnAttrProxy::PROXY_SOCKS5;
    std::uint32_t addr = 0;
    std::uint16_t port = 0;
    std::string user;
    std::string password;
};

// mode picks the lowest TLS version allowed; serverName, when set, is sent as SNI and checked
// against the certificate.
struct TlsConf {
    std::int32_t mode = 0;
    std::string serverName;
};

// The proxy credentials sit in fixed arrays that may be full with no NUL, so the length is capped
// at the array size.
std::string boundedString(const char* s, std::size_t cap) {
    return std::string(s, strnlen(s, cap));
}

// One TCP or UDP connection. Owner threads call connect, send, setNodelay and close; everything
// else runs as coroutines on the connection's executor. gm_ guards the lifecycle and the callback
// in progress, wm_ the send queue and the socket's closing. The Engine's map and each running
// coroutine hold shared pointers, so the object outlives ConnClose until its coroutines end.
class Conn : public std::enable_shared_from_this<Conn> {
public:
    // TLS and proxy settings count only for TCP; the compress kind is accepted and ignored,
    // unknown kinds are logged and ignored, null entries skipped.
    Conn(std::uint32_t id, asio::io_context& io, const ConnAttr& a)
        : id_(id),
          tcp_(a.type == CONN_TCP),
          handler_(a.handler),
          strand_(io.get_executor()),
          timer_(strand_),
          sock_(strand_),
          usock_(strand_),
          remoteAddr_(a.remoteAddr),
          remotePort_(static_cast<std::uint16_t>(a.remotePort)),
          localAddr_(static_cast<std::uint32_t>(a.localAddr)),
          localPort_(static_cast<std::uint16_t>(a.localPort)) {
        for (const ConnAttrExt* ext : a.ext) {
            if (!ext) continue;
            switch (ext->kind) {
                case ATTR_KIND5:
                    // Applied to the socket only in runTcp, so UDP connections ignore it.
                    keepAlive_ = true;
                    break;
                case ATTR_ENCRYPT: {
                    const auto* e = reinterpret_cast<const ConnAttrEncrypt*>(ext);
                    // A zero flag leaves TLS off; the payload becomes the server name.
                    if (tcp_ && e->flag != 0) tls_ = TlsConf{e->mode, e->payload};
                    break;
                }
                case ATTR_COMPRESS:
                    break;
                case ATTR_PROXY: {
                    const auto* p = reinterpret_cast<const ConnAttrProxy*>(ext);
                    if (!tcp_) break;
                    ProxyConf pc;
                    pc.form = p->form;
                    pc.addr = p->addr;
                    pc.port = p->port;
                    pc.user = boundedString(p->user, sizeof p->user);
                    pc.password = boundedString(p->password, sizeof p->password);
                    proxy_ = std::move(pc);
                    break;
                }
                default:
                    ZELLOG("Nerrit", 2) << "ConnCreate, unknown attribute kind " << ext->kind;
            }
        }
    }

    // Owner side -----------------------------------------------------------

    int connect(std::uint32_t addr, std::uint16_t port) {
        {
            // Only the first call goes ahead; a later one, or one after close, returns -1. A zero
            // address or port keeps the one given at creation.
            std::lock_guard<std::mutex> lk(gm_);
            if (closed_ || started_) return -1;
            started_ = true;
        }
        if (addr) remoteAddr_ = addr;
        if (port) remotePort_ = port;
        // The socket is opened and bound here, before any network thread
        // touches it, so that a UDP bind failure is the caller's result.
        error_code ec;
        // A TCP open or bind error is kept and thrown at the start of runTcp, so it arrives as
        // EV_CONNECT_FAILED while this returns 0; for UDP the same errors return -1 here.
        if (tcp_) {
            sock_.open(tcp::v4(), ec);
            if (!ec && (localAddr_ || localPort_))
                sock_.bind(tcp::endpoint(toAddress(localAddr_), localPort_), ec);
            bindError_ = ec;
            // The coroutine holds a shared pointer, so the connection lives as long as it runs.
            asio::co_spawn(strand_, runTcp(shared_from_this()), asio::detached);
            return 0;
        }
        usock_.open(udp::v4(), ec);
        if (!ec && (localAddr_ || localPort_))
            usock_.bind(udp::endpoint(toAddress(localAddr_), localPort_), ec);
        if (ec) {
            ZELLOG("Nerrit", 1) << "ConnConnect, udp bind failed, connId=" << id_
                                << " port=" << localPort_ << " err=" << ec.value();
            error_code ignored;
            usock_.close(ignored);
            return -1;
        }
        asio::co_spawn(strand_, runUdp(shared_from_this()), asio::detached);
        return 0;
    }

    // Returns the length given whether the bytes went out, were queued, or were dropped after
    // shutdown; -1 only once closed or for a TCP send with a target. Before the connection is up
    // everything queues until kickWriter.
    int send(const char* bytes, std::size_t len, std::optional<udp::endpoint> to) {
        {
            std::lock_guard<std::mutex> lk(gm_);
            if (closed_) return -1;
        }
        if (to && tcp_) return -1;
        const int n = static_cast<int>(len);
        std::lock_guard<std::mutex> lk(wm_);
        if (over_) return n;
        std::size_t done = 0;
        // Straight to the socket when no earlier byte waits; TLS streams keep
        // to the network thread, which owns the TLS state.
        if (tcp_ && !tls_ && writable_ && !writing_ && outq_.empty()) {
            const int fd = sock_.native_handle();
            while (done < len) {
                // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE, MSG_DONTWAIT keeps the
                // caller from blocking on a full buffer.
                const ssize_t r = ::send(fd, bytes + done, len - done, MSG_NOSIGNAL | MSG_DONTWAIT);
                if (r > 0)
                    done += static_cast<std::size_t>(r);
                else if (r < 0 && errno == EINTR)
                    continue;
                else
                    break;  // full, or an error the queued write reports as the event
            }
            if (done == len) return n;
        }
        // UDP sends always come here, one datagram per entry with its target.
        outq_.push_back({std::string(bytes + done, len - done), to});
        // Otherwise the running writer takes the entry on its next round, or kickWriter starts one
        // when the connection comes up.
        if (writable_ && !writing_) {
            writing_ = true;
            asio::post(strand_, [self = shared_from_this()] {
                asio::co_spawn(self->strand_, writeLoop(self), asio::detached);
            });
        }
        return n;
    }

    // The option is set on the connection's executor and also kept in nodelay_, so a call before
    // the socket is open takes effect when runTcp connects. Returns 0 before it is applied.
    int setNodelay(bool on) {
        if (!tcp_) return -1;
        asio::post(strand_, [self = shared_from_this(), on] {
            self->nodelay_ = on;
            error_code ec;
            if (self->sock_.is_open()) self->sock_.set_option(tcp::no_delay(on), ec);
        });
        return 0;
    }

    // -1 until the connection is up and its local endpoint noted; the address comes in network
    // order, the port in host order.
    int localAddr(std::uint32_t* ip, std::uint16_t* port) const {
        if (!haveLocal_.load()) return -1;
        if (ip) *ip = boundIp_.load();
        if (port) *port = boundPort_.load();
        return 0;
    }

    // No event is delivered after this returns; one running on the calling
    // thread (a handler closing its own connection) is left to finish.
    void close() {
        {
            // closed_ is set first so deliver passes no new event on; then the call waits until no
            // callback runs on another thread, and closeWaiters_ tells deliver that someone must
            // be woken. The sockets close later, on the executor.
            std::unique_lock<std::mutex> lk(gm_);
            closed_ = true;
            const auto me = std::this_thread::get_id();
            ++closeWaiters_;
            // Waiting for a callback on this same thread would never end, since that callback is
            // the caller.
            gcv_.wait(lk, [&] { return !inCallback_ || callbackThread_ == me; });
            --closeWaiters_;
        }
        asio::post(strand_, [self = shared_from_this()] { self->shutdown(); });
    }

private:
    // to is set only for UDP sends given a target.
    struct Outgoing {
        std::string bytes;
        std::optional<udp::endpoint> to;
    };

    // Network side (on the strand) ------------------------------------------

    bool deliver(CNetEvent* ev, Packet* packet) {
        {
            // The handler is called without gm_ held, so it may send or close, and close on
            // another thread can wait on gcv_. Returns false once closed, which ends the calling
            // coroutine; with no handler the event is dropped and the packet released. A delivered
            // packet is passed on and not released here.
            std::lock_guard<std::mutex> lk(gm_);
            if (closed_ || !handler_) {
                if (packet) PacketRelease(packet);
                return !closed_;
            }
            inCallback_ = true;
            callbackThread_ = std::this_thread::get_id();
        }
        handler_->OnEvent(ev, packet);
        std::lock_guard<std::mutex> lk(gm_);
        inCallback_ = false;
        callbackThread_ = {};
        if (closeWaiters_) gcv_.notify_all();
        return !closed_;
    }

    bool isClosed() {
        std::lock_guard<std::mutex> lk(gm_);
        return closed_;
    }

    // An event carrying only a result, such as EV_CONNECTED or a final error.
    bool event(std::int32_t type, std::uint64_t result) {
        CNetEvent ev;
        ev.connId = static_cast<std::int32_t>(id_);
        ev.evtType = type;
        ev.retVal = result;
        return deliver(&ev, nullptr);
    }

    // A progress step of the connect, stamped with the tick count.
    bool state(std::int32_t st) {
        CNetEventConnState ev;
        ev.connId = static_cast<std::int32_t>(id_);
        ev.evtType = CNetEvent::EV_CONN_STATE;
        ev.state = st;
        ev.timestamp = win::tickCount();
        return deliver(&ev, nullptr);
    }

    // Copies the bytes into a new packet.
    bool data(const char* bytes, std::size_t len) {
        return data(PacketAlloc(bytes, static_cast<std::uint32_t>(len)));
    }

    // EV_DATA for TCP frames, EV_DATAGRAM for UDP, with the length as the result.
    bool data(Packet* p) {
        p->time = win::tickCount();
        CNetEvent ev;
        ev.connId = static_cast<std::int32_t>(id_);
        ev.evtType = tcp_ ? CNetEvent::EV_DATA : CNetEvent::EV_DATAGRAM;
        ev.retVal = p->length;
        return deliver(&ev, p);
    }

    // The rest of a large frame is read straight into its packet, sparing a
    // copy; `have` bytes of it are at the start of `acc`. Null when the
    // connection was shut down meanwhile.
    awaitable<Packet*> readLargeFrame(std::uint32_t len, const std::vector<char>& acc,
                                      std::size_t have) {
        // The packet has the whole frame length; its first have bytes are copied and the rest read
        // in place. It is released on shutdown or error, otherwise the caller delivers it.
        Packet* p = PacketAlloc(nullptr, len);
        std::memcpy(p->data, acc.data(), have);
        try {
            while (have < len) {
                have += co_await readSome(asio::buffer(p->data + have, len - have));
                if (finished_) {
                    PacketRelease(p);
                    co_return nullptr;
                }
            }
        } catch (...) {
            PacketRelease(p);
            throw;
        }
        co_return p;
    }

    // Ends the connection with one final event (connect failed or error).
    void finish(std::int32_t type, const error_code& ec) {
        // Only the first call acts. After the timer fired, whatever error the closed socket gave
        // is reported as ETIMEDOUT. No event goes out once the owner has closed.
        if (finished_) return;
        finished_ = true;
        const std::uint64_t result = timedOut_ ? ETIMEDOUT : resultOf(ec);
        shutdown();
        if (!isClosed()) {
            ZELLOG("Nerrit", 1) << "connection over, connId=" << id_ << " event=" << type
                                << " result=" << static_cast<unsigned long long>(result);
            event(type, result);
        }
    }

    void shutdown() {
        // Errors land in ec and are ignored, so the second call that close posts after finish
        // changes nothing.
        finished_ = true;
        error_code ec;
        timer_.cancel();
        // Under the write lock: no direct send may use the descriptor once
        // it is closed (and possibly reused).
        std::lock_guard<std::mutex> lk(wm_);
        // From here send drops its bytes and the direct path stays shut.
        over_ = true;
        writable_ = false;
        sock_.close(ec);
        usock_.close(ec);
        outq_.clear();
    }

    // The handler holds a weak pointer, so a pending timer does not keep the connection alive; a
    // cancel arrives as an error and does nothing. On expiry, closing the socket makes the pending
    // connect or handshake fail and timedOut_ makes finish report ETIMEDOUT; the close is under
    // wm_ because direct sends use the descriptor.
    void armTimeout(std::uint32_t ms) {
        timer_.expires_after(std::chrono::milliseconds(ms));
        timer_.async_wait([w = weak_from_this()](const error_code& ec) {
            if (ec) return;
            if (auto self = w.lock()) {
                self->timedOut_ = true;
                error_code ignored;
                std::lock_guard<std::mutex> lk(self->wm_);
                self->sock_.close(ignored);
            }
        });
    }

    void noteLocal(const asio::ip::address& a, std::uint16_t port) {
        // haveLocal_ is set last, so a reader that sees it true also sees the address and port; a
        // non-IPv4 address leaves the IP at 0.
        if (a.is_v4()) boundIp_ = htonl(a.to_v4().to_uint());
        boundPort_ = port;
        haveLocal_ = true;
    }

    awaitable<std::size_t> readSome(asio::mutable_buffer b) {
        // Through the TLS stream once setUpTls made it, otherwise the plain socket.
        if (stream_) co_return co_await stream_->async_read_some(b, use_awaitable);
        co_return co_await sock_.async_read_some(b, use_awaitable);
    }

    awaitable<void> writeAll(const std::vector<asio::const_buffer>& b) {
        if (stream_)
            co_await asio::async_write(*stream_, b, use_awaitable);
        else
            co_await asio::async_write(sock_, b, use_awaitable);
    }

    // The connection is up: sends may go out, the queued ones first.
    void kickWriter() {
        std::lock_guard<std::mutex> lk(wm_);
        // A connection shut down during connect starts no writer.
        if (over_) return;
        writable_ = true;
        if (writing_ || outq_.empty()) return;
        writing_ = true;
        asio::co_spawn(strand_, writeLoop(shared_from_this()), asio::detached);
    }

    // Writes what is queued, a batch at a time. While it runs no send goes
    // straight to the socket, so the bytes keep their order; it ends with
    // the queue empty, under the lock, which opens the direct way again.
    static awaitable<void> writeLoop(std::shared_ptr<Conn> self) {
        // Each round takes the whole queue under one lock; TCP writes the batch as one gather
        // write, UDP sends each datagram alone. On a write error writing_ is cleared before
        // finish, whose shutdown drops what is still queued.
        std::deque<Outgoing> batch;
        std::vector<asio::const_buffer> bufs;
        try {
            for (;;) {
                {
                    std::lock_guard<std::mutex> lk(self->wm_);
                    if (self->outq_.empty() || self->over_) {
                        self->writing_ = false;
                        co_return;
                    }
                    // batch is empty here, so the swap leaves the queue empty for new sends.
                    batch.swap(self->outq_);
                }
                if (self->tcp_) {
                    bufs.clear();
                    for (const Outgoing& o : batch) bufs.push_back(asio::buffer(o.bytes));
                    co_await self->writeAll(bufs);
                } else {
                    for (const Outgoing& o : batch) {
                        error_code ec;
                        // With a target the datagram goes there, otherwise to the connected peer.
                        if (o.to)
                            self->usock_.send_to(asio::buffer(o.bytes), *o.to, 0, ec);
                        else
                            self->usock_.send(asio::buffer(o.bytes), 0, ec);
                        // A datagram that cannot go out is lost, as datagrams are.
                        if (ec && ec != asio::error::would_block)
                            ZELLOG("Nerrit", 2)
                                << "udp send failed, connId=" << self->id_ << " err=" << ec.value();
                    }
                }
                batch.clear();
            }
        } catch (const system_error& e) {
            {
                std::lock_guard<std::mutex> lk(self->wm_);
                self->writing_ = false;
            }
            self->finish(CNetEvent::EV_ERROR, e.code());
        }
    }

    // SOCKS5 in three steps: a greeting offering one method, user and password when a user is set,
    // none otherwise; the user and password exchange if the proxy picks it; then CONNECT to the
    // IPv4 target. A proxy that picks no authentication though one was offered is accepted too.
    awaitable<void> socks5Handshake() {
        const ProxyConf& p = *proxy_;
        const bool auth = !p.user.empty();
        std::vector<unsigned char> out = {5, 1, static_cast<unsigned char>(auth ? 2 : 0)};
        co_await asio::async_write(sock_, asio::buffer(out), use_awaitable);
        unsigned char reply[2];
        co_await asio::async_read(sock_, asio::buffer(reply), use_awaitable);
        if (reply[0] != 5) fail(std::errc::protocol_error);
        if (reply[1] == 2 && auth) {
            // One length byte carries each, so user and password are cut at 255 bytes.
            const std::size_t ulen = std::min<std::size_t>(p.user.size(), 255);
            const std::size_t plen = std::min<std::size_t>(p.password.size(), 255);
            out = {1, static_cast<unsigned char>(ulen)};
            out.insert(out.end(), p.user.begin(), p.user.begin() + ulen);
            out.push_back(static_cast<unsigned char>(plen));
            out.insert(out.end(), p.password.begin(), p.password.begin() + plen);
            co_await asio::async_write(sock_, asio::buffer(out), use_awaitable);
            // The credential bytes are cleared once written.
            std::fill(out.begin(), out.end(), 0);
            co_await asio::async_read(sock_, asio::buffer(reply), use_awaitable);
            if (reply[1] != 0) fail(std::errc::permission_denied);
        } else if (reply[1] != 0) {
            fail(std::errc::connection_refused);
        }
        // CONNECT with an IPv4 address: the four bytes of remoteAddr_ as stored in network order,
        // then the port high byte first, so 4000 becomes 0x0F 0xA0.
        out = {5, 1, 0, 1};
        const auto* a = reinterpret_cast<const unsigned char*>(&remoteAddr_);
        out.insert(out.end(), a, a + 4);
        out.push_back(static_cast<unsigned char>(remotePort_ >> 8));
        out.push_back(static_cast<unsigned char>(remotePort_ & 0xFF));
        co_await asio::async_write(sock_, asio::buffer(out), use_awaitable);
        unsigned char head[4];
        co_await asio::async_read(sock_, asio::buffer(head), use_awaitable);
        if (head[0] != 5) fail(std::errc::protocol_error);
        if (head[1] != 0) fail(std::errc::connection_refused);
        std::size_t rest = 0;
        // The bound address that follows is 4 bytes for IPv4, 16 for IPv6 or length-prefixed for a
        // name, plus 2 for the port; it is read and discarded so the stream starts at tunnel data.
        if (head[3] == 1)
            rest = 4 + 2;
        else if (head[3] == 4)
            rest = 16 + 2;
        else if (head[3] == 3) {
            unsigned char n = 0;
            co_await asio::async_read(sock_, asio::buffer(&n, 1), use_awaitable);
            rest = n + 2u;
        } else
            fail(std::errc::protocol_error);
        std::vector<unsigned char> skip(rest);
        co_await asio::async_read(sock_, asio::buffer(skip), use_awaitable);
    }

    // Bytes the proxy sent after its reply belong to the tunnel: they are
    // left in `acc` for the frame reader.
    awaitable<void> connectHandshake(std::vector<char>& acc, std::size_t& end) {
        const ProxyConf& p = *proxy_;
        // The target is the dotted address and port, sent both on the request line and as Host.
        const std::string target = ipText(remoteAddr_) + ":" + std::to_string(remotePort_);
        std::string req = "CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n";
        if (!p.user.empty()) {
            const std::string cred = p.user + ":" + p.password;
            // Base64 needs 4 characters per 3 bytes, rounded up, plus one for the terminator
            // EVP_EncodeBlock writes: "u:p" takes 4 + 1, and the resize drops the terminator.
            std::string b64(4 * ((cred.size() + 2) / 3) + 1, '\0');
            const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(b64.data()),
                                          reinterpret_cast<const unsigned char*>(cred.data()),
                                          static_cast<int>(cred.size()));
            b64.resize(static_cast<std::size_t>(n));
            req += "Proxy-Authorization: Basic " + b64 + "\r\n";
        }
        req += "\r\n";
        co_await asio::async_write(sock_, asio::buffer(req), use_awaitable);
        // The request, credentials included, is cleared once written.
        std::fill(req.begin(), req.end(), '\0');
        std::string reply;
        auto buf = asio::dynamic_buffer(reply, kMaxProxyReply);
        // async_read_until may read past the blank line; headLen counts up to and including it.
        const std::size_t headLen =
            co_await asio::async_read_until(sock_, buf, "\r\n\r\n", use_awaitable);
        // "HTTP/1.x 2xx ..."
        const auto sp = reply.find(' ');
        // Only the first digit after the first space is checked: "HTTP/1.1 200 Connection
        // established" passes, "HTTP/1.1 407 ..." is refused.
        if (reply.compare(0, 5, "HTTP/") != 0 || sp == std::string::npos ||
            sp + 1 >= reply.size() || reply[sp + 1] != '2')
            fail(std::errc::connection_refused);
        const std::size_t extra = reply.size() - headLen;
        if (extra) {
            // Coming straight after the connect, the buffer is empty and at least kReadChunk long,
            // so the extra bytes go to its front and end marks them.
            if (acc.size() < extra) acc.resize(extra);
            std::memcpy(acc.data(), reply.data() + headLen, extra);
            end = extra;
        }
    }

    void setUpTls() {
        // A fresh context per connection with the settings read now, so a changed CA setting
        // counts from the next connect. The peer is verified against the configured CA file or
        // directory, or the system defaults when neither is set; a load failure is only logged.
        const Settings st = readSettings();
        tlsCtx_ = std::make_unique<ssl::context>(ssl::context::tls_client);
        SSL_CTX* ctx = tlsCtx_->native_handle();
        // Mode 0x3204 asks for TLS 1.3 at least; any other mode allows 1.2.
        SSL_CTX_set_min_proto_version(ctx, tls_->mode == 0x3204 ? TLS1_3_VERSION : TLS1_2_VERSION);
        tlsCtx_->set_verify_mode(ssl::verify_peer);
        if (!st.caFile.empty() || !st.caPath.empty()) {
            if (SSL_CTX_load_verify_locations(ctx, st.caFile.empty() ? nullptr : st.caFile.c_str(),
                                              st.caPath.empty() ? nullptr : st.caPath.c_str()) != 1)
                ZELLOG("Nerrit", 1)
                    << "tls, cannot load the CA setting " << st.caFile << " " << st.caPath;
        } else {
            SSL_CTX_set_default_verify_paths(ctx);
        }
        // The stream wraps sock_ by reference, so closing the socket in shutdown ends the TLS
        // reads and writes too.
        stream_ = std::make_unique<ssl::stream<tcp::socket&>>(sock_, *tlsCtx_);
        SSL* s = stream_->native_handle();
        X509_VERIFY_PARAM* param = SSL_get0_param(s);
        // With a server name it is sent as SNI and the certificate must match it; without one the
        // certificate must match the remote IP, which through a proxy is the target, not the
        // proxy.
        if (!tls_->serverName.empty()) {
            SSL_set_tlsext_host_name(s, tls_->serverName.c_str());
            X509_VERIFY_PARAM_set1_host(param, tls_->serverName.c_str(), 0);
        } else {
            X509_VERIFY_PARAM_set1_ip_asc(param, ipText(remoteAddr_).c_str());
        }
    }

    // Runs the whole TCP connection: the bind error check, the connect under the timer, the proxy
    // and TLS steps when configured, EV_CONNECTED, then the frame reader. An error before
    // EV_CONNECTED ends it with EV_CONNECT_FAILED, after it with EV_ERROR. acc holds unread bytes
    // from start to end.
    static awaitable<void> runTcp(std::shared_ptr<Conn> self) {
        std::vector<char> acc(kReadChunk);
        std::size_t start = 0, end = 0;
        try {
            if (self->bindError_) throw system_error(self->bindError_);
            const Settings st = readSettings();
            // Through a proxy the socket connects to the proxy; the target goes in the handshake.
            const std::uint32_t hopAddr = self->proxy_ ? self->proxy_->addr : self->remoteAddr_;
            const std::uint16_t hopPort = self->proxy_ ? self->proxy_->port : self->remotePort_;
            if (self->keepAlive_) self->sock_.set_option(asio::socket_base::keep_alive(true));
            // One timer covers the connect and both handshakes; it is cancelled before
            // EV_CONNECTED.
            self->armTimeout(st.connectTimeoutMs);
            co_await self->sock_.async_connect(tcp::endpoint(toAddress(hopAddr), hopPort),
                                               use_awaitable);
            error_code ec;
            if (self->nodelay_) self->sock_.set_option(tcp::no_delay(true), ec);
            // The transport step is reported only when more steps follow; a false result means the
            // owner closed, and the coroutine ends with no further event.
            if (self->proxy_ || self->tls_) {
                if (!self->state(STATE_TRANSPORT_UP)) co_return;
            }
            if (self->proxy_) {
                if (self->proxy_->form == ConnAttrProxy::PROXY_SOCKS5)
                    co_await self->socks5Handshake();
                else
                    co_await self->connectHandshake(acc, end);
                if (!self->state(STATE_PROXY_UP)) co_return;
            }
            if (self->tls_) {
                // Bytes the HTTP proxy sent after its reply would be lost to a TLS handshake that
                // reads the socket itself, so they fail the connect.
                if (end != 0) fail(std::errc::protocol_error);
                self->setUpTls();
                co_await self->stream_->async_handshake(ssl::stream_base::client, use_awaitable);
                if (!self->state(STATE_TLS_UP)) co_return;
            }
            self->timer_.cancel();
            const tcp::endpoint local = self->sock_.local_endpoint(ec);
            if (!ec) self->noteLocal(local.address(), local.port());
            self->established_ = true;
            if (!self->event(CNetEvent::EV_CONNECTED, 0)) co_return;
            // Started after EV_CONNECTED, so sends queued before it go out once the handler knows
            // the connection is up.
            self->kickWriter();
        } catch (const system_error& e) {
            self->finish(CNetEvent::EV_CONNECT_FAILED, e.code());
            co_return;
        }
        try {
            for (;;) {
                std::size_t need = 0;
                // A frame starts with a 4-byte little-endian length that counts the whole frame,
                // header included, and is delivered whole: 0C 00 00 00 and 8 more bytes make one
                // 12-byte packet. A length outside the min and max bounds ends the connection with
                // EV_ERROR.
                while (end - start >= 4) {
                    const std::uint32_t len = le32(acc.data() + start);
                    if (len > kMaxFrameLength) fail(std::errc::message_size);
                    if (len < kMinFrameLength) fail(std::errc::protocol_error);
                    if (end - start < len) {
                        need = len;
                        break;
                    }
                    if (!self->data(acc.data() + start, len)) co_return;
                    start += len;
                }
                // Unread bytes move to the front, so the buffer does not grow by what was
                // consumed.
                if (start > 0) {
                    std::memmove(acc.data(), acc.data() + start, end - start);
                    end -= start;
                    start = 0;
                }
                // An incomplete frame of 16 KiB or more is finished in its own packet: a
                // 20000-byte frame with 3000 bytes buffered gets a 20000-byte packet, 3000 copied
                // and 17000 read into it. The buffer held nothing but that frame's start, hence
                // end = 0.
                if (need >= kDirectFrame) {
                    Packet* p =
                        co_await self->readLargeFrame(static_cast<std::uint32_t>(need), acc, end);
                    end = 0;
                    if (!p || !self->data(p)) co_return;
                    continue;
                }
                // A smaller incomplete frame must fit whole, so the buffer grows to its length; at
                // least 4 free bytes are kept so a read never gets an empty buffer.
                if (acc.size() < need) acc.resize(need);
                if (acc.size() - end < 4) acc.resize(acc.size() + kReadChunk);
                end += co_await self->readSome(asio::buffer(acc.data() + end, acc.size() - end));
                // Shutdown ran while the read waited.
                if (self->finished_) co_return;
            }
        } catch (const system_error& e) {
            self->finish(CNetEvent::EV_ERROR, e.code());
        }
    }

    // UDP needs no handshake: a synchronous connect, EV_CONNECTED, then each received datagram
    // delivered as its own packet. A connect error gives EV_CONNECT_FAILED.
    static awaitable<void> runUdp(std::shared_ptr<Conn> self) {
        try {
            // A connected socket: the kernel drops datagrams from any other source.
            self->usock_.connect(udp::endpoint(toAddress(self->remoteAddr_), self->remotePort_));
            error_code ec;
            const udp::endpoint local = self->usock_.local_endpoint(ec);
            if (!ec) self->noteLocal(local.address(), local.port());
            self->established_ = true;
            if (!self->event(CNetEvent::EV_CONNECTED, 0)) co_return;
            self->kickWriter();
        } catch (const system_error& e) {
            self->finish(CNetEvent::EV_CONNECT_FAILED, e.code());
            co_return;
        }
        std::vector<char> buf(kMaxDatagram);
        for (;;) {
            error_code ec;
            const std::size_t n = co_await self->usock_.async_receive(
                asio::buffer(buf), asio::redirect_error(use_awaitable, ec));
            // Checked before the error, so the error a shutdown causes is not reported.
            if (self->finished_) co_return;
            // An ICMP refusal of an earlier datagram is no reason to end the
            // channel: the server may not listen yet.
            if (ec == asio::error::connection_refused) continue;
            if (ec) {
                self->finish(CNetEvent::EV_ERROR, ec);
                co_return;
            }
            if (!self->data(buf.data(), n)) co_return;
        }
    }

    const std::uint32_t id_;
    const bool tcp_;
    IEventHandler* const handler_;
    Executor strand_;  // the connection's io_context, run by one thread
    asio::steady_timer timer_;
    tcp::socket sock_;
    udp::socket usock_;
    // Declared before stream_, so it is destroyed after the stream that uses it.
    std::unique_ptr<ssl::context> tlsCtx_;
    // Refers to sock_, declared earlier and so destroyed later.
    std::unique_ptr<ssl::stream<tcp::socket&>> stream_;
    // Addresses in network order, ports in host order.
    std::uint32_t remoteAddr_;
    std::uint16_t remotePort_;
    std::uint32_t localAddr_;
    std::uint16_t localPort_;
    bool keepAlive_ = false;
    std::optional<TlsConf> tls_;
    std::optional<ProxyConf> proxy_;
    // Set by connect, thrown by runTcp.
    error_code bindError_;

    // Network-thread-only state.
    bool established_ = false;
    bool finished_ = false;
    // Set by the timer handler, which runs on the same executor.
    bool timedOut_ = false;
    bool nodelay_ = false;

    // Writing, shared with the senders' threads under wm_; the socket is
    // closed under it too.
    std::mutex wm_;
    bool writable_ = false;  // up: sends may go out
    bool writing_ = false;   // the queued writer runs; sends queue behind it
    bool over_ = false;      // shut down: sends are dropped
    std::deque<Outgoing> outq_;

    // Shared with the owner's threads.
    std::atomic<bool> haveLocal_{false};
    std::atomic<std::uint32_t> boundIp_{0};
    std::atomic<std::uint16_t> boundPort_{0};
    std::mutex gm_;
    std::condition_variable gcv_;
    // Set by close and never cleared; started_ lets connect run once.
    bool closed_ = false;
    bool started_ = false;
    // Set while OnEvent runs, together with the thread running it, so close can wait for it or see
    // that it is that thread.
    bool inCallback_ = false;
    int closeWaiters_ = 0;
    std::thread::id callbackThread_;
};

// Keeps the live connections by id and the network threads, started on first use. Ids go to
// threads by id modulo the thread count: id 1 to the second io_context, id 2 to the first. m_
// guards all members.
class Engine {
public:
    std::uint32_t create(const ConnAttr& a) {
        std::lock_guard<std::mutex> lk(m_);
        startLocked();
        // As ids are never reused, once the counter reaches the invalid id every later create
        // fails.
        if (nextId_ == kInvalidConnId) {
            ZELLOG("Nerrit", 1) << "ConnCreate, connection ids exhausted";
            return kInvalidConnId;
        }
        const std::uint32_t id = nextId_++;
        conns_.emplace(id, std::make_shared<Conn>(id, *ios_[id % ios_.size()], a));
        return id;
    }

    // The shared pointer copy keeps the connection valid for the caller's call even if it is
    // closed meanwhile.
    std::shared_ptr<Conn> find(std::uint32_t id) {
        std::lock_guard<std::mutex> lk(m_);
        auto it = conns_.find(id);
        return it == conns_.end() ? nullptr : it->second;
    }

    // Removed from the map first, so later calls with the id get -1 while the object lives on in
    // its coroutines.
    std::shared_ptr<Conn> take(std::uint32_t id) {
        std::lock_guard<std::mutex> lk(m_);
        auto it = conns_.find(id);
        if (it == conns_.end()) return nullptr;
        auto c = std::move(it->second);
        conns_.erase(it);
        return c;
    }

    void start() {
        std::lock_guard<std::mutex> lk(m_);
        startLocked();
    }

    // From a network thread it returns -1, since that thread would join itself. The state is
    // swapped out under m_ and the connections closed outside it, as close may wait on a callback
    // that calls back into the engine. Dropping the work guards lets each run() return once its
    // work is done; afterward start builds fresh threads.
    int stop() {
        std::unordered_map<std::uint32_t, std::shared_ptr<Conn>> conns;
        std::vector<std::thread> threads;
        std::vector<std::unique_ptr<asio::io_context>> ios;
        {
            std::lock_guard<std::mutex> lk(m_);
            for (const auto& t : threads_)
                if (t.get_id() == std::this_thread::get_id()) {
                    ZELLOG("Nerrit", 1) << "NerritStop, called on a network thread";
                    return -1;
                }
            conns.swap(conns_);
            threads.swap(threads_);
            work_.clear();
            ios.swap(ios_);
        }
        for (auto& [id, c] : conns) c->close();
        conns.clear();
        // The io_contexts are destroyed at scope end, after their threads are joined here.
        for (auto& t : threads) t.join();
        return 0;
    }

private:
    // One io_context per thread: a connection's completions are handled
    // on the thread that polled them, with no hand-over between threads.
    void startLocked() {
        // Each io_context gets a concurrency hint of 1, matching the one thread running it.
        if (!ios_.empty()) return;
        for (int i = 0; i < kNetworkThreads; ++i) {
            ios_.push_back(std::make_unique<asio::io_context>(1));
            work_.push_back(asio::make_work_guard(*ios_.back()));
            threads_.emplace_back([io = ios_.back().get()] { io->run(); });
        }
    }

    std::mutex m_;
    std::vector<std::unique_ptr<asio::io_context>> ios_;
    std::vector<asio::executor_work_guard<asio::io_context::executor_type>> work_;
    std::vector<std::thread> threads_;
    std::unordered_map<std::uint32_t, std::shared_ptr<Conn>> conns_;
    std::uint32_t nextId_ = 1;  // ids are never reused, 0 and all-ones never given
};

Engine& engine() {
    static Engine* e = new Engine;  // outlives every static that may still close links
    return *e;
}

}  // namespace

// Anything but a TCP or UDP type gives the invalid id; the engine starts here if NerritStart was
// not called.
std::uint32_t ConnCreate(const ConnAttr* attr) {
    if (!attr || (attr->type != CONN_TCP && attr->type != CONN_UDP)) {
        ZELLOG("Nerrit", 1) << "ConnCreate, bad attributes";
        return kInvalidConnId;
    }
    return engine().create(*attr);
}

int ConnConnect(std::uint32_t connId, std::uint32_t addr, std::uint16_t port) {
    auto c = engine().find(connId);
    return c ? c->connect(addr, port) : -1;
}

// The bytes are written or copied before return, so the packet stays the caller's.
int ConnSend(std::uint32_t connId, const Packet* packet) {
    auto c = engine().find(connId);
    if (!c || !packet || !packet->data) return -1;
    return c->send(packet->data, packet->length, std::nullopt);
}

// Only IPv4 targets; the port is turned to host order for the endpoint.
int ConnSend(std::uint32_t connId, const Packet* packet, const sockaddr_in& to) {
    auto c = engine().find(connId);
    if (!c || !packet || !packet->data || to.sin_family != AF_INET) return -1;
    return c->send(packet->data, packet->length,
                   udp::endpoint(toAddress(to.sin_addr.s_addr), ntohs(to.sin_port)));
}

// The id is invalid from here on; close waits for a callback running on another thread.
int ConnClose(std::uint32_t connId) {
    auto c = engine().take(connId);
    if (!c) return -1;
    c->close();
    return 0;
}

int ConnSetNodelay(std::uint32_t connId, bool on) {
    auto c = engine().find(connId);
    return c ? c->setNodelay(on) : -1;
}

int ConnGetLocalAddr(std::uint32_t connId, std::uint32_t* ip, std::uint16_t* port) {
    auto c = engine().find(connId);
    return c ? c->localAddr(ip, port) : -1;
}

// At least one byte is allocated, so data is never null even for length 0; with null data the
// contents are left unset for the caller to fill.
Packet* PacketAlloc(const char* data, std::uint32_t length) {
    auto* p = new Packet;
    p->capacity = length;
    p->length = length;
    p->data = new char[length ? length : 1];
    if (data && length) std::memcpy(p->data, data, length);
    return p;
}

// Null is ignored; the data came from new[], hence delete[].
void PacketRelease(Packet* packet) {
    if (!packet) return;
    delete[] packet->data;
    delete packet;
}

}  // namespace Nerrit

// Optional, as creating a connection starts the engine too.
extern "C" int NerritStart() {
    Nerrit::engine().start();
    return 0;
}

// Closes every connection and joins the threads; -1 when called from a network thread.
extern "C" int NerritStop() {
    return Nerrit::engine().stop();
}
