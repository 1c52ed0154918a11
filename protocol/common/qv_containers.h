#pragma once
// QVMap, QVSet, QVVector: the standard ordered map, ordered set and growable
// array, whose nodes and element blocks come from and go back to the base
// runtime's memory pool.
#include <cstddef>
#include <functional>
#include <map>
#include <new>
#include <set>
#include <vector>

#include "base/mempool/mempool.h"

template <class T>
struct QVPoolAllocator {
    using value_type = T;
    QVPoolAllocator() noexcept = default;
    template <class U>
    QVPoolAllocator(const QVPoolAllocator<U>&) noexcept {}

    T* allocate(std::size_t n) {
        if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
        void* p = mp_alloc(n * sizeof(T));
        if (!p) throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, std::size_t) noexcept { mp_free(p); }

    template <class U>
    bool operator==(const QVPoolAllocator<U>&) const noexcept {
        return true;
    }
};

template <class K, class V, class Compare = std::less<K>>
using QVMap = std::map<K, V, Compare, QVPoolAllocator<std::pair<const K, V>>>;

template <class K, class Compare = std::less<K>>
using QVSet = std::set<K, Compare, QVPoolAllocator<K>>;

template <class T>
using QVVector = std::vector<T, QVPoolAllocator<T>>;
