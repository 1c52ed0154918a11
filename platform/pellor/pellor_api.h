#pragma once
// Export macro of libpellor.so (built with hidden visibility).
#define PELLOR_API __attribute__((visibility("default")))
