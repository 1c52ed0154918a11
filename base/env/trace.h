#pragma once
// Event tracing in place of the system's trace provider: kornel's start
// marker goes to a trace sink when a session is listening, nowhere otherwise.
//
// A session listens when ORV_TRACE_SINK names a file when kornel loads; each
// event is appended to it as one line. Tests may also install an in-process
// sink.
#include <cstdint>
#include <string>

#include "base/kornel_api.h"

namespace Kornel {

struct TraceEventDescriptor {
    std::uint16_t id;
    std::uint8_t version;
    std::uint8_t channel;
    std::uint8_t level;
    std::uint8_t opcode;
    std::uint16_t task;
    std::uint64_t keyword;
};

inline constexpr const char* kStartProviderId = "{4C96D757-000B-4A95-B299-BAF6EC634CAA}";
inline constexpr TraceEventDescriptor kStartEvent{101, 0, 9, 4, 1, 1, 0x8000000000000000ull};

using TraceSink = void (*)(const char* provider, const TraceEventDescriptor& event);
KORNEL_API void SetTraceSink(TraceSink sink);

// Registers the provider, writes the event when a session listens, and
// unregisters again. Writing never fails the caller.
KORNEL_API void WriteStartMarker();

// The line a file sink holds for an event.
KORNEL_API std::string FormatTraceEvent(const char* provider, const TraceEventDescriptor& event);

}  // namespace Kornel
