#pragma once
// The guarded memory pool used by kornel and framlek.
#include <cstddef>

#include "base/kornel_api.h"

extern "C" {
KORNEL_API void* mp_alloc(std::size_t size);
KORNEL_API void mp_free(void* p);
KORNEL_API void* mp_realloc(void* p, std::size_t size);
KORNEL_API std::size_t mp_size(const void* p);
KORNEL_API void mp_dump();
KORNEL_API void mp_dump_block(const void* p);
}
