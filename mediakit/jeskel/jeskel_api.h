#pragma once
// Export macro of libjeskel.so (built with hidden visibility).
#define JESKEL_API __attribute__((visibility("default")))
