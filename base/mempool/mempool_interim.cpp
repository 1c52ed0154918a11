// Interim pool on the C heap; the guarded pool with size classes replaces it.
#include <malloc.h>

#include <cstdlib>

#include "base/mempool/mempool.h"

extern "C" {
void* mp_alloc(std::size_t size) {
    return std::malloc(size ? size : 1);
}
void mp_free(void* p) {
    std::free(p);
}
void* mp_realloc(void* p, std::size_t size) {
    return std::realloc(p, size ? size : 1);
}
std::size_t mp_size(void* p) {
    return p ? malloc_usable_size(p) : 0;
}
void mp_dump() {}
void mp_dump_block(void*) {}
}
