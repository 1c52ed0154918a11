/*
 * Gives the statistics senders their deployment values, each read through the platform's settings
 * call under section linkora with a built-in default. It also holds three text helpers: UTF-8 to
 * UTF-16 conversion, JSON string quoting and the query string of a metrics request.
 */
#include "service/report/report_config.h"

#include <cstdio>
#include <cstdlib>

#include "platform/wexa/wexa.h"
#include "platform/win/settings.h"

namespace svcreport {

std::string metricsHost() {
    return win::settingString("linkora", "MetricsHost", "metrics.orvanto.example");
}

std::string cloudLogHost() {
    return win::settingString("linkora", "CloudLogHost", "cloudlog.orvanto.example");
}

std::string cloudRegion() {
    return win::settingString("linkora", "CloudRegion", "orvanto-region-1");
}

std::string refererHost() {
    return win::settingString("linkora", "RefererHost", "www.orvanto.example");
}

std::string reportAppKey() {
    return win::settingString("linkora", "ReportAppKey", "00000000000000000000000000000000");
}

std::u16string toWideText(const std::string& s) {
    return Wexa::text::toWideString(s.data(), static_cast<int>(s.size()), 65001);
}

std::string jsonString(std::string_view s) {
    std::string out;
    // The reserve covers only the two quotes; each escape grows the string past it.
    out.reserve(s.size() + 2);
    out.push_back('"');
    for (const char c : s) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                // The cast matters where char is signed: bytes 0x80 and up would otherwise read as
                // negative and be escaped, so instead they pass through unchanged and UTF-8
                // sequences survive whole.
                if (static_cast<unsigned char>(c) < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned char>(c));
                    out += buf;
                } else {
                    out.push_back(c);
                }
        }
    }
    out.push_back('"');
    return out;
}

std::string metricsQuery(std::uint32_t id, std::uint32_t tick) {
    // abs of INT32_MIN does not fit 32 bits.
    const std::int64_t seq = std::llabs(static_cast<std::int64_t>(static_cast<std::int32_t>(tick)));
    // Example: tick 4294967295 reads as -1 once signed, so the query carries _ts=4294967295 and
    // _seq=1.
    return "_id=" + std::to_string(id) + "&_pv=1.1.0&_ts=" + std::to_string(tick) +
           "&_seq=" + std::to_string(seq) + "&_et=0&_ev=0";
}

}  // namespace svcreport
