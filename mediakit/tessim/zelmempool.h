#pragma once
// tessim's guarded pool, zel::ZelMemPool: blocks of up to 1220 bytes in 23
// size classes, each with a header and a guard word so that double frees,
// overruns and stray pointers are reported ("mem pool error dectect!") while
// the program goes on; larger requests go to the C heap, as does every
// request while "/disablemempool" stands in the first 259 bytes of the
// command line. The pool is tessim's own: kornel's mp_* pool is another one,
// and each block goes back to the pool that handed it out. Thread-safe.
//
// zel::ZelMem hands out blocks of one fixed size from a pool of its own and
// releases them all when destroyed; one thread at a time.
#include <cstddef>

#include "mediakit/tessim/tessim_api.h"
#include "mediakit/tessim/zellock.h"

namespace newkornel {
class ZelMem;
}

namespace zel {

class TESSIM_API ZelMemPool {
public:
    ZelMemPool& operator=(const ZelMemPool&) { return *this; }

    static void* alloc(unsigned size);
    // Grows into a new block (the old block size copied) or stays in place.
    static void* realloc(void* block, unsigned size);
    static void free(void* block);
    // The class's block size of a pooled block, the heap's size of any other
    // block, 0 for null.
    static unsigned size(const void* block);
};

class TESSIM_API ZelMem : noncopyable {
public:
    explicit ZelMem(unsigned blockSize);
    ~ZelMem();
    // Null when memory is exhausted.
    void* malloc();
    void free(void* block);

private:
    newkornel::ZelMem* impl_;
};

// Debugger output only: the pool keeps no per-block records to list.
TESSIM_API void mp_dump();
TESSIM_API void mp_dump_block(const void* block);

}  // namespace zel

// The plain functions behind ZelMemPool.
extern "C" {
TESSIM_API void* mp_alloc(std::size_t size);
TESSIM_API void mp_free(void* p);
TESSIM_API void* mp_realloc(void* p, std::size_t size);
TESSIM_API std::size_t mp_size(const void* p);
}
