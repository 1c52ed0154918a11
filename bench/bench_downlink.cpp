// Received downlinks on the core thread, from the dispatcher to a watcher:
//   - plain PBServiceBcMsgBySid packets against the same packets sent as
//     compressed broadcasts (PBBroLz4Msg, one block of liblz4's stream each,
//     decoded in the ring and dispatched again), payloads of JSON-like text;
//   - the reliable broadcast's drain: dispatch passes over messages held in
//     one group, each delivered to the watcher (the design's pace is one
//     pass of 100 per 100 ms, i.e. 1000 per second and group; this is the
//     work of a pass);
//   - memory held by a burst of 100,000 held messages (64-byte payloads) in
//     the broadcast and the unicast engines.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/log/zellog.h"
#include "platform/nerrit/nerrit.h"
#include "platform/win/msgloop.h"
#include "protocol/packet/packet_pool.h"
#include "protocol/packet/proto_packet.h"
#include "service/core/svc_core.h"
#include "service/dispatch/svc_proto_handler.h"
#include "service/lz4/svc_lz4_decoder.h"
#include "service/reliable/reliable_records.h"
#include "service/reliable/svc_reliable_bro.h"
#include "service/reliable/svc_reliable_unicast.h"
#include "service/schema/base.pb.h"
#include "service/schema/protobuf_carriage.h"
#include "service/transport/svc_transport.h"
#include "testing/lz4_ring_encoder.h"

