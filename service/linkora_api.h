#pragma once
// Export macro of liblinkora.so (built with hidden visibility). The build also
// defines it on the command line, for the generated schema headers.
#ifndef LINKORA_API
#define LINKORA_API __attribute__((visibility("default")))
#endif
