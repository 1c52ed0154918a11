#pragma once
// ZelMem: blocks of one fixed size from chunks of 32, 64, 128, ... blocks,
// released only all at once by the destructor. No lock: one thread at a time,
// or under the caller's lock. Blocks are reused last freed, first out.
// Block spacing is the size rounded up to the pool's word (8 bytes here).
#include <cstddef>

#include "base/kornel_api.h"
#include "base/newkornel/zellock.h"

namespace newkornel {

class KORNEL_API ZelMem : public noncopyable {
public:
    explicit ZelMem(unsigned int blockSize);
    ~ZelMem();
    // Null when no chunk can be allocated.
    void* malloc();
    // Back to the pool, unchecked.
    void free(void* block);

    struct Pool;

private:
    Pool* pool_;
};

// The guarded pool's operations on a second instance of that pool, with its
// own tables, lock and arenas. Each block goes back to the functions that
// handed it out: the two pools do not know each other's blocks.
class KORNEL_API ZelMemPool {
public:
    static void* alloc(unsigned int size);
    static void free(void* p);
    static void* realloc(void* p, unsigned int size);
    static std::size_t size(const void* p);
};

// The debugger dump of the ZelMemPool instance.
KORNEL_API void mp_dump();
KORNEL_API void mp_dump_block(const void* p);

}  // namespace newkornel
