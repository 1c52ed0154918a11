// Received service messages from a loopback server to a transport watcher
// through the whole receive path (the link's network thread, the pooled
// packet and its task, the core thread's runner, the dispatcher, delivery,
// the transport's fan-out), plain and inside the router envelope, against
// the floor: the same packets read by a bare ProtoTcpLink handler that only
// parses them (the envelope, then the message) on the network thread.
//
// Two message kinds: PAPSimpleUDP (a sox record) and PBServiceDownMsg (a
// protobuf message; its downlink handler is built separately, and until it
// delivers the stack's benchmarks of that kind report an error).
//
// Throughput: batches of 1000 frames written back to back, until the last is
// delivered. The same comparison on one thread, without the network and the
// hop to the core thread: each frame made into a pooled packet and handed to
// the dispatcher, against the floor's parse of it. Latency: one frame at a time, from its write to
// its delivery (p50 and p99 as counters). The floor spins on its counter; the core thread sleeps on
// its loop's event descriptor and pumps when it is readable, as a host's event loop drives it.
// Throughput runs also count the CPU time per message of the loop's thread
// and of the busiest other thread (the network module's).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/ratio_report.h"
#include "platform/nerrit/nerrit.h"
#include "platform/win/msgloop.h"
#include "protocol/common/proto_helper.h"
#include "protocol/link/proto_link.h"
#include "protocol/packet/packet_pool.h"
#include "protocol/sox/sox.h"
#include "service/core/svc_core.h"
#include "service/dispatch/svc_proto_handler.h"
#include "service/link/svc_link.h"
#include "service/link/svc_link_mgr.h"
#include "service/router/ap_router.h"
#include "service/schema/base.pb.h"
#include "service/schema/protobuf_carriage.h"
#include "service/transport/svc_transport.h"
#include "service/udp/udp_records.h"
#include "service/user/svc_my_info.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint16_t kType = 40;
constexpr int kBatch = 1000;
constexpr std::uint32_t kDownUri = (5020u << 8) | 6;

enum Kind : int { kSox = 0, kProtobuf = 1 };

// Raw bytes as a record body (an envelope around a protobuf message).
struct RawBody : sox::Marshallable {
    std::string bytes;
    void marshal(sox::Pack& p) const override { p.push(bytes.data(), bytes.size()); }
    void unmarshal(const sox::Unpack&) override {}
};

std::string makeFrame(Kind kind, bool enveloped, std::size_t payloadSize) {
    const std::string payload(payloadSize, 'p');
    std::uint32_t uri;
    std::string body;
    if (kind == kSox) {
        protocol::service::PAPSimpleUDP m;
        m.svcType = kType;
        m.payload = payload;
        uri = protocol::service::PAPSimpleUDP::kUri;
        body = ProtoHelper::ProtoToString(uri, m).substr(10);
    } else {
        zel::protocol::PBServiceDownMsg m;
        m.set_appid(kType);
        m.set_msg(payload);
        uri = kDownUri;
        body = ProtobufToString(uri, m).substr(10);
    }
    RawBody raw;
    raw.bytes = body;
    if (!enveloped) return ProtoHelper::ProtoToString(uri, raw);
    protocol::ApRouterEnvelope env(uri, raw, 4242);
    return ProtoHelper::ProtoToString(protocol::PAPRouter::kUri, env.router);
}

// Accepts one connection and writes what it is given to it, on its own thread.
class Pusher {
public:
    Pusher() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd_, 8);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { loop(); });
    }
    ~Pusher() {
        {
            std::lock_guard<std::mutex> lk(m_);
            stop_ = true;
        }
        cv_.notify_all();
        ::shutdown(fd_, SHUT_RDWR);
        thread_.join();
        ::close(fd_);
    }
    std::uint16_t port() const { return port_; }
    void push(std::string bytes) {
        {
            std::lock_guard<std::mutex> lk(m_);
            queue_.push_back(std::move(bytes));
        }
        cv_.notify_all();
    }

