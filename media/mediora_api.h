#pragma once
// Export macro of libmediora.so (built with hidden visibility).
#define MEDIORA_API __attribute__((visibility("default")))
