#pragma once
// Export macro of libdrovil.so (built with hidden visibility).
#define DROVIL_API __attribute__((visibility("default")))
