// Uplink sends through the link manager (the per-service count, the router
// envelope with its sequence number, the access-point link) against plain
// ProtoTcpLink sends of the same records, both to one loopback sink that
// reads and drops. The count is cleared every 100 sends, as its tick would,
// so that no send is dropped. Records with 100-byte and 1 KiB payloads.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/nerrit/nerrit.h"
#include "platform/win/msgloop.h"
#include "protocol/link/proto_link.h"
#include "protocol/sox/sox.h"
#include "service/core/svc_core.h"
#include "service/link/svc_link.h"
#include "service/link/svc_link_mgr.h"
#include "service/user/svc_my_info.h"

namespace {

// Accepts connections and reads everything they send.
class Sink {
public:
    // Binding loopback to port 0 lets the kernel choose a free port, which getsockname then reads
    // back into port_.
    Sink() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd_, 8);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        // The acceptor thread starts one reader thread per connection. Each reader drains into a
        // 64 KiB buffer and discards the bytes until recv returns 0 or an error.
        acceptor_ = std::thread([this] {
            for (;;) {
                const int c = ::accept(fd_, nullptr, nullptr);
                // accept fails once the destructor shuts down the listening socket, and that
                // failure ends the acceptor.
                if (c < 0) return;
                // readers_ is only appended to from the acceptor thread, and the destructor reads
                // it only after joining that thread.
                readers_.emplace_back([c] {
                    std::vector<char> buf(1 << 16);
                    while (::recv(c, buf.data(), buf.size(), 0) > 0) {
                    }
                    ::close(c);
                });
            }
        });
    }
    // Shutting down first wakes the blocked accept. Readers are joined only after the acceptor,
    // once readers_ can no longer grow. Each reader returns only when its peer closes, so every
    // link must be closed before this runs.
    ~Sink() {
        ::shutdown(fd_, SHUT_RDWR);
        acceptor_.join();
        for (auto& t : readers_) t.join();
        ::close(fd_);
    }
    std::uint16_t port() const { return port_; }

private:
    int fd_;
    std::uint16_t port_;
    std::thread acceptor_;
    std::vector<std::thread> readers_;
};

// One sink per process, started on first use and shared by both benchmarks, so both send to the
// same reader.
Sink& sink() {
    static Sink s;
    return s;
}

struct Record : sox::Marshallable {
    std::uint32_t a = 1;
    std::uint64_t b = 2;
    std::string payload;
    // The fields go out in the order a, b, payload, and unmarshal reads them back in that same
    // order.
    void marshal(sox::Pack& p) const override { p << a << b << payload; }
    void unmarshal(const sox::Unpack& up) override { up >> a >> b >> payload; }
};

constexpr std::uint32_t kUri = (312u << 8) | 88;

// up is atomic because the benchmark thread polls it while onConnected sets it. Every other
// callback is ignored.
struct Quiet : IProtoLinkHandler {
    std::atomic<bool> up{false};
    void onConnected() override { up = true; }
    void onError(std::string) override {}
    void onData(const char*, int) override {}
    void onConnState(ProtoLinkState*) override {}
};

void BM_PlainProtoTcpLink(benchmark::State& state) {
    Record r;
    r.payload.assign(static_cast<std::size_t>(state.range(0)), 'x');
    Quiet h;
    ProtoTcpLink link(0, &h);
    // No send is made until onConnected has fired, which is polled every millisecond.
    link.connect(htonl(INADDR_LOOPBACK), {sink().port()});
    while (!h.up) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    for (auto _ : state) link.send(kUri, r);
    link.close("bench");
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

void BM_LinkMgrSend(benchmark::State& state) {
    Record r;
    r.payload.assign(static_cast<std::size_t>(state.range(0)), 'x');
    // The wait loop below pumps this thread's message loop until the link reports connected.
    win::MessageLoop& loop = win::MessageLoop::ensureCurrent();
    SvcCore core(nullptr);
    SvcMyInfo::getInstance()->uid = 4242;
    SvcLinkMgr* mgr = core.linkMgr();
    mgr->openLink(2, 0);
    SvcLink* link = mgr->getLink(2);
    // The only proxy address given is the loopback sink's port.
    link->fetchProxyAddr({ServerAddr{0, htonl(INADDR_LOOPBACK), {}, {sink().port()}}}, true);
    while (!link->connected()) {
        loop.pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // This is set only after the link has connected and before the timed loop, so every timed send
    // runs with it on.
    core.viaAccessPoint = true;
    int n = 0;
    for (auto _ : state) {
        mgr->send(30, kUri, r);
        // The count is cleared after every 100th send. With 250 iterations it is cleared at 100
        // and at 200, leaving 50 counted when the loop ends.
        if (++n == 100) {
            mgr->clearSendCount();
            n = 0;
        }
    }
    // The core is shut down after the loop, before the item count is recorded.
    core.shutdown();
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

}  // namespace

BENCHMARK(BM_PlainProtoTcpLink)->Arg(100)->Arg(1024)->UseRealTime();
BENCHMARK(BM_LinkMgrSend)->Arg(100)->Arg(1024)->UseRealTime();

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    // Called after every benchmark has run.
    NerritStop();
    return 0;
}
