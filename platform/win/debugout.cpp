/*
 * Copies debug text to stderr when output is enabled. While a DebugOutputCapture lives, every text
 * is also kept in its capture list, whether or not output is enabled.
 */
#include "platform/win/debugout.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "platform/win/strings.h"

namespace win {
namespace {

std::atomic<int> g_enabled{-1};  // -1: not decided yet, read from the environment
std::mutex g_captureMutex;
std::vector<std::string>* g_capture = nullptr;

}  // namespace

bool debugOutputEnabled() {
    int e = g_enabled.load();
    if (e < 0) {
        const char* v = std::getenv("ORV_DEBUG_OUTPUT");
        // Decided once from ORV_DEBUG_OUTPUT: unset, empty or starting with 0 means off, and 1 or
        // yes means on. setDebugOutputEnabled overrides this.
        e = v && *v && *v != '0' ? 1 : 0;
        g_enabled.store(e);
    }
    return e == 1;
}

void setDebugOutputEnabled(bool on) {
    g_enabled.store(on ? 1 : 0);
}

void outputDebugStringA(std::string_view text) {
    {
        std::lock_guard<std::mutex> lock(g_captureMutex);
        // Captured before the enabled check, so tests see texts even while stderr output is off.
        if (g_capture) g_capture->emplace_back(text);
    }
    if (debugOutputEnabled()) {
        std::fwrite(text.data(), 1, text.size(), stderr);
        // Flushed at once so the text keeps its order among other stderr writes.
        std::fflush(stderr);
    }
}

void outputDebugStringW(std::u16string_view text) {
    outputDebugStringA(utf16ToUtf8(text));
}

DebugOutputCapture::DebugOutputCapture() {
    std::lock_guard<std::mutex> lock(g_captureMutex);
    delete g_capture;
    g_capture = new std::vector<std::string>;
}

DebugOutputCapture::~DebugOutputCapture() {
    std::lock_guard<std::mutex> lock(g_captureMutex);
    delete g_capture;
    g_capture = nullptr;
}

std::vector<std::string> DebugOutputCapture::texts() const {
    std::lock_guard<std::mutex> lock(g_captureMutex);
    return g_capture ? *g_capture : std::vector<std::string>{};
}

}  // namespace win
