#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "base/newkornel/zelmem.h"

namespace {

using newkornel::ZelMem;

std::uintptr_t at(void* p) {
    return reinterpret_cast<std::uintptr_t>(p);
}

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

    m.free(blocks[5]);
    m.free(blocks[9]);
    EXPECT_EQ(m.malloc(), blocks[9]);
    EXPECT_EQ(m.malloc(), blocks[5]);
    m.free(nullptr);
}

}  // namespace
