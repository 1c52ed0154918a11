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
    char text[4096];
    va_list ap;
    va_start(ap, fmt);
    const int n = std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    if (n < 0) return;
    const Hook h = hook();
    if (h.callback) {
        h.callback(level, text, h.user);
        return;
    }
    win::outputDebugStringA(std::string(text) + "\n");
}

}  // namespace zel
