#pragma once
// Export macro of libfenwix.so (built with hidden visibility).
#define FENWIX_API __attribute__((visibility("default")))
