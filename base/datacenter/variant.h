#pragma once
// Tagged value of the data center: what virtual columns answer and filters
// compare with. The value word widens to hold a pointer on 64-bit.
#include <cstdint>

#include "base/kornel_api.h"

namespace Data {

enum QVVariantType : int32_t {
    VT_EMPTY = 0,
    VT_STRING = 1,
    VT_INT64 = 2,
    VT_UINT64 = 3,
    VT_INT = 4,
    VT_UINT = 5,
    VT_BOOL = 6,
};

struct KORNEL_API QVVariant {
    int32_t type = VT_EMPTY;
    uintptr_t value = 0;  // inline value, or an owned pool block (string, 64-bit)

    QVVariant() = default;
    explicit QVVariant(const char16_t* s);
    explicit QVVariant(int64_t v);
    explicit QVVariant(uint64_t v);
    explicit QVVariant(int v);
    explicit QVVariant(uint32_t v);
    explicit QVVariant(bool v);
    QVVariant(const QVVariant& o);
    QVVariant& operator=(const QVVariant& o);
    ~QVVariant();

    void clear();
    void assign(int32_t tag, const void* source);
    void setInt(int v);
    void setUInt(uint32_t v);
    void setUInt64(uint64_t v);
    void setBool(bool v);
    bool isEqual(const QVVariant& o) const;
    bool toBool() const;
    uint64_t toUInt64() const;
    uint32_t toUInt32() const;
    const char16_t* toString() const;  // null unless VT_STRING
};

}  // namespace Data
