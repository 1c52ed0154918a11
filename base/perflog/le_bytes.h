/*
 * put and get work on buffers that the caller sizes, and the append forms fill a small local
 * buffer and add it to the string. Shifting by whole bytes fixes the order whatever the host's:
 * put32 of 0x11223344 gives 44 33 22 11.
 */
#pragma once
// Little-endian fields of the recorder's files and live samples, written and
// read byte by byte.
#include <cstdint>
#include <string>

namespace Perf::le {

inline void put16(unsigned char* p, std::uint16_t v) {
    // The cast keeps the low byte, and the shift brings the high byte down.
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}
inline void put32(unsigned char* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
inline void put64(unsigned char* p, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
// Reads four bytes at p; ParseMpf checks that they exist before it calls this.
inline std::uint32_t get32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

inline void append16(std::string& s, std::uint16_t v) {
    unsigned char b[2];
    put16(b, v);
    s.append(reinterpret_cast<const char*>(b), 2);
}
inline void append32(std::string& s, std::uint32_t v) {
    unsigned char b[4];
    put32(b, v);
    s.append(reinterpret_cast<const char*>(b), 4);
}
inline void append64(std::string& s, std::uint64_t v) {
    unsigned char b[8];
    put64(b, v);
    s.append(reinterpret_cast<const char*>(b), 8);
}

}  // namespace Perf::le
