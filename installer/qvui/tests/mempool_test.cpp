#include "installer/qvui/core/qvmempool.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "testing/test_paths.h"
#include "testing/test_util.h"

namespace {

TEST(QvPool, SizesChooseBins) {
    const struct {
        std::size_t request;
        std::size_t block;
    } cases[] = {{0, 8},   {1, 8},   {8, 8},    {9, 16},    {32, 32},
                 {33, 48}, {96, 96}, {97, 128}, {255, 256}, {256, 256}};
    for (const auto& c : cases) {
        void* p = mp_alloc(c.request);
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(qvpool::isPoolBlock(p)) << c.request;
        EXPECT_EQ(mp_size(p), c.block) << c.request;
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 8, 0u);
        std::memset(p, 0x5A, c.block);  // the whole block is the caller's
        EXPECT_EQ(mp_free(p), 0);
    }
    void* big = mp_alloc(257);
    EXPECT_FALSE(qvpool::isPoolBlock(big));
    EXPECT_EQ(mp_size(big), malloc_usable_size(big));
    mp_free(big);
}

TEST(QvPool, NullAndHeapPointers) {
    EXPECT_EQ(mp_free(nullptr), 0);
    EXPECT_EQ(mp_size(nullptr), 0u);
    void* heap = std::malloc(40);  // a foreign heap block goes back to the heap
    EXPECT_EQ(mp_size(heap), malloc_usable_size(heap));
    mp_free(heap);
    void* fresh = mp_realloc(nullptr, 20);
    EXPECT_EQ(mp_size(fresh), 24u);
    mp_free(fresh);
}

TEST(QvPool, ChunksDoubleUpToOneMegabyte) {
    // Blocks of 224 bytes until that size has five chunks; the chunk table
    // lists a size's chunks in the order they were made.
    auto lengths = [] {
        std::vector<std::size_t> out;
        qvpool::ChunkInfo info;
        for (std::size_t i = 0; qvpool::chunkInfo(i, &info); ++i)
            if (info.blockSize == 224) out.push_back(info.length);
        return out;
    };
    std::vector<void*> blocks;
    while (lengths().size() < 5) blocks.push_back(mp_alloc(200));
    EXPECT_EQ(lengths(), (std::vector<std::size_t>{0x20000, 0x40000, 0x80000, 0x100000, 0x100000}));
    qvpool::ChunkInfo info;
    EXPECT_FALSE(qvpool::chunkInfo(qvpool::chunkCount(), &info));
    for (void* p : blocks) mp_free(p);
}

// Inside a chunk only the block starts are pool blocks: every other offset,
// the chunk's first bytes and the tail after its last whole block are not.
TEST(QvPool, OnlyBlockStartsArePoolBlocks) {
    for (std::size_t size : {8, 16, 24, 32, 48, 64, 80, 96, 128, 160, 192, 224, 256})
        mp_free(mp_alloc(size));  // a chunk of every size
    qvpool::ChunkInfo info;
    for (std::size_t i = 0; qvpool::chunkInfo(i, &info); ++i) {
        const auto* base = static_cast<const unsigned char*>(info.base);
        const std::size_t stride = info.blockSize + 8;
        const std::size_t blocks = (info.length - 6) / stride;
        const unsigned char* first = base + 8;
        const unsigned char* last = first + (blocks - 1) * stride;
        EXPECT_TRUE(qvpool::isPoolBlock(first)) << info.blockSize;
        EXPECT_TRUE(qvpool::isPoolBlock(first + stride)) << info.blockSize;
        EXPECT_TRUE(qvpool::isPoolBlock(last)) << info.blockSize;
        EXPECT_FALSE(qvpool::isPoolBlock(last + stride)) << info.blockSize;
        for (std::size_t k = 1; k <= 8; ++k) EXPECT_FALSE(qvpool::isPoolBlock(first - k));
        for (std::size_t k = 1; k < stride; ++k) {
            EXPECT_FALSE(qvpool::isPoolBlock(first + k)) << info.blockSize << " +" << k;
            EXPECT_FALSE(qvpool::isPoolBlock(last - k)) << info.blockSize << " -" << k;
        }
    }
}

