#pragma once
// Export macro of libkavrin.so (built with hidden visibility).
#define KAVRIN_API __attribute__((visibility("default")))
