#pragma once
// The quality report records as they go over the wire: the common block of
// session and device fields, topic 201 ("frozenStatus", remote video fluency)
// and topic 202 ("lessonQuality", network quality), and the body of one post.
// JSON objects list their keys in ascending byte order (nlohmann's ordered
// map), which the report service has always received.
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "media/mediora_api.h"

namespace ZMActSvr {

inline constexpr const char* kAppVersion = "Ornatek_2.0.2.1";
inline constexpr const char* kServiceName = "teacherClient";
inline constexpr const char* kTopicFrozenStatus = "frozenStatus";
inline constexpr const char* kTopicLessonQuality = "lessonQuality";

// The common block of every record.
struct ReportBase {
    std::string serviceName;
    std::uint32_t sid = 0;
    std::string lessonId;
    std::uint32_t uid = 0;
    std::string topicKey;  // "201" or "202"
    std::string userKey2;
    std::string deviceBrand;
    std::string deviceModel;
    std::string systemInfo;
    std::string systemVersion;
    std::string systemLanguage;
    std::string networkType;
    std::string ipAddr;
    std::string appVersion;
};

struct FrozenStats {
    int frozenDrawFrames = 0;
    int frozenFrames = 0;
    std::uint64_t avgPushInterval = 0;
    std::uint64_t maxPushInterval = 0;
    int frozenRate = 0;
    int fps = 0;
    int drawFps = 0;
    int avgDrawDelay = 0;
    int maxDrawDelay = 0;
    int engineKind = 0;
    std::uint64_t startTime = 0;  // server ms
    std::uint64_t endTime = 0;
    std::uint32_t remoteUid = 0;
};

struct NetStats {
    std::vector<int> txQuality;
    std::vector<int> rxQuality;
    int engineKind = 2;
    std::uint64_t startTime = 0;  // server ms
    std::uint64_t endTime = 0;
    std::vector<std::uint64_t> pingReqs;  // server ms, ascending
    std::vector<int> pingDelays;          // ms; -1 without a pong
    int channelState = 0;
};

// "ZQ", "Agora", or "Unkown" for any other kind (the service's spelling).
MEDIORA_API const char* engineName(int engineKind);

// The common keys of one record ("business_info" is added by the caller);
// timestampMs is the local wall clock when the record is built.
MEDIORA_API nlohmann::json reportRecord(const ReportBase& base, std::uint64_t timestampMs);
MEDIORA_API nlohmann::json frozenStatusInfo(const FrozenStats& s);
MEDIORA_API nlohmann::json lessonQualityInfo(const NetStats& s);
// {"content":[records, oldest first]} serialised compactly. Text that is not
// UTF-8 is replaced, never cut, so one bad field cannot lose a whole post.
MEDIORA_API std::string reportBody(std::deque<nlohmann::json> records);

}  // namespace ZMActSvr