namespace {

constexpr std::uint16_t kType = 9;
constexpr std::uint32_t kBcUri = (2023u << 8) | 3;
constexpr std::uint32_t kLz4Uri = (2022u << 8) | 3;
constexpr std::size_t kStreamBlocks = 256;

struct CountingWatcher : protocol::service::ITransptWatcher {
    void onReady() override {}
    void onStatus(std::uint16_t, int) override {}
    void onData(std::uint16_t, const std::string& data) override { bytes += data.size(); }
    void onLogout() override {}
    std::size_t bytes = 0;
};

// A core on this thread with type 9 open and a watcher on it.
struct Stack {
    Stack() : loop(win::MessageLoop::ensureCurrent()), core(nullptr) {
        core.transport()->setReady("bench", true);
        core.transport()->openService(kType);
        core.transport()->watch(&watcher);
    }
    ~Stack() {
        core.transport()->revoke(&watcher);
        core.shutdown();
    }
    win::MessageLoop& loop;
    SvcCore core;
    CountingWatcher watcher;
};

// Text of about n bytes that compresses as service messages do: repeated
// keys, changing numbers.
std::string payload(std::size_t n, std::uint32_t k) {
    std::string s;
    while (s.size() < n)
        s += "{\"cmd\":\"stroke\",\"page\":" + std::to_string(k % 7) +
             ",\"x\":" + std::to_string((k * 37 + s.size()) % 1000) +
             ",\"y\":" + std::to_string((k * 91 + s.size()) % 700) + "},";
    s.resize(n);
    return s;
}

std::string bcPacket(std::size_t n, std::uint32_t k) {
    zel::protocol::PBServiceBcMsgBySid m;
    m.set_appid(kType);
    m.set_topsid(1);
    m.set_msg(payload(n, k));
    return ProtobufToString(kBcUri, m);
}

// Pooled packets made once and dispatched again and again.
std::vector<IProtoPacket*> pooled(SvcCore& core, const std::vector<std::string>& frames) {
    std::vector<IProtoPacket*> out;
    for (const std::string& f : frames)
        out.push_back(core.packetPool()->newPacket(f.data(), static_cast<int>(f.size()), 1));
    return out;
}

void BM_DownlinkPlain(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    Stack s;
    std::vector<std::string> frames;
    for (std::uint32_t k = 0; k < kStreamBlocks; ++k) frames.push_back(bcPacket(n, k));
    const std::vector<IProtoPacket*> packets = pooled(s.core, frames);
    std::size_t i = 0;
    for (auto _ : state) {
        // As the packet's task does: its trace report when built, then handle.
        s.core.protoHandler()->resReport(packets[i], kLinkAccessPoint);
        s.core.protoHandler()->handle(packets[i], kLinkAccessPoint);
        if (++i == packets.size()) i = 0;
    }
    for (IProtoPacket* p : packets) s.core.packetPool()->freePacket(p);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    state.SetBytesProcessed(static_cast<std::int64_t>(s.watcher.bytes));
}

void BM_DownlinkLz4(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    Stack s;
    RingEncoder encoder;
    std::vector<std::string> frames;
    std::size_t plainBytes = 0, wireBytes = 0;
    for (std::uint32_t k = 0; k < kStreamBlocks; ++k) {
        const std::string inner = bcPacket(n, k);
        zel::protocol::PBBroLz4Msg m;
        m.set_innermsguri(kBcUri);
        m.set_cmpmsg(encoder.block(inner));
        frames.push_back(ProtobufToString(kLz4Uri, m));
        plainBytes += inner.size();
        wireBytes += frames.back().size();
    }
    const std::vector<IProtoPacket*> packets = pooled(s.core, frames);
    std::size_t i = 0;
    for (auto _ : state) {
        // The blocks replay from a new stream, as after a login.
        if (i == 0) svcLz4Context()->reset();
        s.core.protoHandler()->resReport(packets[i], kLinkAccessPoint);
        s.core.protoHandler()->handle(packets[i], kLinkAccessPoint);
        if (++i == packets.size()) i = 0;
    }
    for (IProtoPacket* p : packets) s.core.packetPool()->freePacket(p);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
    state.SetBytesProcessed(static_cast<std::int64_t>(s.watcher.bytes));
    state.counters["wire_ratio"] = static_cast<double>(wireBytes) / static_cast<double>(plainBytes);
}

protocol::service::PDlUserGroupReliableMsg groupMsg(std::uint64_t seq, std::size_t n) {
    protocol::service::PDlUserGroupReliableMsg m;
    m.seq = seq;
    m.group = {3, 42};
    m.serviceType = kType;
    m.data = payload(n, static_cast<std::uint32_t>(seq));
    return m;
}

void holdInGroup(SvcReliableBro* bro, std::uint64_t from, std::size_t count, std::size_t n) {
    protocol::service::PClientRetrieveReliableMsgAck named;
    named.group = {3, 42};
    named.ackType = 1;  // the group takes part; what comes now is held
    bro->onPClientRetrieveReliableMsgAck(named, 200);
    for (std::uint64_t s = from; s < from + count; ++s)
        bro->onPDlUserGroupReliableMsg(groupMsg(s, n), 200);
}

void BM_ReliableDrainPerGroup(benchmark::State& state) {
    Stack s;
    SvcReliableBro* bro = SvcReliableBro::getInstance();
    bro->resetState();
    bro->init(&s.core);
    constexpr std::size_t kBatch = 10000;
    std::uint64_t next = 1;
    std::int64_t delivered = 0;
    for (auto _ : state) {
        state.PauseTiming();
        holdInGroup(bro, next, kBatch, 64);
        next += kBatch;
        protocol::service::PClientRetrieveReliableMsgAck done;
        done.group = {3, 42};
        done.ackType = 2;
        bro->onPClientRetrieveReliableMsgAck(done, 200);
        state.ResumeTiming();
        while (!bro->recovering().empty()) bro->dispatchTimerHandler();
        delivered += kBatch;
    }
    bro->resetState();
    state.SetItemsProcessed(delivered);
}

// Heap in use, from the allocator's own count, once the log writer has
// caught up (its queue is heap too).
std::size_t heapInUse() {
    ZelFlushLog(nullptr);
    return mallinfo2().uordblks;
}

void BM_HeldBurstMemory(benchmark::State& state) {
    Stack s;
    SvcReliableBro* bro = SvcReliableBro::getInstance();
    SvcReliableUnicast* uc = SvcReliableUnicast::getInstance();
    constexpr std::size_t kBurst = 100000;
    double broBytes = 0, ucBytes = 0;
    for (auto _ : state) {
        bro->resetState();
        bro->init(&s.core);
        const std::size_t before = heapInUse();
        holdInGroup(bro, 1, kBurst, 64);
        broBytes = static_cast<double>(heapInUse() - before);
        bro->resetState();

        uc->resetState();
        uc->init(&s.core);
        protocol::service::PClientRetrieveReliableMsgAck retry;
        retry.ackType = 3;  // recovering: what comes now is held
        retry.kind = 1;
        uc->onPClientRetrieveReliableMsgAck(retry, 200);
        const std::size_t ucBefore = heapInUse();
        for (std::uint64_t q = 1; q <= kBurst; ++q) {
            protocol::service::PDlReliableUnicastMsg2Client m;
            m.seq = q;
            m.msg = bcPacket(64, static_cast<std::uint32_t>(q));
            uc->onPDlReliableUnicastMsg2Client(m, 200);
        }
        ucBytes = static_cast<double>(heapInUse() - ucBefore);
        uc->resetState();
    }
    state.counters["bro_MiB"] = broBytes / (1 << 20);
    state.counters["bro_B_per_msg"] = broBytes / kBurst;
    state.counters["uc_MiB"] = ucBytes / (1 << 20);
    state.counters["uc_B_per_msg"] = ucBytes / kBurst;
}

}  // namespace

BENCHMARK(BM_DownlinkPlain)->Arg(100)->Arg(1024)->Arg(8192);
BENCHMARK(BM_DownlinkLz4)->Arg(100)->Arg(1024)->Arg(8192);
BENCHMARK(BM_ReliableDrainPerGroup)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HeldBurstMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    NerritStop();
    return 0;
}
