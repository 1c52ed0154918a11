#pragma once
// Deployment values of the statistics senders, from <application root>/
// settings.ini, section [linkora]; each key falls back to its default:
//
//   MetricsHost   the metrics endpoint's host[:port]
//   CloudLogHost  the cloud log's host[:port]
//   CloudRegion   the cloud log's region name
//   RefererHost   the product's web host, sent as the cloud log's referer
//   ReportAppKey  the report SDK's application key (32 lower-case hex digits)
#include <cstdint>
#include <string>
#include <string_view>

#include "service/linkora_api.h"

namespace svcreport {

LINKORA_API std::string metricsHost();
LINKORA_API std::string cloudLogHost();
LINKORA_API std::string cloudRegion();
LINKORA_API std::string refererHost();
LINKORA_API std::string reportAppKey();

// UTF-8 text as UTF-16 (the utility library's conversion, code page 65001).
LINKORA_API std::u16string toWideText(const std::string& s);

// s as a JSON string: quoted, with '"', '\\' and control characters escaped.
LINKORA_API std::string jsonString(std::string_view s);

// The query of a metrics request of the given metric id at the tick.
LINKORA_API std::string metricsQuery(std::uint32_t id, std::uint32_t tick);

}  // namespace svcreport
