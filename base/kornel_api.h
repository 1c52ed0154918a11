#pragma once
// Export macro of libkornel.so (built with hidden visibility).
#define KORNEL_API __attribute__((visibility("default")))
