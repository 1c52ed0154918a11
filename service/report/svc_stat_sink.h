#pragma once
// The statistics sink, one per process for its whole life. postCloudLog
// posts a batch of trace records to the cloud log ("http://" + cloud-log
// host + "/api/log/put") through the utility library's request object, made
// on the first post; report and sendMetrics take statistics texts and
// metrics and discard them. Nothing is read back or retried.
#include <mutex>
#include <string>

#include "service/linkora_api.h"

namespace Wexa::http {
class IHttpReqAdv;
}

class LINKORA_API SvcStatSink {
public:
    // Made on the first call from any thread.
    static SvcStatSink& getInstance();

    void report(const std::string& text);
    void sendMetrics(const std::string& query, const std::string& body);
    // content: trace records as JSON objects joined with ","; source: the
    // client's address text.
    void postCloudLog(const std::string& content, const std::string& source);

    // The cloud log's body, spaced as the service reads it.
    static std::string cloudLogBody(const std::string& content, const std::string& source,
                                    const std::string& region);

private:
    SvcStatSink() = default;
    ~SvcStatSink() = delete;  // lives until the process ends

    std::mutex m_lock;
    Wexa::http::IHttpReqAdv* m_req = nullptr;
};
