/*
 * Builds the JSON pieces of one quality report post. reportRecord gives the common session and
 * device keys. frozenStatusInfo and lessonQualityInfo give the topic blocks that a caller adds
 * beside them as business_info. reportBody wraps a batch of finished records into the text that is
 * posted. engineName turns the numeric engine kind into the "src" value that both topic blocks
 * carry, and none of the functions keep state between calls.
 */
#include "media/report/quality_records.h"

#include <utility>

namespace ZMActSvr {

// Only kinds 0 and 1 have names, so NetStats' default kind of 2 and any negative kind both report
// the fallback text.
const char* engineName(int engineKind) {
    switch (engineKind) {
        case 0:
            return "ZQ";
        case 1:
            return "Agora";
        default:
            return "Unkown";
    }
}

// topic_name is the fixed "realtimeData" for every record, so the topic of a record travels only
// in user_defined_key1 ("201" or "202").
nlohmann::json reportRecord(const ReportBase& b, std::uint64_t timestampMs) {
    return nlohmann::json{
        {"service_name", b.serviceName},     {"sid", b.sid},
        {"lesson_id", b.lessonId},           {"operator_uid", b.uid},
        {"topic_name", "realtimeData"},      {"user_defined_key1", b.topicKey},
        {"user_defined_key2", b.userKey2},   {"device_brand", b.deviceBrand},
        {"device_model", b.deviceModel},     {"system_info", b.systemInfo},
        {"system_version", b.systemVersion}, {"system_language", b.systemLanguage},
        {"network_type", b.networkType},     {"ip_addr", b.ipAddr},
        {"app_version", b.appVersion},       {"timestamp", timestampMs},
    };
}

nlohmann::json frozenStatusInfo(const FrozenStats& s) {
    return nlohmann::json{
        {"frozendrawframes", s.frozenDrawFrames},
        {"frozenframes", s.frozenFrames},
        {"delayavgtime", s.avgPushInterval},
        {"delaymaxtime", s.maxPushInterval},
        {"frozenrate", s.frozenRate},
        {"fps", s.fps},
        {"drawfps", s.drawFps},
        {"drawavgdelay", s.avgDrawDelay},
        {"drawmaxdelay", s.maxDrawDelay},
        {"src", engineName(s.engineKind)},
        {"starttime", s.startTime},
        {"endtime", s.endTime},
        {"remoteuid", s.remoteUid},
    };
}

// Each vector becomes a JSON array in its own order; pingreqs and pingresps are copied side by
// side exactly as the caller filled them.
nlohmann::json lessonQualityInfo(const NetStats& s) {
    return nlohmann::json{
        {"txquality", s.txQuality},
        {"rxquality", s.rxQuality},
        {"src", engineName(s.engineKind)},
        {"starttime", s.startTime},
        {"endtime", s.endTime},
        {"pingreqs", s.pingReqs},
        {"pingresps", s.pingDelays},
        {"channelstate", s.channelState},
    };
}

// The deque is taken by value so its records can be moved into the array; a caller passing the
// result of SafeQueue::takeAll hands it over without a copy.
std::string reportBody(std::deque<nlohmann::json> records) {
    nlohmann::json content = nlohmann::json::array();
    for (auto& r : records) content.push_back(std::move(r));
    const nlohmann::json body = {{"content", std::move(content)}};
    // An indent of -1 writes no newlines or spaces, and ensure_ascii false keeps UTF-8 text as it
    // is instead of escaping it.
    return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace ZMActSvr
