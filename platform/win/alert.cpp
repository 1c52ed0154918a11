/*
 * Alerts are written as a line to stderr, handed to an optional sink and appended to a capture
 * list while an AlertCapture lives. The sink pointer is atomic. The capture list is a heap vector
 * guarded by one mutex, which AlertCapture's constructor and destructor replace or free.
 */
#include "platform/win/alert.h"

#include <atomic>
#include <cstdio>
#include <mutex>

#include "platform/win/strings.h"

namespace win {
namespace {

std::atomic<AlertSink> g_sink{nullptr};
std::mutex g_captureMutex;
std::vector<AlertRecord>* g_capture = nullptr;

}  // namespace

void showAlert(std::u16string_view caption, std::u16string_view text) {
    const std::string line = "[alert] " + utf16ToUtf8(caption) + ": " + utf16ToUtf8(text) + "\n";
    std::fputs(line.c_str(), stderr);
    if (AlertSink sink = g_sink.load()) {
        // Copies give zero-terminated strings, because a view need not end in a zero and the sink
        // takes plain pointers.
        const std::u16string c(caption), t(text);
        sink(c.c_str(), t.c_str());
    }
    std::lock_guard<std::mutex> lock(g_captureMutex);
    if (g_capture) g_capture->push_back({std::u16string(caption), std::u16string(text)});
}

void setAlertSink(AlertSink sink) {
    g_sink.store(sink);
}

AlertCapture::AlertCapture() {
    std::lock_guard<std::mutex> lock(g_captureMutex);
    // A second capture discards the first one's records instead of nesting.
    delete g_capture;
    g_capture = new std::vector<AlertRecord>;
}

AlertCapture::~AlertCapture() {
    std::lock_guard<std::mutex> lock(g_captureMutex);
    delete g_capture;
    g_capture = nullptr;
}

std::vector<AlertRecord> AlertCapture::alerts() const {
    std::lock_guard<std::mutex> lock(g_captureMutex);
    return g_capture ? *g_capture : std::vector<AlertRecord>{};
}

std::size_t AlertCapture::count() const {
    std::lock_guard<std::mutex> lock(g_captureMutex);
    return g_capture ? g_capture->size() : 0;
}

}  // namespace win
