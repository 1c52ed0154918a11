// The access-point router envelope around 100 B and 64 KiB bodies: wrapping
// (the envelope this system sends, written to a packet buffer) and unwrapping
// (reading a received one), against a plain copy of the body, the floor.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "protocol/sox/sox.h"
#include "service/router/ap_router.h"

namespace {

constexpr std::uint32_t kInnerUri = (312u << 8) | 88;

// An uplink record that is its bytes.
struct Raw : sox::Marshallable {
    std::string bytes;
    void marshal(sox::Pack& p) const override { p.push(bytes.data(), bytes.size()); }
    void unmarshal(const sox::Unpack&) override {}
};

Raw body(std::size_t n) {
    Raw r;
    r.bytes.assign(n, 'b');
    return r;
}

std::string wrapped(const Raw& rec) {
    protocol::ApRouterEnvelope env(kInnerUri, rec, 4000000000u, 260, 12345);
    sox::Buffer buf;
    sox::Pack p(buf);
    env.router.marshal(p);
    return std::string(buf.data(), buf.size());
}

void BM_Copy(benchmark::State& state) {
    const Raw rec = body(static_cast<std::size_t>(state.range(0)));
    std::string out(rec.bytes.size(), '\0');
    for (auto _ : state) {
        std::memcpy(out.data(), rec.bytes.data(), rec.bytes.size());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_Wrap(benchmark::State& state) {
    const Raw rec = body(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        protocol::ApRouterEnvelope env(kInnerUri, rec, 4000000000u, 260, 12345);
        sox::Buffer buf;
        sox::Pack p(buf);
        env.router.marshal(p);
        benchmark::DoNotOptimize(buf.data());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_Unwrap(benchmark::State& state) {
    const std::string packet = wrapped(body(static_cast<std::size_t>(state.range(0))));
    for (auto _ : state) {
        protocol::PAPRouter r;
        sox::Unpack up(packet.data(), packet.size());
        r.unmarshal(up);
        benchmark::DoNotOptimize(r.bodyBytes().data());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

}  // namespace

BENCHMARK(BM_Copy)->Arg(100)->Arg(65536);
BENCHMARK(BM_Wrap)->Arg(100)->Arg(65536);
BENCHMARK(BM_Unwrap)->Arg(100)->Arg(65536);
BENCHMARK_MAIN();
