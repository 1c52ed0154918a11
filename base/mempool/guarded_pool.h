#pragma once
// The guarded pool behind kornel's mp_* functions and newkornel::ZelMemPool,
// and behind tessim's own pool: 23 size classes carved from 32 KB arenas of
// anonymous pages. Each block has a 16-bit header before its user bytes
// (free bit, arena index) and the guard word 0xCDAB after them; double frees,
// damaged guards and headers and stray pointers are reported through the
// alert ("mem pool error dectect!") and the operation goes on.
//
// Each instance is a pool of its own: its own arenas, tables and locks; a
// block goes back to the instance that handed it out. Instances are never
// destroyed.
//
// Speed: every thread keeps a small cache of free blocks per size class
// (last freed, first handed out), so most calls take no lock; the caches
// trade blocks in batches under the class's lock, through a few slots that
// pass a batch whole from a thread that frees more than it allocates to one
// that allocates more, and otherwise with the class's free list, which keeps
// the free blocks of one arena together. A block's free bit is changed by
// one atomic operation, so a block is handed out once and a second free is
// seen whichever thread makes it. A pointer is looked up in the pool's
// region table before any of its bytes is read.
#include <cstddef>
#include <string_view>

namespace mempool {

class GuardedPool {
public:
    // off: every call goes to the C heap (the "/disablemempool" switch).
    explicit GuardedPool(bool off);
    GuardedPool(const GuardedPool&) = delete;
    GuardedPool& operator=(const GuardedPool&) = delete;

    void* alloc(std::size_t size);
    void free(void* p);
    void* realloc(void* p, std::size_t size);
    // The class's block size of a pool block, the C heap's usable size of a
    // heap block, 0 for null and for pointers into the pool that are no block.
    std::size_t size(const void* p) const;

    struct State;

private:
    State* s_;
};

// "dump mempool info:" and "Block 0x... not found" to the debugger output:
// the pool keeps no per-block records to list.
void dumpPool();
void dumpPoolBlock(const void* p);

// Whether a command line holds "/disablemempool" (any letter case) within
// its first `limit` units (UTF-16 units or bytes).
bool switchedOff(std::u16string_view commandLine, std::size_t limit);
bool switchedOff(std::string_view commandLine, std::size_t limit);

}  // namespace mempool
