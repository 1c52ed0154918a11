#pragma once
// The records of the upload component: its configuration, a log-archive
// upload request, the outcome of one object-storage upload and the
// credentials handed to a getAliAuth caller. All travel by value, also
// across plug-in modules and through queued Qt signals.
#include <cstdint>
#include <functional>
#include <string>

// The object-storage configuration: endpoint host and the two buckets.
struct OssConfig {
    std::string endpoint;
    std::string logBucket;
    std::string publicBucket;
};

namespace ZelAli {

// The outcome of one upload. A fresh result has ok true, code 0 and empty
// texts.
struct OSSResult {
    bool ok = true;           // a 2xx answer
    int code = 0;             // the HTTP status, or a negative transport code
    std::string errCode;      // the service's error code
    std::string errMsg;       // the service's error message
    std::string reqId;        // the service's request id
    std::string message;      // one-line summary
    std::string object;       // object key
    std::string contentType;  // content type sent
    std::string filePath;     // local file uploaded
    std::string bucket;       // bucket written
};

// Receives one upload's result, on an upload worker thread.
using OSSResultCb = std::function<void(OSSResult)>;

}  // namespace ZelAli

// One log-archive upload.
struct ZelAliLogReq {
    std::uint8_t flag = 0;         // copied with the request, never read here
    ZelAli::OSSResultCb callback;  // may be empty
    std::string localPath;         // the archive to upload
    std::string objectName;        // its key in the log bucket
    std::string contentType;       // set by the component
};

// The credentials handed to a getAliAuth callback; ok is true whenever the
// callback is called. The secret and the token are never logged.
struct AliAuth {
    std::string AccessKeyId;
    std::string AccessKeySecret;
    std::string SecurityToken;
    std::string Expiration;
    int StatusCode = 0;
    bool ok = false;
};

using AliAuthCb = std::function<void(AliAuth)>;

// Carried by the component's test signal only.
struct LogCbRes {
    std::uint32_t value = 0;
    ZelAli::OSSResultCb callback;
};
