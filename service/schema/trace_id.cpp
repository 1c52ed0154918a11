#include "service/schema/trace_id.h"

#include <openssl/rand.h>
#include <pthread.h>
#include <sys/random.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace {

// "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", written directly.
void writeGuid(const win::GUID& g, char* out) {
    static const char hex[] = "0123456789abcdef";
    for (int at : {8, 13, 18, 23}) out[at] = '-';
    auto put = [&](std::size_t at, std::uint32_t v, int digits) {
        for (int i = digits - 1; i >= 0; --i, v >>= 4)
            out[at + static_cast<std::size_t>(i)] = hex[v & 0xF];
    };
    put(0, g.Data1, 8);
    put(9, g.Data2, 4);
    put(14, g.Data3, 4);
    put(19, g.Data4[0], 2);
    put(21, g.Data4[1], 2);
    for (int i = 0; i < 6; ++i) put(24 + 2 * static_cast<std::size_t>(i), g.Data4[2 + i], 2);
}

}  // namespace

std::string traceIdText(const win::GUID& g) {
    std::string out(36, '-');
    writeGuid(g, out.data());
    return out;
}

namespace {

// Random bytes for the ids, a block at a time: a received packet makes an id
// for its trace report, and one system call per id would cost more than the
// report. The block comes from the crypto library's generator (seeded from
// the kernel, and cheaper per byte than the kernel's own), or from the
// kernel when that fails. A child after fork reads blocks of its own, so
// parent and child never share an id.
std::atomic<unsigned> g_forks{0};

bool kernelBytes(unsigned char* out, std::size_t n) {
    std::size_t got = 0;
    while (got < n) {
        const ssize_t r = getrandom(out + got, n - got, 0);
        if (r < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        got += static_cast<std::size_t>(r);
    }
    return true;
}

struct IdBytes {
    unsigned char block[4096];
    std::size_t used = sizeof block;
    unsigned forks = 0;
};
thread_local IdBytes t_bytes;

bool randomBytes(unsigned char* out, std::size_t n) {
    static const bool atFork = [] {
        pthread_atfork(nullptr, nullptr, [] { g_forks.fetch_add(1, std::memory_order_relaxed); });
        return true;
    }();
    (void)atFork;
    IdBytes& t = t_bytes;
    const unsigned forks = g_forks.load(std::memory_order_relaxed);
    if (t.forks != forks || t.used + n > sizeof t.block) {
        if (RAND_bytes(t.block, static_cast<int>(sizeof t.block)) != 1 &&
            !kernelBytes(t.block, sizeof t.block))
            return false;
        t.used = 0;
        t.forks = forks;
    }
    std::memcpy(out, t.block + t.used, n);
    // Bytes handed out are not kept.
    std::memset(t.block + t.used, 0, n);
    t.used += n;
    return true;
}

}  // namespace

std::string newTraceId() {
    char id[36];
    return newTraceId(id) ? std::string(id, sizeof id) : std::string();
}

bool newTraceId(char (&out)[36]) {
    unsigned char b[16];
    if (!randomBytes(b, sizeof b)) return false;
    // A random GUID as the system makes one: version 4, the RFC 4122 variant.
    win::GUID g{};
    g.Data1 = static_cast<std::uint32_t>(b[0]) << 24 | static_cast<std::uint32_t>(b[1]) << 16 |
              static_cast<std::uint32_t>(b[2]) << 8 | b[3];
    g.Data2 = static_cast<std::uint16_t>(b[4] << 8 | b[5]);
    g.Data3 = static_cast<std::uint16_t>(((b[6] << 8 | b[7]) & 0x0FFF) | 0x4000);
    std::memcpy(g.Data4, b + 8, 8);
    g.Data4[0] = static_cast<std::uint8_t>((g.Data4[0] & 0x3F) | 0x80);
    writeGuid(g, out);
    return true;
}
