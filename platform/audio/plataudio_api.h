#pragma once
// Export macro of libplataudio.so (built with hidden visibility).
#define PLATAUDIO_API __attribute__((visibility("default")))
