/*
 * Collects log lines by installing tap as the logger's filter for the life of a LogCapture,
 * storing them in one process-wide vector guarded by g_mutex, since tap may run on any logging
 * thread. The query methods copy the vector under the lock and search the copy.
 */
#include "testing/log_capture.h"

#include <mutex>

#include "base/log/zellog.h"

namespace orvtest {
namespace {

std::mutex g_mutex;
std::vector<LogCapture::Line>* g_lines = nullptr;

void tap(unsigned short, const char*, const char* module, const unsigned short* message) {
    std::lock_guard<std::mutex> g(g_mutex);
    // A null module or message is stored as an empty string.
    if (g_lines) g_lines->push_back({module ? module : "", message ? win::asU16(message) : u""});
}

}  // namespace

LogCapture::LogCapture() {
    {
        std::lock_guard<std::mutex> g(g_mutex);
        g_lines = new std::vector<Line>;
    }
    ZelSetLogFilter(tap);
}

LogCapture::~LogCapture() {
    // The filter is removed before the vector is freed. A tap already in flight still takes the
    // lock and finds g_lines null, so it records nothing.
    ZelSetLogFilter(nullptr);
    std::lock_guard<std::mutex> g(g_mutex);
    delete g_lines;
    g_lines = nullptr;
}

std::vector<LogCapture::Line> LogCapture::lines() const {
    std::lock_guard<std::mutex> g(g_mutex);
    return *g_lines;
}

std::vector<std::u16string> LogCapture::texts(const std::string& module) const {
    std::vector<std::u16string> out;
    for (const Line& l : lines())
        if (module.empty() || l.module == module) out.push_back(l.text);
    return out;
}

std::size_t LogCapture::count(const std::u16string& text) const {
    std::size_t n = 0;
    for (const Line& l : lines()) n += l.text == text;
    return n;
}

std::size_t LogCapture::countPrefix(const std::u16string& prefix) const {
    std::size_t n = 0;
    for (const Line& l : lines()) n += l.text.rfind(prefix, 0) == 0;
    return n;
}

void LogCapture::clear() {
    std::lock_guard<std::mutex> g(g_mutex);
    g_lines->clear();
}

}  // namespace orvtest
