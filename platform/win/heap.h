#pragma once
// The private heap of the base library (HeapCreate/HeapAlloc) and page-backed
// memory for arenas (page-file-backed mappings of the design).
#include <cstddef>

#include "platform/win/platwin_api.h"

namespace win {

// Null on failure. zero: the bytes are zero-filled (HEAP_ZERO_MEMORY).
PLATWIN_API void* privateHeapAlloc(std::size_t bytes, bool zero = false);
PLATWIN_API void privateHeapFree(void* p);

// Anonymous read-write pages, page-aligned; null on failure. Never moved.
PLATWIN_API void* mapPages(std::size_t bytes);
PLATWIN_API void unmapPages(void* p, std::size_t bytes);
// True when [p, p + bytes) lies in mapped, readable memory (IsBadReadPtr's question).
PLATWIN_API bool isReadable(const void* p, std::size_t bytes);

// Zeroes the bytes in a way the compiler may not drop (SecureZeroMemory), for
// credentials about to be freed.
PLATWIN_API void secureZero(void* p, std::size_t bytes);

}  // namespace win