TEST(QvPool, ReallocKeepsOrMovesBytes) {
    auto* p = static_cast<unsigned char*>(mp_alloc(20));
    for (int i = 0; i < 24; ++i) p[i] = static_cast<unsigned char>(i + 1);
    EXPECT_EQ(mp_realloc(p, 24), p);  // the 24-byte block already covers it

    auto* q = static_cast<unsigned char*>(mp_realloc(p, 40));
    ASSERT_NE(q, p);
    EXPECT_EQ(mp_size(q), 48u);
    for (int i = 0; i < 24; ++i) EXPECT_EQ(q[i], i + 1);
    EXPECT_EQ(mp_realloc(q, 8), q);  // shrinking keeps the block

    auto* h = static_cast<unsigned char*>(mp_realloc(q, 1000));  // out to the heap
    EXPECT_FALSE(qvpool::isPoolBlock(h));
    for (int i = 0; i < 24; ++i) EXPECT_EQ(h[i], i + 1);
    h = static_cast<unsigned char*>(mp_realloc(h, 2000));
    for (int i = 0; i < 24; ++i) EXPECT_EQ(h[i], i + 1);
    mp_free(h);
}

TEST(QvPool, ReleasedBlocksComeBack) {
    void* a = mp_alloc(64);
    mp_free(a);
    void* b = mp_alloc(64);
    EXPECT_EQ(a, b);
    mp_free(b);
}

// Blocks made on one thread are released on another, as the installer's
// workers do with the UI thread's strings.
TEST(QvPool, EightThreadsAllocateAndRelease) {
    constexpr int kThreads = 8;
    constexpr int kRounds = 2000;
    std::vector<std::vector<void*>> handOver(kThreads);
    std::vector<std::thread> threads;
    std::atomic<int> bad{0};
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &handOver, &bad] {
            std::vector<void*> mine;
            for (int i = 0; i < kRounds; ++i) {
                const std::size_t size = 1 + static_cast<std::size_t>((i * 37 + t * 11) % 256);
                auto* p = static_cast<unsigned char*>(mp_alloc(size));
                std::memset(p, t, size);
                mine.push_back(p);
                if (i % 3 == 0) {
                    auto* old = static_cast<unsigned char*>(mine[mine.size() / 2]);
                    if (old[0] != t) ++bad;
                    mine.erase(mine.begin() + static_cast<std::ptrdiff_t>(mine.size() / 2));
                    mp_free(old);
                }
            }
            for (void* p : mine)
                if (static_cast<unsigned char*>(p)[0] != t) ++bad;
            handOver[t] = std::move(mine);
        });
    }
    for (auto& th : threads) th.join();
    threads.clear();
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&handOver, t] {
            // The neighbour's blocks go back while new ones are taken.
            std::vector<void*> fresh;
            for (void* p : handOver[(t + 1) % kThreads]) {
                mp_free(p);
                fresh.push_back(mp_alloc(static_cast<std::size_t>(fresh.size() % 300)));
            }
            for (void* p : fresh) mp_free(p);
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(bad.load(), 0);
}

TEST(QvPool, CommandLineSwitchForwardsToTheHeap) {
    const std::string helper = orvtest::binDir() + "/qvui_pool_switch";
    // Exit code 1: every request went to the C heap; 0: the pool served them.
    EXPECT_EQ(orvtest::runProgram(helper, "x"), 0);
    EXPECT_EQ(orvtest::runProgram(helper, "/DisableMemPool"), 1);
    EXPECT_EQ(orvtest::runProgram(helper, std::string(400, 'a') + "/DISABLEMEMPOOL"), 1);
}

// Misuse inside the program is reported and ends it.
class QvPoolDeathTest : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(QvPoolDeathTest, DoubleReleaseAborts) {
    EXPECT_DEATH(
        {
            void* p = mp_alloc(24);
            mp_free(p);
            mp_free(p);
        },
        "mem pool error dectect!: mp_free - repeat free block 0x[0-9A-F]{8,}!");
}

TEST_F(QvPoolDeathTest, OverwrittenGuardAborts) {
    EXPECT_DEATH(
        {
            auto* p = static_cast<unsigned char*>(mp_alloc(16));
            p[16] ^= 0xFF;  // one byte past the block
            mp_free(p);
        },
        "mp_free - detect block 0x[0-9A-F]{8,} corrupt!");
    EXPECT_DEATH(
        {
            auto* p = static_cast<unsigned char*>(mp_alloc(100));
            mp_free(p);
            p[128] = 0;  // the guard of a free block, seen when it is handed out again
            mp_alloc(100);
        },
        "mp_alloc - detect block 0x[0-9A-F]{8,} corrupt!");
    EXPECT_DEATH(
        {
            auto* p = static_cast<unsigned char*>(mp_alloc(40));
            mp_free(p);
            mp_realloc(p, 20);
        },
        "mp_free - detect block 0x[0-9A-F]{8,} corrupt!");
}

TEST_F(QvPoolDeathTest, PointerInsideABlockAborts) {
    EXPECT_DEATH(
        {
            auto* p = static_cast<unsigned char*>(mp_alloc(64));
            mp_free(p + 8);
        },
        "mp_free - block 0x[0-9A-F]{8,} not in mem pool!");
}

}  // namespace
