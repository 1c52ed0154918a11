/*
 * Backs both the mp_* C functions and ZelMemPool with one guarded pool, created on first use and
 * never destroyed. Whether the pool is switched off is decided once, from the command line
 * converted to UTF-8. ZelMem is separate: each object owns its own newkornel::ZelMem and deletes
 * it on destruction.
 */
#include "mediakit/tessim/zelmempool.h"

#include "base/mempool/guarded_pool.h"
#include "base/newkornel/zelmem.h"
#include "platform/win/process.h"
#include "platform/win/strings.h"

namespace {

// The switch counts in the first 259 bytes of the narrow command line.
mempool::GuardedPool& pool() {
    // A function-local static is initialised exactly once, on the first call from any thread, and
    // the command line is read only then.
    static mempool::GuardedPool* const p =
        new mempool::GuardedPool(mempool::switchedOff(win::utf16ToUtf8(win::commandLine()), 259));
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
}

namespace zel {

void* ZelMemPool::alloc(unsigned size) {
    return pool().alloc(size);
}
void* ZelMemPool::realloc(void* block, unsigned size) {
    return pool().realloc(block, size);
}
void ZelMemPool::free(void* block) {
    pool().free(block);
}
unsigned ZelMemPool::size(const void* block) {
    // The pool reports a size_t, which is narrowed here to unsigned.
    return static_cast<unsigned>(pool().size(block));
}

ZelMem::ZelMem(unsigned blockSize) : impl_(new newkornel::ZelMem(blockSize)) {}
ZelMem::~ZelMem() {
    delete impl_;
}
void* ZelMem::malloc() {
    return impl_->malloc();
}
void ZelMem::free(void* block) {
    impl_->free(block);
}

void mp_dump() {
    mempool::dumpPool();
}
void mp_dump_block(const void* block) {
    mempool::dumpPoolBlock(block);
}

}  // namespace zel