private:
    void loop() {
        const int c = ::accept(fd_, nullptr, nullptr);
        if (c < 0) return;
        const int one = 1;
        ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        for (;;) {
            std::string next;
            {
                std::unique_lock<std::mutex> lk(m_);
                cv_.wait(lk, [&] { return stop_ || !queue_.empty(); });
                if (stop_) break;
                next = std::move(queue_.front());
                queue_.pop_front();
            }
            for (std::size_t off = 0; off < next.size();) {
                const ssize_t n = ::send(c, next.data() + off, next.size() - off, MSG_NOSIGNAL);
                if (n <= 0) break;
                off += static_cast<std::size_t>(n);
            }
        }
        ::close(c);
    }

    int fd_;
    std::uint16_t port_;
    std::thread thread_;
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<std::string> queue_;
    bool stop_ = false;
};

// The floor: the packet parsed where it arrives.
struct FloorHandler : IProtoLinkHandler {
    Kind kind = kSox;
    std::atomic<bool> up{false};
    std::atomic<std::uint64_t> got{0};
    void onConnected() override { up = true; }
    void onError(std::string) override {}
    void onConnState(ProtoLinkState*) override {}
    void onData(const char* data, int len) override {
        const char* p = data;
        std::size_t n = static_cast<std::size_t>(len);
        protocol::PAPRouter env;
        if (ProtoHelper::getUri(data, len) == protocol::PAPRouter::kUri) {
            ProtoHelper::unpack(data, len, env);
            p = env.bodyView;
            n = env.bodyViewLen;
        } else {
            p += 10;
            n -= 10;
        }
        std::size_t size = 0;
        if (kind == kSox) {
            protocol::service::PAPSimpleUDP m;
            const sox::Unpack up(p, n);
            m.unmarshal(up);
            size = m.payload.size();
        } else {
            zel::protocol::PBServiceDownMsg m;
            m.ParseFromArray(p, static_cast<int>(n));
            size = m.msg().size();
        }
        if (size) got.fetch_add(1, std::memory_order_release);
    }
};

// Waits for work on the core thread's loop, then runs it.
void pumpWhenReady(win::MessageLoop& loop) {
    pollfd p{loop.eventFd(), POLLIN, 0};
    ::poll(&p, 1, 100);
    loop.pump();
}

struct CountingWatcher : protocol::service::ITransptWatcher {
    std::uint64_t got = 0;
    void onReady() override {}
    void onStatus(std::uint16_t, int) override {}
    void onData(std::uint16_t, const std::string& data) override {
        if (!data.empty()) ++got;
    }
    void onLogout() override {}
};

// CPU time of every thread of the process, by thread id, for what each side
// costs its threads: the thread that runs the loop (main) and the busiest
// other one (the network module's), in ns per delivered message.
std::map<long, double> threadCpuNs() {
    std::map<long, double> out;
    DIR* d = opendir("/proc/self/task");
    if (!d) return out;
    while (dirent* e = readdir(d)) {
        const long tid = std::atol(e->d_name);
        if (tid <= 0) continue;
        const clockid_t c = static_cast<clockid_t>((~static_cast<clockid_t>(tid) << 3) | 6);
        timespec ts{};
        if (clock_gettime(c, &ts) == 0) out[tid] = ts.tv_sec * 1e9 + ts.tv_nsec;
    }
    closedir(d);
    return out;
}

void threadCounters(benchmark::State& state, const std::map<long, double>& before,
                    std::uint64_t items) {
    if (!items) return;
    const long self = static_cast<long>(syscall(SYS_gettid));
    double mine = 0, busiest = 0;
    for (const auto& [tid, ns] : threadCpuNs()) {
        const auto b = before.find(tid);
        const double used = ns - (b == before.end() ? 0 : b->second);
        if (tid == self)
            mine = used;
        else
            busiest = std::max(busiest, used);
    }
    state.counters["loop_cpu_ns"] = mine / static_cast<double>(items);
    state.counters["net_cpu_ns"] = busiest / static_cast<double>(items);
}

