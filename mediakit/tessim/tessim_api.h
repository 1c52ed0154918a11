#pragma once
// Export macro of libtessim.so (built with hidden visibility).
#define TESSIM_API __attribute__((visibility("default")))
