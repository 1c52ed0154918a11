#pragma once
// The framework's guarded block pool: every small framework object (string
// and container bodies, map nodes, items, events) comes from here.
//
// 13 block sizes from 8 to 256 bytes, carved from chunks of 128 KiB doubling
// to 1 MiB per size, at most 1024 chunks in all. Each block has a 16-bit
// header before its bytes (free bit, chunk index) and the guard word 0xCDAB
// after them. A double release, a damaged guard or header, or a pointer into
// a chunk that is not a block is reported on stderr ("mem pool error
// dectect!") and the process aborts: only memory misuse inside the program
// gets there. Larger requests, requests once the chunks run out, and every
// request when the command line holds "/disablemempool" (any letter case) go
// to the C heap; the release path tells the two apart by address alone.
//
// Blocks are 8-byte aligned. Any thread may allocate and release, also a
// block that another thread allocated. This pool is the installer's own and
// shares nothing with the base library's.
#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>

void* mp_alloc(std::size_t size);
// Null is ignored. Returns 0.
int mp_free(void* p);
// Keeps the block when its size already covers `size`; otherwise moves the
// block's bytes to a new one. Null allocates.
void* mp_realloc(void* p, std::size_t size);
// The block size of a pool block, the C heap's usable size of a heap block,
// 0 for null.
std::size_t mp_size(const void* p);

// Memory could not be had (the C heap failed): reported on stderr, then the
// process aborts.
[[noreturn]] void qvOutOfMemory();

// Never null.
inline void* qvAllocOrDie(std::size_t size) {
    void* p = mp_alloc(size);
    if (!p) qvOutOfMemory();
    return p;
}

// The framework's allocation and release functions.
inline void* qvMalloc(std::size_t size) {
    return mp_alloc(size);
}
inline void qvFree(void* p) {
    mp_free(p);
}

// An object of T in pool memory, and its release.
template <typename T, typename... Args>
T* qvNew(Args&&... args) {
    void* p = qvAllocOrDie(sizeof(T));
    return ::new (p) T(std::forward<Args>(args)...);
}
template <typename T>
void qvDelete(T* p) {
    if (!p) return;
    void* block;
    if constexpr (std::is_polymorphic_v<T>)
        block = dynamic_cast<void*>(p);  // the whole object, when p is a base
    else
        block = const_cast<void*>(static_cast<const void*>(p));
    p->~T();
    mp_free(block);
}

// A base that gives a class and its subclasses pool memory through new and
// delete.
struct QvPoolObject {
    static void* operator new(std::size_t size) { return qvAllocOrDie(size); }
    static void operator delete(void* p) { mp_free(p); }
};

// What tests and diagnostics may ask of the pool's chunk table.
namespace qvpool {

struct ChunkInfo {
    const void* base = nullptr;
    std::size_t length = 0;
    std::size_t blockSize = 0;
};

std::size_t chunkCount();
// False when index is not below chunkCount().
bool chunkInfo(std::size_t index, ChunkInfo* out);
// Whether p is the start of a block of one of the chunks.
bool isPoolBlock(const void* p);

}  // namespace qvpool
