#pragma once
// Export macro of libpravis.so (built with hidden visibility): only the
// plug-in entry createComInstance is exported.
#define PRAVIS_API __attribute__((visibility("default")))
