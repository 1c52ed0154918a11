#pragma once
// Export macro of libportavo.so (built with hidden visibility).
#define PORTAVO_API __attribute__((visibility("default")))
