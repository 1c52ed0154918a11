#pragma once
// Export macro of libkornel.so (built with hidden visibility). The sources
// that tessim compiles in as well (kornel_core) are built with KORNEL_EMBEDDED,
// so that their names stay hidden inside tessim.
#ifdef KORNEL_EMBEDDED
#define KORNEL_API
#else
#define KORNEL_API __attribute__((visibility("default")))
#endif
