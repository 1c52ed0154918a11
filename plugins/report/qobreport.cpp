/*
 * Builds the feedback record posted to the web API after an upload, filling it from the job's
 * request, the job's archive URL and client facts gathered once. It also maps report type numbers
 * to kind names, which prefix the feedback text, and supplies the statistics product version and
 * the fixed environment name.
 */
#include "plugins/report/qobreport.h"

#include "base/env/environment.h"
#include "platform/ostrel/zqconfig.h"
#include "plugins/report/qoblog.h"
#include "plugins/report/qobmanager.h"
#include "plugins/report/qobtools.h"

namespace ZelStatis {

const QobClientInfo& clientInfo() {
    // A function-local static is initialised once, thread-safely, so the machine name, OS info and
    // version are queried only on the first call.
    static const QobClientInfo info = [] {
        QobClientInfo i;
        i.deviceName = Kornel::Environment::GetMachineName();
        i.osInfo = Kornel::getOsInfo();
        i.productVersion = productVersionForStat();
        return i;
    }();
    return info;
}

std::string reportKindName(std::int32_t type) {
    switch (type) {
        case 10:
            return "UserFeedback";
        case 20:
        case 21:
            return "ErrorReport";
        case 22:
            return "EndClassReport";
        case 30:
            return "HookReport";
        default:
            return "AnrReport";
    }
}

std::string productVersionForStat() {
    return ZQConfig::getProductInfo("ProductVersionForStat");
}

std::string envName() {
    return "PROD";
}

WebApiDataReporter GenRptData(const QobUploadJob* job) {
    WebApiDataReporter r;
    r.appName = "studara";
    if (!job) {
        RPT_LOG << " GenRptData fail, bf is null ";
        r.feedback = " GenRptData fail, bf is null";
        return r;
    }
    const QobUpLogReq& req = job->request;
    const QobClientInfo& info = clientInfo();
    r.log = job->url;
    // The report time is in seconds, while the job's created time is in milliseconds.
    r.reportTime = static_cast<std::int64_t>(QobUtils::secondsNow());
    r.deviceId = info.deviceName;
    r.versionName = info.productVersion;
    r.reserve2 = req.name;
    r.type = req.type;
    r.cause = req.errCode;
    r.reserve3 = req.lessonId;
    r.osVersion = info.osInfo;
    std::string shown;
    // The feedback is the kind name followed directly by the description, with no separator; type
    // 10 with "slow" gives "UserFeedbackslow".
    if (req.useWideDesc) {
        r.wideFeedback = QobUtils::widen(reportKindName(req.type)) + req.wideDesc;
        r.useWideFeedback = 1;
        shown = QobUtils::wideToAnsi(r.wideFeedback);
    } else {
        r.useWideFeedback = 0;
        r.feedback = reportKindName(req.type) + req.desc;
        shown = r.feedback;
    }
    RPT_LOG << "GenRptData url " << job->url << " mobile " << req.name << " feedback " << shown;
    return r;
}

}  // namespace ZelStatis
