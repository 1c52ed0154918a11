/*
 * Keeps every log line the installed filter receives in one process-wide list behind a mutex, so
 * lines from any thread land there; each LogTap reads, counts and clears that same list.
 */
#include "service/tests/log_tap.h"

#include "base/log/zellog.h"

namespace svctest {

namespace {

std::mutex g_m;
std::vector<std::string> g_lines;

void tap(unsigned short, const char*, const char*, const unsigned short* message) {
    // Converts to UTF-8 before taking the lock, so the lock is held only for the append.
    const std::string text = win::utf16ToUtf8(win::asU16(message));
    std::lock_guard<std::mutex> lk(g_m);
    g_lines.push_back(text);
}

}  // namespace

LogTap::LogTap() {
    clear();
    ZelSetLogFilter(tap);
}

LogTap::~LogTap() {
    ZelSetLogFilter(nullptr);
}

std::vector<std::string> LogTap::lines() const {
    std::lock_guard<std::mutex> lk(g_m);
    return g_lines;
}

std::size_t LogTap::count(const std::string& part) const {
    std::lock_guard<std::mutex> lk(g_m);
    std::size_t n = 0;
    for (const auto& l : g_lines)
        if (l.find(part) != std::string::npos) ++n;
    return n;
}

void LogTap::clear() {
    std::lock_guard<std::mutex> lk(g_m);
    g_lines.clear();
}

}  // namespace svctest
