#pragma once
// IWebApiPort: what the upload and reporting plug-ins ask of the web API
// library: temporary object-storage credentials, upload object names, the
// report post and user-action statistics. Each answer comes once, later, on
// one of the web API library's request threads; the records handed to a
// callback are valid during the call only.
//
// The process's port is the web API library's own manager
// (webapiport_portavo.cpp); tests put a fake in its place with
// setWebApiPort, or offer one to every loaded plug-in module through an
// exported orvHostWebApiPort() (see iwebapiport.cpp).
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "webapi/apiservice/apidefine.h"

// One feedback or log report, field for field as the web API posts it.
struct WebApiDataReporter {
    std::string appName;
    std::int32_t type = 0;
    std::int32_t cause = 0;
    std::string log;
    std::string feedback;
    std::u16string wideFeedback;       // sent in place of feedback when
    std::int32_t useWideFeedback = 0;  // this flag is set
    std::int64_t reportTime = 0;       // seconds
    std::string versionName;
    std::int32_t versionCode = 0;
    std::string channel;
    std::int32_t osType = 0;
    std::string osVersion;
    std::string deviceModel;
    std::string deviceId;
    std::string macAddr;
    std::string reserve1;
    std::string reserve2;
    std::string reserve3;
    std::string reserve4;
    std::string reserve5;
};

// One user-action statistic.
struct WebApiUserActStatics {
    std::string eventId;
    std::string label;
    std::string path;
    std::string content;
    std::string from;
    std::string duration;
    std::string result;
};

class IWebApiPort {
public:
    // ok true: auth points at the credentials, the web API library's own
    // record (Expiration in GMT, "YYYY-MM-DDThh:mm:ssZ"; the key secret and
    // the security token are never logged); false: msg is the error text.
    using AuthCallback = std::function<void(bool ok, const std::string& msg,
                                            const apiconst::ALiYunAuthorizatio* auth)>;
    // ok true: names points at the object names; false: msg is the error text.
    using NamesCallback =
        std::function<void(bool ok, const std::string& msg, const std::vector<std::string>* names)>;
    using ResultCallback = std::function<void(bool ok, const std::string& msg)>;

    virtual ~IWebApiPort() = default;
    virtual void getUpLoadALiYunAuthorization(AuthCallback callback) = 0;
    virtual void getUpLoadALiYunFileName(std::uint32_t count, const std::string& extension,
                                         NamesCallback callback) = 0;
    virtual void reportFeedback(const WebApiDataReporter& report, ResultCallback callback) = 0;
    // Posted without an answer to the caller.
    virtual void reportUserAct(const WebApiUserActStatics& act) = 0;
};

// The process's port (see above).
IWebApiPort* webApiPort();
// Puts a port in the library's place (tests); null gives the default back.
// Returns the port set before. Set it before the plug-in is used.
IWebApiPort* setWebApiPort(IWebApiPort* port);
