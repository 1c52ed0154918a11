// The compressed-broadcast decoder against liblz4's own streaming compressor.
#include <gtest/gtest.h>
#include <lz4.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "service/lz4/svc_lz4_decoder.h"
#include "testing/lz4_ring_encoder.h"

namespace {

std::string randomBytes(std::mt19937& rng, std::size_t n) {
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(rng());
    return s;
}

comptr<ISvcLz4Decoder> newDecoder() {
    comptr<ISvcLz4Decoder> d;
    d.attach(createSvcLz4Decoder());
    return d;
}

std::string decodeOne(ISvcLz4Decoder* d, const std::string& block, int* n) {
    const char* out = nullptr;
    *n = d->decode(block.data(), static_cast<std::uint32_t>(block.size()), &out);
    return *n > 0 ? std::string(out, *n) : std::string();
}

TEST(SvcLz4Decoder, NotReadyUntilResetAndAComponent) {
    auto d = newDecoder();
    ASSERT_TRUE(d);
    EXPECT_FALSE(d->isReady());
    RingEncoder enc;
    int n = 0;
    decodeOne(d.get(), enc.block("hello"), &n);
    EXPECT_LE(n, 0);

    EXPECT_TRUE(d->reset());
    EXPECT_TRUE(d->isReady());
    EXPECT_EQ(d->writePosition(), 0u);
    EXPECT_TRUE(d.query<IUnk>());
    EXPECT_TRUE(d.query<ISvcLz4Decoder>());
}

TEST(SvcLz4Decoder, StreamAcrossTheWrapDecodesEveryBlock) {
    std::mt19937 rng(7);
    RingEncoder enc;
    auto d = newDecoder();
    ASSERT_TRUE(d->reset());

    // Blocks of fresh bytes mixed with copies of recent output, so that most
    // blocks refer back into earlier blocks. Sizes bring the write position to
    // 144 bytes below the wrap mark, then a 200-byte block crosses it.
    std::string history;
    auto makeBlock = [&](std::size_t size) {
        std::string b;
        while (b.size() < size) {
            const std::size_t chunk = std::min<std::size_t>(size - b.size(), 64 + rng() % 2048);
            if (history.size() > 70000 && rng() % 2) {
                const std::size_t back = chunk + rng() % 60000;
                b += history.substr(history.size() - back, chunk);
            } else {
                b += randomBytes(rng, chunk);
            }
        }
        history += b;
        return b;
    };
    std::vector<std::size_t> sizes = {65536, 65536, 65536, 65392, 200};
    std::uint32_t expectPos = 0;
    for (std::size_t size : sizes) {
        const std::string plain = makeBlock(size);
        int n = 0;
        EXPECT_EQ(decodeOne(d.get(), enc.block(plain), &n), plain);
        expectPos += static_cast<std::uint32_t>(size);
        if (expectPos >= kLz4RingWrap) expectPos = 0;
        EXPECT_EQ(d->writePosition(), expectPos);
    }
    EXPECT_EQ(d->writePosition(), 0u);  // 262000 + 200 crossed the mark

    // Right after the wrap: a copy of the block that crossed the mark, which
    // only decodes with the history from before the wrap.
    const std::string again = history.substr(history.size() - 200);
    history += again;
    const std::string block = enc.block(again);
    int n = 0;
    EXPECT_EQ(decodeOne(d.get(), block, &n), again);
    EXPECT_EQ(d->writePosition(), 200u);
    {
        auto fresh = newDecoder();
        ASSERT_TRUE(fresh->reset());
        decodeOne(fresh.get(), block, &n);
        EXPECT_LE(n, 0) << "the block must refer to data before the wrap";
    }

    // A second lap of the ring keeps decoding.
    for (int i = 0; i < 12; ++i) {
        const std::string plain = makeBlock(1 + rng() % 65536);
        EXPECT_EQ(decodeOne(d.get(), enc.block(plain), &n), plain) << "block " << i;
    }
}

TEST(SvcLz4Decoder, BadBlocksFailAndLeaveThePositionAlone) {
    std::mt19937 rng(11);
    auto d = newDecoder();
    ASSERT_TRUE(d->reset());
    RingEncoder enc;
    int n = 0;
    const std::string first = randomBytes(rng, 1000);
    ASSERT_EQ(decodeOne(d.get(), enc.block(first), &n), first);

    // One byte more than a block may give.
    LZ4_stream_t* big = LZ4_createStream();
    const std::string plain(65537, 'x');
    std::string cmp(LZ4_compressBound(65537), '\0');
    cmp.resize(LZ4_compress_fast_continue(big, plain.data(), cmp.data(), 65537,
                                          static_cast<int>(cmp.size()), 1));
    LZ4_freeStream(big);
    decodeOne(d.get(), cmp, &n);
    EXPECT_LE(n, 0);
    EXPECT_EQ(d->writePosition(), 1000u);

    for (const std::string& junk : {std::string(), std::string("\xf0\xff\xff\xff", 4)}) {
        decodeOne(d.get(), junk, &n);
        EXPECT_LE(n, 0);
        EXPECT_EQ(d->writePosition(), 1000u);
    }
    EXPECT_LE(d->decode(nullptr, 10, nullptr), 0);
}

TEST(SvcLz4Decoder, ResetForgetsTheHistory) {
    std::mt19937 rng(3);
    RingEncoder enc;
    auto d = newDecoder();
    ASSERT_TRUE(d->reset());
    const std::string a = randomBytes(rng, 4000);
    int n = 0;
    ASSERT_EQ(decodeOne(d.get(), enc.block(a), &n), a);
    const std::string refersToA = enc.block(a);  // a match 4000 bytes back
    ASSERT_LT(refersToA.size(), 100u);

    ASSERT_TRUE(d->reset());
    EXPECT_EQ(d->writePosition(), 0u);
    decodeOne(d.get(), refersToA, &n);
    EXPECT_LE(n, 0);

    // Both sides start afresh: the new stream decodes.
    enc.restart();
    ASSERT_TRUE(d->reset());
    EXPECT_EQ(decodeOne(d.get(), enc.block(a), &n), a);
    EXPECT_EQ(decodeOne(d.get(), enc.block(a), &n), a);
    EXPECT_EQ(d->writePosition(), 8000u);
}

}  // namespace
