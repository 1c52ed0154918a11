#pragma once
// The process-wide name dictionary: 16-bit identifiers for interned UTF-16
// names. Identifiers are assigned from 0 in arrival order and never reused, so
// callers may keep them in statics. Lookups take no lock.
#include <cstdint>

#include "base/kornel_api.h"

// A 16-bit identifier of an interned name; 0xFFFF means "no name".
struct NAME_ID {
    uint16_t id = 0xFFFF;

    constexpr NAME_ID() = default;
    constexpr NAME_ID(uint16_t v) : id(v) {}  // NOLINT: implicit, as the C exports pass the value
    constexpr bool valid() const { return id != 0xFFFF; }
    constexpr operator uint16_t() const { return id; }
};

extern "C" {
// The identifier of name, assigned when new; 0xFFFF for null/empty or when full.
KORNEL_API unsigned short insert_name_id(const unsigned short* name);
// The dictionary's copy of the name; "" (never null) for an unassigned id.
KORNEL_API const unsigned short* query_name(unsigned short id);
// The identifier of name without inserting it; 0xFFFF when unknown.
KORNEL_API unsigned short query_name_id(const unsigned short* name);
}

namespace Data {
inline NAME_ID internName(const char16_t* name) {
    return insert_name_id(reinterpret_cast<const unsigned short*>(name));
}
inline NAME_ID findName(const char16_t* name) {
    return query_name_id(reinterpret_cast<const unsigned short*>(name));
}
inline const char16_t* nameText(NAME_ID id) {
    return reinterpret_cast<const char16_t*>(query_name(id.id));
}
// Bucket hash of the dictionary (shift-add-xor over the 16-bit units).
KORNEL_API uint32_t nameHash(const char16_t* name);
}  // namespace Data
