// kornel's two guarded pools: the one behind mp_* and the one behind
// newkornel::ZelMemPool, each with arenas, tables and locks of its own.
#include "base/mempool/mempool.h"

#include "base/mempool/guarded_pool.h"
#include "base/newkornel/zelmem.h"
#include "platform/win/process.h"

namespace {

// The switch counts in the first 259 characters of the command line.
mempool::GuardedPool* newPool() {
    return new mempool::GuardedPool(mempool::switchedOff(win::commandLine(), 259));
}

// Inlined: every mp_* call reaches the pool through it.
inline __attribute__((always_inline)) mempool::GuardedPool& pool() {
    static mempool::GuardedPool* const p = newPool();
    return *p;
}

mempool::GuardedPool& zelPool() {
    static mempool::GuardedPool* const p = newPool();
    return *p;
}

}  // namespace

extern "C" {

void* mp_alloc(std::size_t size) {
    return pool().alloc(size);
}
void mp_free(void* p) {
    pool().free(p);
}
void* mp_realloc(void* p, std::size_t size) {
    return pool().realloc(p, size);
}
std::size_t mp_size(const void* p) {
    return pool().size(p);
}
void mp_dump() {
    mempool::dumpPool();
}
void mp_dump_block(const void* p) {
    mempool::dumpPoolBlock(p);
}
}

namespace newkornel {

void* ZelMemPool::alloc(unsigned int size) {
    return zelPool().alloc(size);
}
void ZelMemPool::free(void* p) {
    zelPool().free(p);
}
void* ZelMemPool::realloc(void* p, unsigned int size) {
    return zelPool().realloc(p, size);
}
std::size_t ZelMemPool::size(const void* p) {
    return zelPool().size(p);
}
void mp_dump() {
    mempool::dumpPool();
}
void mp_dump_block(const void* p) {
    mempool::dumpPoolBlock(p);
}

}  // namespace newkornel
