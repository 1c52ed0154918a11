// Packing and unpacking of uplink messages, and the compressed-broadcast
// stream decoder against liblz4's one-shot decoder on the same blocks.
#include <benchmark/benchmark.h>
#include <lz4.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "service/lz4/svc_lz4_decoder.h"
#include "service/schema/base.pb.h"
#include "service/schema/protobuf_carriage.h"

namespace {

// Every field except msg is fixed, so across the 100, 4096 and 65536 arguments only the payload
// length changes the packet.
zel::protocol::PBServiceUpMsg uplink(std::size_t payload) {
    zel::protocol::PBServiceUpMsg up;
    up.set_uid(123456);
    // The value is 256 in the upper 32 bits and 123456 in the lower: 256 × 4294967296 + 123456 =
    // 1099511751232.
    up.set_suid((256ull << 32) | 123456);
    up.set_servicetype(9);
    up.set_appid(260);
    up.set_msg(std::string(payload, 'p'));
    up.set_seqid(42);
    up.set_trace_id("0f8fad5b-d9cb-469f-a165-70867728950e");
    up.set_span_id(up.trace_id());
    up.set_original_uri("1285894");
    up.set_istrace(true);
    return up;
}

void BM_PackUplink(benchmark::State& state) {
    const auto up = uplink(static_cast<std::size_t>(state.range(0)));
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string p = ProtobufToString(1285894, up);
        // The sum is of the packed sizes, framing included, so the reported throughput is in
        // output bytes.
        bytes += p.size();
        benchmark::DoNotOptimize(p.data());
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

void BM_UnpackUplink(benchmark::State& state) {
    // The packet is packed once; each iteration parses the same buffer into the same reused
    // message.
    const std::string packet =
        ProtobufToString(1285894, uplink(static_cast<std::size_t>(state.range(0))));
    zel::protocol::PBServiceUpMsg up;
    for (auto _ : state) {
        bool ok = ProtobufFromPacket(packet.data(), packet.size(), up);
        benchmark::DoNotOptimize(ok);
    }
    state.SetItemsProcessed(state.iterations());
    // Every iteration parses the whole packet, so the total is iterations times its size.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * packet.size()));
}

BENCHMARK(BM_PackUplink)->Arg(100)->Arg(4096)->Arg(65536);
BENCHMARK(BM_UnpackUplink)->Arg(100)->Arg(4096)->Arg(65536);

// 64 blocks of 64 KiB, compressible like text, compressed as one stream in a
// ring laid out like the decoder's; and the same data as independent blocks
// for the one-shot decoder.
struct Lz4Fixture {
    // plain holds the raw blocks, stream holds them compressed with shared history, and single
    // holds each one compressed alone.
    std::vector<std::string> plain, stream, single;
    Lz4Fixture() {
        std::mt19937 rng(1);
        const char* words[] = {"lesson ", "student ", "teacher ", "board ", "audio ", "video "};
        // Streaming compression refers back to earlier blocks at their addresses, so each block is
        // copied into the ring and left in place rather than compressed from b.
        std::vector<char> ring(kLz4RingSize);
        std::uint32_t pos = 0;
        LZ4_stream_t* s = LZ4_createStream();
        for (int i = 0; i < 64; ++i) {
            std::string b;
            while (b.size() < kLz4MaxBlockOutput) {
                b += words[rng() % 6];
                if (rng() % 4 == 0) b += std::to_string(rng() % 100000);
            }
            // The text is grown past the block size and then cut, so every block is exactly
            // kLz4MaxBlockOutput bytes.
            b.resize(kLz4MaxBlockOutput);
            plain.push_back(b);
            std::memcpy(&ring[pos], b.data(), b.size());
            std::string c(LZ4_compressBound(static_cast<int>(b.size())), '\0');
            c.resize(LZ4_compress_fast_continue(s, &ring[pos], c.data(), static_cast<int>(b.size()),
                                                static_cast<int>(c.size()), 1));
            stream.push_back(c);
            pos += static_cast<std::uint32_t>(b.size());
            // The wrap is checked after advancing, so a block that starts just below kLz4RingWrap
            // runs past it, and the ring's size has to leave room for that.
            if (pos >= kLz4RingWrap) pos = 0;
            std::string o(LZ4_compressBound(static_cast<int>(b.size())), '\0');
            // These blocks have no history, so any of them decodes on its own.
            o.resize(LZ4_compress_default(b.data(), o.data(), static_cast<int>(b.size()),
                                          static_cast<int>(o.size())));
            single.push_back(o);
        }
        LZ4_freeStream(s);
    }
};

const Lz4Fixture& lz4Fixture() {
    // The fixture is built once, on first use, which falls before either benchmark's timed loop,
    // and both benchmarks share it.
    static const Lz4Fixture f;
    return f;
}

void BM_Lz4StreamDecoder(benchmark::State& state) {
    const auto& f = lz4Fixture();
    ISvcLz4Decoder* d = createSvcLz4Decoder();
    std::size_t bytes = 0;
    for (auto _ : state) {
        // The stream's blocks depend on the ones before them, so each pass starts from a fresh
        // state; otherwise the first block would be decoded against the last block's history.
        d->reset();
        for (const std::string& c : f.stream) {
            const char* out = nullptr;
            bytes += static_cast<std::size_t>(
                d->decode(c.data(), static_cast<std::uint32_t>(c.size()), &out));
            benchmark::DoNotOptimize(out);
        }
    }
    // The decoder comes from a factory and is given back through Release, not delete.
    d->Release();
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

void BM_Lz4DecompressSafe(benchmark::State& state) {
    const auto& f = lz4Fixture();
    // One block-sized buffer is reused for all 64 independent blocks.
    std::vector<char> dst(kLz4MaxBlockOutput);
    std::size_t bytes = 0;
    for (auto _ : state) {
        for (const std::string& c : f.single) {
            const int n = LZ4_decompress_safe(c.data(), dst.data(), static_cast<int>(c.size()),
                                              static_cast<int>(dst.size()));
            bytes += static_cast<std::size_t>(n);
            benchmark::DoNotOptimize(dst.data());
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

BENCHMARK(BM_Lz4StreamDecoder);
BENCHMARK(BM_Lz4DecompressSafe);

}  // namespace

BENCHMARK_MAIN();
