#include "platform/win/heap.h"

#include <sys/mman.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace win {

// The C heap serves as the private heap; what matters to callers is that it
// is not the guarded pool.
void* privateHeapAlloc(std::size_t bytes, bool zero) {
    if (bytes == 0) bytes = 1;
    return zero ? std::calloc(1, bytes) : std::malloc(bytes);
}

void privateHeapFree(void* p) {
    std::free(p);
}

void secureZero(void* p, std::size_t bytes) {
    if (p && bytes) explicit_bzero(p, bytes);
}

void* mapPages(std::size_t bytes) {
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

void unmapPages(void* p, std::size_t bytes) {
    if (p) munmap(p, bytes);
}

bool isReadable(const void* p, std::size_t bytes) {
    if (!p) return false;
    if (bytes == 0) return true;
    // Reading our own memory through process_vm_readv faults softly (EFAULT)
    // instead of raising a signal.
    char buf[64];
    const auto* src = static_cast<const char*>(p);
    while (bytes) {
        const std::size_t n = bytes < sizeof buf ? bytes : sizeof buf;
        iovec local{buf, n};
        iovec remote{const_cast<char*>(src), n};
        if (process_vm_readv(getpid(), &local, 1, &remote, 1, 0) != static_cast<ssize_t>(n))
            return false;
        src += n;
        bytes -= n;
    }
    return true;
}

}  // namespace win
