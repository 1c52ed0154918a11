/*
 * Delivers kornel's start-marker event to a trace sink. The sink is either a function installed
 * with SetTraceSink or, when ORV_TRACE_SINK names a file, a built-in sink that appends one
 * formatted line to that file. The installed sink sits in an atomic, so it can be set from another
 * thread than the one writing the marker.
 */
#include "base/env/trace.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

namespace Kornel {

namespace {
std::atomic<TraceSink> g_sink{nullptr};

// The variable is read again and the file is opened and closed on each event. A short or failed
// write is ignored.
void fileSink(const char* provider, const TraceEventDescriptor& event) {
    const char* path = std::getenv("ORV_TRACE_SINK");
    if (!path || !*path) return;
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return;
    const std::string line = FormatTraceEvent(provider, event) + "\n";
    const ssize_t n = ::write(fd, line.data(), line.size());
    (void)n;
    ::close(fd);
}
}  // namespace

void SetTraceSink(TraceSink sink) {
    g_sink = sink;
}

std::string FormatTraceEvent(const char* provider, const TraceEventDescriptor& e) {
    char buf[256];
    std::snprintf(buf, sizeof buf,
                  "%s id=%u version=%u channel=%u level=%u opcode=%u task=%u keyword=0x%016" PRIX64,
                  provider, e.id, e.version, e.channel, e.level, e.opcode, e.task, e.keyword);
    return buf;
}

// An installed sink wins; the variable is consulted only when none is set.
void WriteStartMarker() {
    TraceSink sink = g_sink.load();
    if (!sink) {
        const char* path = std::getenv("ORV_TRACE_SINK");
        if (!path || !*path) return;  // no session listens
        sink = &fileSink;
    }
    sink(kStartProviderId, kStartEvent);
}

}  // namespace Kornel
