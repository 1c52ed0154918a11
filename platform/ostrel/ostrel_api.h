#pragma once
// Export macro of libostrel.so (built with hidden visibility).
#define OSTREL_API __attribute__((visibility("default")))
