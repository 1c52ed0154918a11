/*
 * Keeps the log callback and its user value in a mutex-guarded global. zelLog formats each line at
 * full length and hands it to the callback, or to the debugger output when no callback is set.
 */
#include "mediakit/tessim/zellog.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>

#include "platform/win/debugout.h"

namespace {

struct Hook {
    ZelLogCallback callback = nullptr;
    int user = 0;
};

// Set before logging starts, read from the timer thread.
std::mutex g_hookLock;
Hook g_hook;

// Returns a copy taken under the lock, so callbacks run without holding g_hookLock.
Hook hook() {
    std::lock_guard<std::mutex> lock(g_hookLock);
    return g_hook;
}

}  // namespace

extern "C" int setLogCallback(ZelLogCallback callback, int user) {
    std::lock_guard<std::mutex> lock(g_hookLock);
    g_hook = Hook{callback, user};
    return user;
}

namespace zel {

void zelLog(int level, const char* fmt, ...) {
    // Sized from the text: a line is never cut.
    va_list ap;
    va_start(ap, fmt);
    va_list again;
    // The sizing call consumes ap, so the writing call needs this copy.
    va_copy(again, ap);
    const int n = std::vsnprintf(nullptr, 0, fmt, ap);
    va_end(ap);
    std::string text;
    if (n >= 0) {
        // One extra byte is allocated for vsnprintf's terminating null and then trimmed; for
        // example, n = 5 gives a 6-byte buffer and a 5-character string.
        text.resize(static_cast<std::size_t>(n) + 1);
        std::vsnprintf(text.data(), text.size(), fmt, again);
        text.resize(static_cast<std::size_t>(n));
    }
    va_end(again);
    // A formatting error drops the line.
    if (n < 0) return;
    const Hook h = hook();
    if (h.callback) {
        h.callback(level, text.c_str(), h.user);
        return;
    }
    win::outputDebugStringA(text + "\n");
}

}  // namespace zel
