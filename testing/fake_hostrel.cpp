// libfake_hostrel.so: the host frame library for the launcher's tests, copied
// into a client folder as libhostrel.so.
//
// zqmain appends what it was given to the file FAKE_HOSTREL_LOG names, one
// "key=value" line each (app, argc, argv0..., cwd, root = APPLICATION_ROOT_PATH,
// then "end"), and returns the number in FAKE_HOSTREL_CODE (0 when unset).
// With FAKE_HOSTREL_READY_FD it writes one byte to that descriptor first, and
// with FAKE_HOSTREL_HOLD_FD it returns only once that descriptor reaches its
// end, so that a test can keep a launcher running.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "launcher/hostentry.h"

namespace {

std::string narrow(const char16_t* s) {
    std::string out;
    for (; s && *s; ++s) out += *s < 0x80 ? static_cast<char>(*s) : '?';
    return out;
}

int envFd(const char* name) {
    const char* v = std::getenv(name);
    return v && *v ? std::atoi(v) : -1;
}

}  // namespace

int zqmain(const char16_t* appName, int argc, char** argv) {
    if (const char* log = std::getenv("FAKE_HOSTREL_LOG"); log && *log) {
        if (std::FILE* f = std::fopen(log, "a")) {
            std::fprintf(f, "app=%s\nargc=%d\n", narrow(appName).c_str(), argc);
            for (int i = 0; i < argc; ++i) std::fprintf(f, "argv%d=%s\n", i, argv[i]);
            char* cwd = getcwd(nullptr, 0);
            const char* root = std::getenv("APPLICATION_ROOT_PATH");
            std::fprintf(f, "cwd=%s\nroot=%s\nend\n", cwd ? cwd : "", root ? root : "");
            std::free(cwd);
            std::fclose(f);
        }
    }
    if (const int fd = envFd("FAKE_HOSTREL_READY_FD"); fd >= 0) {
        const char byte = 1;
        (void)!write(fd, &byte, 1);
        close(fd);
    }
    if (const int fd = envFd("FAKE_HOSTREL_HOLD_FD"); fd >= 0) {
        char byte;
        while (read(fd, &byte, 1) > 0) {
        }
        close(fd);
    }
    const char* code = std::getenv("FAKE_HOSTREL_CODE");
    return code && *code ? std::atoi(code) : 0;
}
