#pragma once
// Export macro of libquirel.so (built with hidden visibility).
#define QUIREL_API __attribute__((visibility("default")))
