#pragma once
// Export macro of libstavlo.so (built with hidden visibility): only the
// plug-in entry createComInstance is exported.
#define STAVLO_API __attribute__((visibility("default")))
