#pragma once
// The outside report SDK: application start and stop, the report user and
// request metrics. Plain C functions; texts are UTF-8. Their results mean
// nothing to the caller (always 0). The SDK serialises its calls, so any
// thread may make them.
//
// This stand-in logs what it is given (module "zindle"), never the
// application key itself; tests put a backend of their own in its place
// (zindle_backend.h).
#include <cstdint>

#include "platform/zindle/zindle_api.h"

extern "C" {
ZINDLE_API int StartZindle(const char* appKey, const char* clientVersion, const char* appName);
ZINDLE_API int SetReportUser(std::uint32_t uid);
// One count of the metric; value and weight are the SDK's aggregation inputs.
ZINDLE_API int ReportMetricsCount(std::uint32_t metricsId, const char* name, const char* key,
                                  int value, int weight);
// One answer of the metric with its time and result code text.
ZINDLE_API int ReportMetricsReturnCode(std::uint32_t metricsId, const char* name, int elapsedMs,
                                       const char* code);
ZINDLE_API int QuitZindle();
}
