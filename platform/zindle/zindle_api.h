#pragma once
// Export macro of libzindle.so (built with hidden visibility).
#define ZINDLE_API __attribute__((visibility("default")))
