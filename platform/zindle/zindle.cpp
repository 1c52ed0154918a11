/*
 * Implements the report SDK's C entry points on top of a replaceable Backend. Each entry point
 * locks g_calls, turns null texts into empty strings and forwards the call. The call goes to the
 * installed backend, or to the logging one when none is installed, and the entry point returns 0.
 * setBackend swaps the backend under the same mutex, so it waits for any call under way to finish.
 */
#include "platform/zindle/zindle.h"

#include <atomic>
#include <mutex>

#include "base/log/zellog.h"
#include "platform/zindle/zindle_backend.h"

namespace zindle {

Backend::~Backend() = default;

namespace {

// Logs each call; the key only by its length, it is a credential.
class LogBackend final : public Backend {
public:
    void start(const std::string& appKey, const std::string& clientVersion,
               const std::string& appName) override {
        ZELLOG("zindle", 1) << "StartZindle, app=" << appName << " ver=" << clientVersion
                            << " key length=" << static_cast<unsigned>(appKey.size());
    }
    void setReportUser(std::uint32_t uid) override {
        ZELLOG("zindle", 1) << "SetReportUser, uid=" << uid;
    }
    void metricsCount(std::uint32_t metricsId, const std::string& name, const std::string& key,
                      int value, int weight) override {
        ZELLOG("zindle", 1) << "ReportMetricsCount, id=" << metricsId << " name=" << name
                            << " key=" << key << " value=" << value << " weight=" << weight;
    }
    void metricsReturnCode(std::uint32_t metricsId, const std::string& name, int elapsedMs,
                           const std::string& code) override {
        ZELLOG("zindle", 1) << "ReportMetricsReturnCode, id=" << metricsId << " name=" << name
                            << " elapsed=" << elapsedMs << " code=" << code;
    }
    void quit() override { ZELLOG("zindle", 1) << "QuitZindle"; }
};

LogBackend& logBackend() {
    // Allocated once and never freed, so it stays usable for calls made during static destruction.
    static LogBackend* const b = new LogBackend;
    return *b;
}

// Null selects logBackend; a non-null pointer stays owned by whoever installed it.
std::atomic<Backend*> g_backend{nullptr};
std::mutex g_calls;  // one call at a time, as the SDK does

Backend& current() {
    Backend* b = g_backend.load(std::memory_order_acquire);
    return b ? *b : logBackend();
}

std::string textOf(const char* s) {
    return s ? std::string(s) : std::string();
}

}  // namespace

Backend* setBackend(Backend* backend) {
    std::lock_guard<std::mutex> g(g_calls);
    // Returns the previous pointer, which is null when the logging backend was in use, so a test
    // can restore what it replaced.
    return g_backend.exchange(backend, std::memory_order_acq_rel);
}

}  // namespace zindle

using zindle::current;
using zindle::g_calls;
using zindle::textOf;

int StartZindle(const char* appKey, const char* clientVersion, const char* appName) {
    std::lock_guard<std::mutex> g(g_calls);
    current().start(textOf(appKey), textOf(clientVersion), textOf(appName));
    return 0;
}

int SetReportUser(std::uint32_t uid) {
    std::lock_guard<std::mutex> g(g_calls);
    current().setReportUser(uid);
    return 0;
}

int ReportMetricsCount(std::uint32_t metricsId, const char* name, const char* key, int value,
                       int weight) {
    std::lock_guard<std::mutex> g(g_calls);
    current().metricsCount(metricsId, textOf(name), textOf(key), value, weight);
    return 0;
}

int ReportMetricsReturnCode(std::uint32_t metricsId, const char* name, int elapsedMs,
                            const char* code) {
    std::lock_guard<std::mutex> g(g_calls);
    current().metricsReturnCode(metricsId, textOf(name), elapsedMs, textOf(code));
    return 0;
}

int QuitZindle() {
    std::lock_guard<std::mutex> g(g_calls);
    current().quit();
    return 0;
}
