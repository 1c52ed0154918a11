/*
 * Fills a GUID from 16 bytes of the kernel's random source, then forces the version and variant
 * bits; the caller's GUID is written only after every byte was read.
 */
#include "platform/win/guid.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>

namespace win {

HRESULT CoCreateGuid(GUID* out) {
    if (!out) return E_POINTER;
    unsigned char b[16];
    std::size_t got = 0;
    // getrandom may return fewer bytes than asked, so the loop fills the rest, and an EINTR is
    // simply retried.
    while (got < sizeof b) {
        const ssize_t n = getrandom(b + got, sizeof b - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return E_FAIL;
        }
        got += static_cast<std::size_t>(n);
    }
    GUID g{};
    g.Data1 = static_cast<std::uint32_t>(b[0]) << 24 | static_cast<std::uint32_t>(b[1]) << 16 |
              static_cast<std::uint32_t>(b[2]) << 8 | b[3];
    g.Data2 = static_cast<std::uint16_t>(b[4] << 8 | b[5]);
    // Version 4 (random) and the RFC 4122 variant, as the Windows generator sets them.
    g.Data3 = static_cast<std::uint16_t>(((b[6] << 8 | b[7]) & 0x0FFF) | 0x4000);
    std::memcpy(g.Data4, b + 8, 8);
    g.Data4[0] = static_cast<std::uint8_t>((g.Data4[0] & 0x3F) | 0x80);
    *out = g;
    return S_OK;
}

}  // namespace win
