// Packets through the pool against plain heap buffers, and sox pack/unpack of
// a 50-field record.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "protocol/packet/packet_pool.h"
#include "protocol/sox/sox.h"

namespace {

// Builds a buffer of total bytes whose first four bytes hold total least-significant byte first,
// e.g. 4096 gives 00 10 00 00, followed by fixed header bytes and 'p' filler.
std::string framed(int total) {
    std::string p(total, 'p');
    for (int i = 0; i < 4; ++i) p[i] = static_cast<char>(total >> (8 * i));
    p[4] = 1;
    p[5] = p[6] = p[7] = 0;
    p[8] = static_cast<char>(200);
    p[9] = 0;
    return p;
}

void BM_PoolNewFree(benchmark::State& state) {
    ProtoPacketPool pool;
    const std::string raw = framed(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        IProtoPacket* p = pool.newPacket(raw.data(), static_cast<int>(raw.size()), 1);
        benchmark::DoNotOptimize(p);
        pool.freePacket(p);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PoolNewFree)->Arg(100)->Arg(4096);

void BM_HeapNewFree(benchmark::State& state) {
    const std::string raw = framed(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // The baseline pays what a copied packet must at least: one heap block and a copy of the
        // same framed bytes.
        char* p = new char[raw.size()];
        std::memcpy(p, raw.data(), raw.size());
        benchmark::DoNotOptimize(p);
        delete[] p;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HeapNewFree)->Arg(100)->Arg(4096);

// Forty 32-bit numbers and ten strings make the 50 fields; unmarshal must read them in the order
// marshal writes them.
struct Fifty : sox::Marshallable {
    std::uint32_t u[40] = {};
    std::string s[10];
    Fifty() {
        // The multiplication wraps modulo 2^32, as unsigned arithmetic does; the strings run from
        // 16 to 25 characters.
        for (int i = 0; i < 40; ++i) u[i] = i * 2654435761u;
        for (int i = 0; i < 10; ++i) s[i] = std::string(16 + i, 'a' + i);
    }
    void marshal(sox::Pack& p) const override {
        for (auto v : u) p << v;
        for (const auto& t : s) p << t;
    }
    void unmarshal(const sox::Unpack& up) override {
        for (auto& v : u) up >> v;
        for (auto& t : s) up >> t;
    }
};

void BM_SoxPack50(benchmark::State& state) {
    const Fifty f;
    for (auto _ : state) {
        // A fresh buffer each iteration, so the cost includes making the buffer as well as packing
        // into it.
        sox::Buffer buf;
        sox::Pack pk(buf);
        f.marshal(pk);
        benchmark::DoNotOptimize(buf.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SoxPack50);

void BM_SoxUnpack50(benchmark::State& state) {
    const Fifty f;
    // Packed once; each iteration unpacks the same bytes into r, overwriting every field.
    sox::Buffer buf;
    sox::Pack pk(buf);
    f.marshal(pk);
    Fifty r;
    for (auto _ : state) {
        sox::Unpack up(buf.data(), buf.size());
        r.unmarshal(up);
        benchmark::DoNotOptimize(r.u[0]);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SoxUnpack50);

}  // namespace

BENCHMARK_MAIN();