void percentiles(benchmark::State& state, std::vector<double>& us) {
    if (us.empty()) return;
    std::sort(us.begin(), us.end());
    state.counters["p50_us"] = us[us.size() / 2];
    state.counters["p99_us"] = us[us.size() * 99 / 100];
}

void floorRun(benchmark::State& state, Kind kind, bool enveloped, bool latency) {
    Pusher server;
    FloorHandler h;
    h.kind = kind;
    ProtoTcpLink link(0, &h);
    link.connect(htonl(INADDR_LOOPBACK), {server.port()});
    while (!h.up) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const std::string one = makeFrame(kind, enveloped, static_cast<std::size_t>(state.range(0)));
    std::string batch;
    for (int i = 0; i < kBatch; ++i) batch += one;
    std::vector<double> us;
    std::uint64_t want = 0;
    const auto cpu = threadCpuNs();
    for (auto _ : state) {
        const auto t0 = Clock::now();
        want += latency ? 1 : kBatch;
        server.push(latency ? one : batch);
        while (h.got.load(std::memory_order_acquire) < want) {
        }
        const double s = std::chrono::duration<double>(Clock::now() - t0).count();
        state.SetIterationTime(s);
        if (latency) us.push_back(s * 1e6);
    }
    threadCounters(state, cpu, want);
    link.close("bench");
    state.SetItemsProcessed(static_cast<std::int64_t>(want));
    percentiles(state, us);
}

// A core whose transport is ready, with kType open and one counting watcher.
struct ReadyStack {
    ReadyStack() {
        SvcMyInfo::getInstance()->uid = 4242;
        core.viaAccessPoint = true;
        core.ready = true;
        core.transport()->onLoginedAP();
        core.transport()->openService(kType);
        core.transport()->watch(&w);
    }
    ~ReadyStack() {
        core.transport()->revoke(&w);
        core.shutdown();
    }
    SvcCore core{nullptr};
    CountingWatcher w;
};

