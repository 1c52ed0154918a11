#include "service/schema/trace_id.h"

#include <cstdio>

std::string traceIdText(const win::GUID& g) {
    char buf[40];
    const int n = std::snprintf(buf, sizeof buf, "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                                g.Data1, g.Data2, g.Data3, g.Data4[0], g.Data4[1], g.Data4[2],
                                g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return std::string(buf, n > 0 ? static_cast<std::size_t>(n) : 0);
}

std::string newTraceId() {
    win::GUID g{};
    if (win::CoCreateGuid(&g) != S_OK) return std::string();
    return traceIdText(g);
}
