#pragma once
// Shared support of the media library's tests: a capture of the library's
// log lines, hand-overs to the SDK main thread, and pumping the test
// thread's loop (the caller window lives there: the registry is first used on
// the test's main thread).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "base/log/zellog.h"
#include "media/session/zel_window.h"
#include "platform/win/msgloop.h"
#include "platform/win/strings.h"

namespace mediatest {

struct LogLine {
    std::string module;
    std::string text;
};

// Collects every log record while it lives.
class LogCapture {
public:
    LogCapture() {
        std::lock_guard<std::mutex> g(mutex());
        store().clear();
        ZelSetLogFilter(tap);
    }
    ~LogCapture() { ZelSetLogFilter(nullptr); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<LogLine> lines() const {
        std::lock_guard<std::mutex> g(mutex());
        return store();
    }
    // Records of the module whose text is `text` exactly.
    int count(const std::string& module, const std::string& text) const {
        int n = 0;
        for (const LogLine& l : lines()) n += l.module == module && l.text == text;
        return n;
    }
    // Records whose text contains `part`.
    int countContaining(const std::string& part) const {
        int n = 0;
        for (const LogLine& l : lines()) n += l.text.find(part) != std::string::npos;
        return n;
    }
    void clear() {
        std::lock_guard<std::mutex> g(mutex());
        store().clear();
    }

private:
    // Never destroyed: the SDK's threads may still log while the process
    // exits, after the statics of the test binary are gone.
    static std::mutex& mutex() {
        static std::mutex* const m = new std::mutex;
        return *m;
    }
    static std::vector<LogLine>& store() {
        static std::vector<LogLine>* const v = new std::vector<LogLine>;
        return *v;
    }
    static void tap(unsigned short, const char*, const char* module, const unsigned short* text) {
        LogLine line{module ? module : "", text ? win::utf16ToUtf8(win::asU16(text)) : ""};
        std::lock_guard<std::mutex> g(mutex());
        store().push_back(std::move(line));
    }
};

// Runs f on the SDK main thread and waits for it.
inline void onMain(const std::function<void()>& f) {
    ZelWindowNotify::sendToMainThread(f, "test");
}

inline std::uint32_t mainThreadId() {
    return ZelWindowNotifyMgr::instance()->mainThreadId();
}

// Pumps the test thread's loop (the caller window's) until done() holds, at
// most `limit`.
inline bool pumpUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    win::MessageLoop& loop = win::MessageLoop::ensureCurrent();
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        if (loop.pump() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Pumps until the SDK main thread has run everything queued before this call
// and the caller window has run what that posted.
inline void drain() {
    onMain([] {});
    win::MessageLoop::ensureCurrent().pump();
}

}  // namespace mediatest
