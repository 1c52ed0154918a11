// Round trips of framed packets over loopback: through ProtoTcpLink and the
// network module, against a plain Boost.Asio client, all to one Asio echo
// server. The plain client runs twice: reading on the caller's thread, and
// reading on a thread of its own that hands each frame to the caller, as the
// links do. 100-byte and 64 KB frames; bytes/s counts both directions.
#include <utility>

#include <benchmark/benchmark.h>
#include <sys/socket.h>

#include <boost/asio.hpp>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "protocol/link/proto_link.h"
#include "protocol/link/proto_link_mgr.h"

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

// The first four bytes hold total in little-endian order and the rest are 'x', so frameOf(100)
// begins 0x64 0x00 0x00 0x00. The benchmarks pass 100 and 65536, both larger than the 4-byte
// header.
std::string frameOf(std::size_t total) {
    std::string f(total, 'x');
    for (int i = 0; i < 4; ++i) f[i] = static_cast<char>((total >> (8 * i)) & 0xFF);
    return f;
}

// Echo server: one thread per connection, frames read whole and written back.
class EchoServer {
public:
    // The acceptor is bound to loopback port 0, so the kernel chooses the port that port()
    // reports.
    EchoServer() : acceptor_(io_, tcp::endpoint(asio::ip::address_v4::loopback(), 0)) {
        thread_ = std::thread([this] {
            for (;;) {
                tcp::socket s(io_);
                boost::system::error_code ec;
                acceptor_.accept(s, ec);
                if (ec) return;
                // Each connection gets a detached thread that owns the moved-in socket. It loops
                // until a read or write fails, for example when the client closes.
                std::thread([s = std::move(s)]() mutable {
                    s.set_option(tcp::no_delay(true));
                    std::vector<char> buf;
                    boost::system::error_code e;
                    for (;;) {
                        unsigned char head[4];
                        asio::read(s, asio::buffer(head), e);
                        if (e) return;
                        // The length is decoded with the same little-endian layout frameOf writes,
                        // and it counts the header. A 100-byte frame therefore reads 96 more
                        // bytes.
                        const std::uint32_t len = head[0] | head[1] << 8 | head[2] << 16 |
                                                  static_cast<std::uint32_t>(head[3]) << 24;
                        buf.resize(len);
                        // The header is copied back into buf so that the echo is byte for byte the
                        // frame that was received.
                        std::memcpy(buf.data(), head, 4);
                        asio::read(s, asio::buffer(buf.data() + 4, len - 4), e);
                        if (e) return;
                        asio::write(s, asio::buffer(buf), e);
                        if (e) return;
                    }
                }).detach();
            }
        });
    }
    // Connection threads are detached, so only the accept thread is joined here.
    ~EchoServer() {
        // Wakes the blocked accept (closing alone does not on Linux).
        ::shutdown(acceptor_.native_handle(), SHUT_RDWR);
        acceptor_.close();
        thread_.join();
    }
    std::uint16_t port() const { return acceptor_.local_endpoint().port(); }

private:
    asio::io_context io_;
    tcp::acceptor acceptor_;
    std::thread thread_;
};

// One server per process, started on first use and shared by all three benchmarks.
EchoServer& server() {
    static EchoServer s;
    return s;
}

// Each iteration writes the frame and then reads exactly f.size() bytes back. This relies on the
// server echoing a frame of the same length.
void BM_PlainAsio(benchmark::State& state) {
    const std::string f = frameOf(static_cast<std::size_t>(state.range(0)));
    asio::io_context io;
    tcp::socket s(io);
    s.connect(tcp::endpoint(asio::ip::address_v4::loopback(), server().port()));
    s.set_option(tcp::no_delay(true));
    std::vector<char> back(f.size());
    for (auto _ : state) {
        asio::write(s, asio::buffer(f));
        asio::read(s, asio::buffer(back));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.size() * 2));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

