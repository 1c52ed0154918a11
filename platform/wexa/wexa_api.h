#pragma once
// Export macro of libwexa.so (built with hidden visibility).
#define WEXA_API __attribute__((visibility("default")))
