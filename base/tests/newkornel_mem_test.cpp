/*
 * Checks two allocators: ZelMem, which hands out blocks of one rounded size carved from chunks and
 * reuses freed ones, and the ZelMemPool size-class pool, which checks frees and reports faults as
 * alerts. Alerts and debug output go through the platform layer's capture objects, so the tests
 * can compare the exact texts.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/mempool/mempool.h"
#include "base/newkornel/zelmem.h"
#include "platform/win/alert.h"
#include "platform/win/debugout.h"
#include "platform/win/strings.h"

namespace {

using newkornel::ZelMem;

// Pointers as integers, so distances and ranges between blocks can be computed.
std::uintptr_t at(void* p) {
    return reinterpret_cast<std::uintptr_t>(p);
}

// Requests are rounded up to a multiple of 8, with 8 as the least: 1 gives 8, 10 gives 16, 24
// stays 24. Two fresh blocks then lie exactly one rounded size apart.
TEST(ZelMem, BlocksAreSpacedByTheRoundedSize) {
    const struct {
        unsigned size;
        std::uintptr_t spacing;
    } cases[] = {{1, 8}, {10, 16}, {16, 16}, {24, 24}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        ZelMem m(c.size);
        void* a = m.malloc();
        void* b = m.malloc();
        ASSERT_TRUE(a && b);
        // Absolute distance, so the check does not rely on which of the two blocks has the higher
        // address.
        EXPECT_EQ(at(b) > at(a) ? at(b) - at(a) : at(a) - at(b), c.spacing);
    }
}

TEST(ZelMem, ChunksDoubleAndFreedBlocksComeBackFirst) {
    ZelMem m(8);
    std::vector<void*> blocks;
    for (int i = 0; i < 32; ++i) blocks.push_back(m.malloc());
    // The first 32 blocks lie in one chunk, back to back.
    for (int i = 1; i < 32; ++i) EXPECT_EQ(at(blocks[i]) - at(blocks[i - 1]), 8u);
    void* next = m.malloc();  // the 33rd: a new chunk, outside the first
    EXPECT_TRUE(at(next) < at(blocks.front()) || at(next) > at(blocks.back()));

    // Freed blocks come back last-freed first: 9, then 5. Freeing null is expected to do nothing.
    m.free(blocks[5]);
    m.free(blocks[9]);
    EXPECT_EQ(m.malloc(), blocks[9]);
    EXPECT_EQ(m.malloc(), blocks[5]);
    m.free(nullptr);
}

using newkornel::ZelMemPool;

// Block sizes the pool reports for a request: 1 gives 12 and 15 gives 20, while 100 and 1220 come
// back as asked.
TEST(ZelMemPool, GuardedBlocksOfTheSizeClasses) {
    const struct {
        unsigned request;
        std::size_t block;
    } cases[] = {{1, 12}, {15, 20}, {100, 100}, {1220, 1220}};
    for (const auto& c : cases) {
        void* p = ZelMemPool::alloc(c.request);
        EXPECT_EQ(ZelMemPool::size(p), c.block) << c.request;
        ZelMemPool::free(p);
    }

    win::AlertCapture alerts;
    void* p = ZelMemPool::alloc(20);
    std::memset(p, 'x', 20);
    void* q = ZelMemPool::realloc(p, 300);  // grows into another class, bytes kept
    ASSERT_NE(q, nullptr);
    // The 300-byte request lands in a class whose block is 324 bytes.
    EXPECT_EQ(ZelMemPool::size(q), 324u);
    EXPECT_EQ(std::string(static_cast<char*>(q), 20), std::string(20, 'x'));
    ZelMemPool::free(q);
    // Second free of the same block: expected to raise exactly one alert, not to crash.
    ZelMemPool::free(q);
    ASSERT_EQ(alerts.count(), 1u);
    EXPECT_EQ(alerts.alerts()[0].caption, u"mem pool error dectect!");
    const std::string text = win::utf16ToUtf8(alerts.alerts()[0].text);
    // rfind at position 0 only tests whether the text starts with this prefix; the block's address
    // follows it.
    EXPECT_EQ(text.rfind("mp_free - repeat free block 0x", 0), 0u) << text;
}

TEST(ZelMemPool, IsAPoolOfItsOwn) {
    win::AlertCapture alerts;
    void* mine = ZelMemPool::alloc(15);
    void* theirs = mp_alloc(15);
    // Dividing by 32768 compares which 32768-byte span each address falls in; blocks of the two
    // pools must not share one.
    EXPECT_NE(at(mine) / 32768, at(theirs) / 32768) << "arenas are not shared";
    ZelMemPool::free(mine);
    mp_free(theirs);
    // A block freed to one pool is never handed out by the other.
    std::vector<void*> fromMp, fromZel;
    // After one free in each pool, 64 rounds from each: neither pool hands out the block freed to
    // the other.
    for (int i = 0; i < 64; ++i) {
        fromMp.push_back(mp_alloc(15));
        fromZel.push_back(ZelMemPool::alloc(15));
    }
    for (void* p : fromMp) EXPECT_NE(p, mine);
    for (void* p : fromZel) EXPECT_NE(p, theirs);
    for (void* p : fromMp) mp_free(p);
    for (void* p : fromZel) ZelMemPool::free(p);
    EXPECT_EQ(alerts.count(), 0u);
}

TEST(ZelMemPool, DumpWritesDebugOutput) {
    win::DebugOutputCapture out;
    newkornel::mp_dump();
    // An address the pool never gave out is reported as not found, printed with eight hex digits
    // and a CRLF.
    newkornel::mp_dump_block(reinterpret_cast<void*>(0xabcd));
    EXPECT_EQ(out.texts(), (std::vector<std::string>{"dump mempool info:\r\n",
                                                     "Block 0x0000abcd not found\r\n"}));
}

}  // namespace