// Counts every connect, error and data callback. wait(n) blocks until the running total reaches n,
// so callers number the events they expect cumulatively. An error counts too, which ends a wait
// instead of leaving it blocked.
class Waiter : public IProtoLinkHandler {
public:
    void onConnected() override { bump(); }
    void onError(std::string) override { bump(); }
    void onData(const char*, int) override { bump(); }
    void onConnState(ProtoLinkState*) override {}
    void wait(std::uint64_t n) {
        std::unique_lock<std::mutex> lk(m_);
        // The predicate covers both spurious wake-ups and events that arrived before wait was
        // called.
        cv_.wait(lk, [&] { return count_ >= n; });
    }
    void bump() {
        {
            // The count is raised under the lock before the notify, so a waiter checking the
            // predicate cannot miss the change.
            std::lock_guard<std::mutex> lk(m_);
            ++count_;
        }
        cv_.notify_one();
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    std::uint64_t count_ = 0;
};

// Plain Asio in the links' threading pattern: the caller writes, a reader
// thread takes each frame whole and hands it over through the same waiter.
void BM_PlainAsioReaderThread(benchmark::State& state) {
    const std::string f = frameOf(static_cast<std::size_t>(state.range(0)));
    asio::io_context io;
    tcp::socket s(io);
    s.connect(tcp::endpoint(asio::ip::address_v4::loopback(), server().port()));
    s.set_option(tcp::no_delay(true));
    Waiter w;
    // The reader captures s and w by reference, and it is joined below before either goes out of
    // scope.
    std::thread reader([&] {
        std::vector<char> buf;
        boost::system::error_code e;
        for (;;) {
            unsigned char head[4];
            asio::read(s, asio::buffer(head), e);
            if (e) return;
            const std::uint32_t len =
                head[0] | head[1] << 8 | head[2] << 16 | static_cast<std::uint32_t>(head[3]) << 24;
            buf.resize(len);
            // The body is read into buf from offset 4 without copying the header, since the frame
            // is only counted, not checked.
            asio::read(s, asio::buffer(buf.data() + 4, len - 4), e);
            if (e) return;
            w.bump();
        }
    });
    // Iteration k waits for the k-th bump from the reader.
    std::uint64_t n = 0;
    for (auto _ : state) {
        asio::write(s, asio::buffer(f));
        w.wait(++n);
    }
    boost::system::error_code ignored;
    // Shutting down both directions makes the reader's blocking read fail, so the thread returns
    // and can be joined.
    s.shutdown(tcp::socket::shutdown_both, ignored);
    reader.join();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.size() * 2));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void BM_ProtoTcpLink(benchmark::State& state) {
    const std::string f = frameOf(static_cast<std::size_t>(state.range(0)));
    Waiter w;
    ProtoTcpLink link(0, &w);
    link.setLinkOpt(IProtoLink::LINK_OPT_NO_KIND5, true);
    link.connect(htonl(INADDR_LOOPBACK), {server().port()});
    // The first bump is onConnected, so wait(1) returns on connect. n then starts at 1, and the
    // first echoed frame is event 2.
    w.wait(1);
    link.setTcpNodelay(true);
    std::uint64_t n = 1;
    for (auto _ : state) {
        link.send(f.data(), static_cast<std::uint32_t>(f.size()));
        w.wait(++n);
    }
    link.close("bench");
    // Bytes are counted twice: once for the frame sent and once for the echo received.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.size() * 2));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

}  // namespace

BENCHMARK(BM_PlainAsio)->Arg(100)->Arg(64 * 1024)->UseRealTime();
BENCHMARK(BM_PlainAsioReaderThread)->Arg(100)->Arg(64 * 1024)->UseRealTime();
BENCHMARK(BM_ProtoTcpLink)->Arg(100)->Arg(64 * 1024)->UseRealTime();

int main(int argc, char** argv) {
    // The network module's thread is started before any link exists and stopped after every
    // benchmark has run.
    ProtoLinkMgr::getInstance()->startNerrit();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    ProtoLinkMgr::getInstance()->stopNerrit();
    return 0;
}
