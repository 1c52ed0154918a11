#pragma once
// The counted body that QvString and QvByteArray share the shape of: count,
// capacity, length, a pointer to the units, then the units themselves and a
// 0 terminator, in one pool block.
#include <climits>
#include <cstddef>

#include "installer/qvui/core/qvmempool.h"

namespace qvtext {

// A text would outgrow 32-bit lengths: as when memory runs out.
[[noreturn]] inline void outOfMemory() {
    qvOutOfMemory();
}

// The longest text a body may be asked to hold: below it the growth rule's
// capacity (at most 4096 bytes more) still fits a 32-bit length.
constexpr long long kMaxLength = INT_MAX - 8192;

// n itself, or the end of the program as when memory runs out.
inline int checkedLength(long long n) {
    if (n > kMaxLength) outOfMemory();
    return static_cast<int>(n);
}

template <typename Unit>
struct Body {
    int ref;  // -1: a static body, never counted and never freed
    int capacity;
    int length;
    Unit* data;

    Unit* inlineUnits() { return reinterpret_cast<Unit*>(this + 1); }
    bool isInline() { return data == inlineUnits(); }
    bool isStatic() const { return ref < 0; }
    bool isShared() const { return ref != 1; }
};

// A static body: capacity and length 0, data on its own terminator.
template <typename Unit>
struct StaticBody {
    Body<Unit> body;
    Unit terminator;
};

template <typename Unit>
std::size_t bodyBytes(long long capacity) {
    return sizeof(Body<Unit>) + sizeof(Unit) * static_cast<std::size_t>(capacity + 1);
}

template <typename Unit>
Body<Unit>* allocBody(long long capacity) {
    if (capacity < 0 || capacity > INT_MAX - 1) outOfMemory();
    auto* b = static_cast<Body<Unit>*>(mp_alloc(bodyBytes<Unit>(capacity)));
    if (!b) outOfMemory();
    b->ref = 1;
    b->capacity = static_cast<int>(capacity);
    b->length = 0;
    b->data = b->inlineUnits();
    b->data[0] = 0;
    return b;
}

template <typename Unit>
void ref(Body<Unit>* b) {
    if (!b->isStatic()) ++b->ref;
}

template <typename Unit>
void deref(Body<Unit>* b) {
    if (!b->isStatic() && --b->ref == 0) mp_free(b);
}

// The capacity for a needed size of n units: the body's bytes (units plus
// 20) go up by 16 below 64, by 64 below 4096 and by 4096 above, with that one
// bit cleared afterwards.
inline long long grownCapacity(long long n, int unitSize) {
    long long b = n * unitSize + 20;
    if (b < 64)
        b = (b + 16) & ~16LL;
    else if (b < 4096)
        b = (b + 64) & ~64LL;
    else
        b = (b + 4096) & ~4096LL;
    return (b - 20) / unitSize;
}

}  // namespace qvtext
