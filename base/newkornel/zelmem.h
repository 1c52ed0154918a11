#pragma once
// ZelMem: blocks of one fixed size from chunks of 32, 64, 128, ... blocks,
// released only all at once by the destructor. No lock: one thread at a time,
// or under the caller's lock. Blocks are reused last freed, first out.
// Block spacing is the size rounded up to the pool's word (8 bytes here).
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

}  // namespace newkornel
