#pragma once
// Export macro of libframlek.so (built with hidden visibility).
#define FRAMLEK_API __attribute__((visibility("default")))
