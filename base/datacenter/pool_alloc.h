#pragma once
// std allocator over the guarded pool, for the data center's containers.
#include <cstddef>
#include <new>

#include "base/mempool/mempool.h"

namespace Data {

template <typename T>
struct PoolAlloc {
    using value_type = T;
    PoolAlloc() = default;
    template <typename U>
    PoolAlloc(const PoolAlloc<U>&) {}  // NOLINT: rebinding
    T* allocate(std::size_t n) {
        void* p = mp_alloc(n * sizeof(T));
        if (!p) throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, std::size_t) { mp_free(p); }
    template <typename U>
    bool operator==(const PoolAlloc<U>&) const {
        return true;
    }
};

}  // namespace Data
