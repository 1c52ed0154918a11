#pragma once
// Export macro of libnerrit.so (built with hidden visibility).
#define NERRIT_API __attribute__((visibility("default")))
