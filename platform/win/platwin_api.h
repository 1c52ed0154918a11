#pragma once
// Export macro of libplatwin.so (built with hidden visibility).
#define PLATWIN_API __attribute__((visibility("default")))
