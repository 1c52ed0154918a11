#pragma once
// Export macro of libvistrel.so (built with hidden visibility).
#define VISTREL_API __attribute__((visibility("default")))