void stackRun(benchmark::State& state, Kind kind, bool enveloped, bool latency) {
    Pusher server;
    win::MessageLoop& loop = win::MessageLoop::ensureCurrent();
    ReadyStack s;
    SvcLinkMgr* mgr = s.core.linkMgr();
    mgr->openLink(2, 0);
    SvcLink* link = mgr->getLink(2);
    link->fetchProxyAddr({ServerAddr{0, htonl(INADDR_LOOPBACK), {}, {server.port()}}}, true);
    while (!link->connected()) {
        loop.pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const std::string one = makeFrame(kind, enveloped, static_cast<std::size_t>(state.range(0)));
    // One frame first: the kind's handler must deliver.
    server.push(one);
    const auto deadline = Clock::now() + std::chrono::seconds(2);
    while (s.w.got == 0 && Clock::now() < deadline) pumpWhenReady(loop);
    if (s.w.got == 0) {
        state.SkipWithError("not delivered: the handler of this kind is not built");
        for (auto _ : state) {
        }
        return;
    }
    std::string batch;
    for (int i = 0; i < kBatch; ++i) batch += one;
    std::vector<double> us;
    std::uint64_t want = s.w.got;
    const std::uint64_t first = want;
    const auto cpu = threadCpuNs();
    for (auto _ : state) {
        const auto t0 = Clock::now();
        want += latency ? 1 : kBatch;
        server.push(latency ? one : batch);
        while (s.w.got < want) pumpWhenReady(loop);
        const double secs = std::chrono::duration<double>(Clock::now() - t0).count();
        state.SetIterationTime(secs);
        if (latency) us.push_back(secs * 1e6);
    }
    threadCounters(state, cpu, want - first);
    state.SetItemsProcessed(static_cast<std::int64_t>(want - 1));
    percentiles(state, us);
}

// One thread: the dispatcher's own share of the path.
void BM_ParseOnly(benchmark::State& state) {
    FloorHandler h;
    h.kind = Kind(state.range(1));
    const std::string f =
        makeFrame(h.kind, state.range(2) != 0, static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) h.onData(f.data(), static_cast<int>(f.size()));
    state.SetItemsProcessed(static_cast<std::int64_t>(h.got.load()));
}

void BM_DispatchOnly(benchmark::State& state) {
    win::MessageLoop::ensureCurrent();
    ReadyStack s;
    const std::string f = makeFrame(Kind(state.range(1)), state.range(2) != 0,
                                    static_cast<std::size_t>(state.range(0)));
    ProtoPacketPool* pool = s.core.packetPool();
    SvcProtoHandler* h = s.core.protoHandler();
    for (auto _ : state) {
        IProtoPacket* p = pool->newPacket(f.data(), static_cast<int>(f.size()), 7);
        h->resReport(p, 2);
        h->handle(p, 2);
        pool->freePacket(p);
    }
    if (s.w.got == 0) state.SkipWithError("not delivered: the handler of this kind is not built");
    state.SetItemsProcessed(static_cast<std::int64_t>(s.w.got));
}

// Arguments: payload size, kind, enveloped.
void BM_FloorThroughput(benchmark::State& s) {
    floorRun(s, Kind(s.range(1)), s.range(2) != 0, false);
}
void BM_StackThroughput(benchmark::State& s) {
    stackRun(s, Kind(s.range(1)), s.range(2) != 0, false);
}
void BM_FloorLatency(benchmark::State& s) {
    floorRun(s, Kind(s.range(1)), s.range(2) != 0, true);
}
void BM_StackLatency(benchmark::State& s) {
    stackRun(s, Kind(s.range(1)), s.range(2) != 0, true);
}

void cases(benchmark::internal::Benchmark* b) {
    b->ArgNames({"bytes", "pb", "env"});
    for (int kind : {kSox, kProtobuf})
        for (int env : {0, 1}) b->Args({200, kind, env});
}
void args(benchmark::internal::Benchmark* b) {
    cases(b);
    b->UseManualTime();
}

}  // namespace

BENCHMARK(BM_FloorThroughput)->Apply(args)->Iterations(200);
BENCHMARK(BM_StackThroughput)->Apply(args)->Iterations(200);
BENCHMARK(BM_FloorLatency)->Apply(args)->Iterations(5000);
BENCHMARK(BM_StackLatency)->Apply(args)->Iterations(5000);
BENCHMARK(BM_ParseOnly)->Apply(cases);
BENCHMARK(BM_DispatchOnly)->Apply(cases);

int main(int argc, char** argv) {
    // Keep the benchmark's files out of the real home, and start each run
    // from an empty log: a log left large by earlier runs would be cut in
    // the middle of one. The folder is emptied here, not at the end: the
    // logger writes its last records as the process exits.
    const std::string dir = "/tmp/orvbench-dispatch-" + std::to_string(getuid());
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    if (!std::filesystem::create_directory(dir, ec)) return 2;
    setenv("XDG_DATA_HOME", dir.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    benchmark::Initialize(&argc, argv);
    benchbase::RatioReporter r;
    benchmark::RunSpecifiedBenchmarks(&r);
    // Judged by: the whole stack's throughput against the floor's.
    const char* names[] = {"sox, plain", "sox, enveloped", "protobuf, plain",
                           "protobuf, enveloped"};
    const char* cases[] = {"pb:0/env:0", "pb:0/env:1", "pb:1/env:0", "pb:1/env:1"};
    for (int i = 0; i < 4; ++i)
        r.ratio(names[i], std::string("BM_StackThroughput/bytes:200/") + cases[i],
                std::string("BM_FloorThroughput/bytes:200/") + cases[i], i < 2 ? 0.7 : 0.5);
    NerritStop();
    return 0;
}
