#pragma once
// The trace context of one traced send.
#include <cstdint>
#include <string>

struct SvcTraceInfo {
    bool isTrace = false;
    std::string traceId;  // newTraceId()
    std::string spanId;
    std::string parentId;  // the request URI in decimal
    std::string action;    // the sender, e.g. "SvcTransport_send"
    bool flag = false;
    std::uint64_t uid = 0;
};
