#pragma once
// Export macro of libbrenlo.so (built with hidden visibility): only the
// plug-in entry createComInstance is exported.
#define BRENLO_API __attribute__((visibility("default")))
