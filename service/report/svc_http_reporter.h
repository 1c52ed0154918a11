#pragma once
// The metrics sender, one per process for its whole life: POSTs the body to
// "http://" + metrics host + "/m?" + query through the utility library's
// request object, made on the first send. Nothing is read back or retried;
// a request that fails is lost.
#include <mutex>
#include <string>

#include "service/linkora_api.h"

namespace Wexa::http {
class IHttpReqAdv;
}

class LINKORA_API SvcHttpReporter {
public:
    // Made on the first call from any thread.
    static SvcHttpReporter& getInstance();

    // query and body are UTF-8; the query reaches the URL as text, not byte
    // by byte.
    void sendMetrics(const std::string& query, const std::string& body);

private:
    SvcHttpReporter() = default;
    ~SvcHttpReporter() = delete;  // lives until the process ends

    std::mutex m_lock;
    Wexa::http::IHttpReqAdv* m_req = nullptr;
};
