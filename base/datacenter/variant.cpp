/*
 * Tagged value in which strings and the two 64-bit types keep a pool block from mp_alloc, whose
 * address sits in value. The other types are stored inline in the value word. The copy constructor
 * duplicates any block. Assignment builds a copy first and then takes over its block. clear frees
 * an owned block and resets to empty, so each object owns at most one block and frees it once.
 */
#include "base/datacenter/variant.h"

#include <cstring>

#include "base/mempool/mempool.h"

namespace Data {
namespace {
uintptr_t copyString(const char16_t* s) {
    // A null source is copied as an empty string. The terminator is always copied too.
    if (!s) s = u"";
    size_t n = 0;
    while (s[n]) ++n;
    auto* p = static_cast<char16_t*>(mp_alloc((n + 1) * sizeof(char16_t)));
    std::memcpy(p, s, (n + 1) * sizeof(char16_t));
    return reinterpret_cast<uintptr_t>(p);
}
uintptr_t copy64(uint64_t v) {
    auto* p = static_cast<uint64_t*>(mp_alloc(sizeof(uint64_t)));
    *p = v;
    return reinterpret_cast<uintptr_t>(p);
}
bool owns(int32_t t) {
    return t == VT_STRING || t == VT_INT64 || t == VT_UINT64;
}
uint64_t read64(uintptr_t v) {
    return *reinterpret_cast<const uint64_t*>(v);
}
}  // namespace

QVVariant::QVVariant(const char16_t* s) : type(VT_STRING), value(copyString(s)) {}
QVVariant::QVVariant(int64_t v) : type(VT_INT64), value(copy64(static_cast<uint64_t>(v))) {}
QVVariant::QVVariant(uint64_t v) : type(VT_UINT64), value(copy64(v)) {}
// The int is stored as its 32-bit pattern. QVVariant(-1).toUInt64() therefore gives 0xFFFFFFFF,
// not 2^64-1.
QVVariant::QVVariant(int v) : type(VT_INT), value(static_cast<uint32_t>(v)) {}
QVVariant::QVVariant(uint32_t v) : type(VT_UINT), value(v) {}
QVVariant::QVVariant(bool v) : type(VT_BOOL), value(v ? 1 : 0) {}

// The value word is copied first, then replaced by a fresh block for the owning types, so the two
// objects never share a block.
QVVariant::QVVariant(const QVVariant& o) : type(o.type), value(o.value) {
    if (o.type == VT_STRING) value = copyString(reinterpret_cast<const char16_t*>(o.value));
    if (o.type == VT_INT64 || o.type == VT_UINT64) value = copy64(read64(o.value));
}

QVVariant& QVVariant::operator=(const QVVariant& o) {
    if (this != &o) {
        // The copy is made before clear releases the old block. Resetting tmp afterwards keeps its
        // destructor from freeing the block this object now holds.
        QVVariant tmp(o);
        clear();
        type = tmp.type;
        value = tmp.value;
        tmp.type = VT_EMPTY;
        tmp.value = 0;
    }
    return *this;
}

QVVariant::~QVVariant() {
    clear();
}

void QVVariant::clear() {
    // A zero value is skipped, so an owning type without a block is not passed to mp_free.
    if (owns(type) && value) mp_free(reinterpret_cast<void*>(value));
    type = VT_EMPTY;
    value = 0;
}

void QVVariant::assign(int32_t tag, const void* source) {
    clear();
    switch (tag) {
        case VT_STRING:
            value = copyString(static_cast<const char16_t*>(source));
            break;
        case VT_INT64:
        case VT_UINT64:
            value = copy64(source ? *static_cast<const uint64_t*>(source) : 0);
            break;
        case VT_INT:
        case VT_UINT:
            // A null source gives 0 for the 32-bit, 64-bit and bool tags, and an empty string for
            // VT_STRING.
            value = source ? *static_cast<const uint32_t*>(source) : 0;
            break;
        case VT_BOOL:
            value = source && *static_cast<const uint8_t*>(source) ? 1 : 0;
            break;
        default:
            // An unknown tag returns after clear, which leaves the variant VT_EMPTY.
            return;
    }
    type = tag;
}

void QVVariant::setInt(int v) {
    clear();
    type = VT_INT;
    value = static_cast<uint32_t>(v);
}
void QVVariant::setUInt(uint32_t v) {
    clear();
    type = VT_UINT;
    value = v;
}
void QVVariant::setUInt64(uint64_t v) {
    clear();
    type = VT_UINT64;
    value = copy64(v);
}
void QVVariant::setBool(bool v) {
    clear();
    type = VT_BOOL;
    value = v ? 1 : 0;
}

bool QVVariant::isEqual(const QVVariant& o) const {
    // Types must match exactly. VT_INT 1 and VT_UINT 1 compare unequal.
    if (type != o.type) return false;
    switch (type) {
        case VT_EMPTY:
            return true;
        case VT_STRING: {
            const auto* a = reinterpret_cast<const char16_t*>(value);
            const auto* b = reinterpret_cast<const char16_t*>(o.value);
            while (*a && *a == *b) ++a, ++b;
            return *a == *b;
        }
        case VT_INT64:
        case VT_UINT64:
            return read64(value) == read64(o.value);
        case VT_INT:
        case VT_UINT:
        case VT_BOOL:
            return static_cast<uint32_t>(value) == static_cast<uint32_t>(o.value);
        default:
            return false;
    }
}

bool QVVariant::toBool() const {
    // Strings and empty variants give false, because toUInt64 gives 0 for them.
    return toUInt64() != 0;
}

uint64_t QVVariant::toUInt64() const {
    switch (type) {
        case VT_INT64:
        case VT_UINT64:
            return read64(value);
        case VT_INT:
        case VT_UINT:
        case VT_BOOL:
            return static_cast<uint32_t>(value);
        default:
            return 0;
    }
}

uint32_t QVVariant::toUInt32() const {
    // Keeps the low 32 bits. Example: 2^32+5 gives 5.
    return static_cast<uint32_t>(toUInt64());
}

const char16_t* QVVariant::toString() const {
    return type == VT_STRING ? reinterpret_cast<const char16_t*>(value) : nullptr;
}

}  // namespace Data
