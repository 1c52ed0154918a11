#pragma once
// The report posted after an upload (the web API's feedback record), and
// the small texts around it: report kind names, the product version for
// statistics and the environment name of the ELK records.
#include <cstdint>
#include <string>

#include "plugins/upload/webport/iwebapiport.h"

namespace ZelStatis {

struct QobUploadJob;

// What the component tells about the client; made once, on first use.
struct QobClientInfo {
    std::string deviceName;      // Kornel::Environment::GetMachineName
    std::string osInfo;          // Kornel::getOsInfo
    std::string productVersion;  // productVersionForStat
};
const QobClientInfo& clientInfo();

// The report for an uploaded archive; for a null job a record that carries
// only the application name and the failure text.
WebApiDataReporter GenRptData(const QobUploadJob* job);
// 10 "UserFeedback", 20 and 21 "ErrorReport", 22 "EndClassReport",
// 30 "HookReport", any other "AnrReport".
std::string reportKindName(std::int32_t type);
// "ProductVersionForStat" of the common client library; may be empty.
std::string productVersionForStat();
// "PROD".
std::string envName();

}  // namespace ZelStatis
