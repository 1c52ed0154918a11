#pragma once
// GUIDs in place of CoCreateGuid: random (version 4) identifiers from the
// kernel's random source, with the Windows field layout.
#include <cstdint>

#include "platform/win/hresult.h"
#include "platform/win/platwin_api.h"

namespace win {

struct GUID {
    std::uint32_t Data1;
    std::uint16_t Data2;
    std::uint16_t Data3;
    std::uint8_t Data4[8];
};

// IsEqualGUID.
inline bool IsEqualGUID(const GUID& a, const GUID& b) {
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
    for (int i = 0; i < 8; ++i)
        if (a.Data4[i] != b.Data4[i]) return false;
    return true;
}

// S_OK and a new GUID, or E_FAIL (and *out untouched) when no random bytes
// could be read; E_POINTER for a null out.
PLATWIN_API HRESULT CoCreateGuid(GUID* out);

}  // namespace win
