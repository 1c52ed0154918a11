#pragma once
// The round-trip check of the record fuzz targets: whatever reads without
// error must write back to bytes that read the same, with nothing left over.
#include <cstddef>
#include <cstdint>
#include <string>

#include "protocol/sox/sox.h"

namespace soxfuzz {

inline std::string write(const sox::Marshallable& r) {
    sox::Buffer buf;
    sox::Pack p(buf);
    r.marshal(p);
    return std::string(buf.data(), buf.size());
}

// Reads into r; false when the bytes do not read.
template <class R>
bool roundTrip(const std::uint8_t* data, std::size_t size, R& r) {
    const sox::Unpack up(data, size);
    try {
        r.unmarshal(up);
    } catch (const sox::UnpackError&) {
        return false;
    }
    if (up.size() > size) __builtin_trap();
    const std::string once = write(r);
    R again;
    const sox::Unpack up2(once.data(), once.size());
    again.unmarshal(up2);
    if (!up2.empty() || write(again) != once) __builtin_trap();
    return true;
}

template <class R>
void roundTrip(const std::uint8_t* data, std::size_t size) {
    R r;
    roundTrip(data, size, r);
}

}  // namespace soxfuzz
