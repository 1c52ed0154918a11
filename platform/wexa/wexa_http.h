#pragma once
// The utility library's HTTP request object: fire-and-forget POSTs.
//
// Each object sends its requests one after another, in the order given, on a
// worker thread of its own, with a time limit on connecting and on the whole
// request; the caller learns nothing of the outcome and nothing is retried. A
// request that cannot be sent (refused, timed out, bad URL) is dropped and
// the next one goes. Only http and https URLs are fetched; redirects are not
// followed. At most kMaxQueued requests wait; later ones are dropped until
// the queue drains. Destroying the object sends what is queued, within the
// time limits, and ends the worker.
#include <cstdint>

#include "platform/wexa/wexa_api.h"

namespace Wexa::http {

class WEXA_API IHttpReqAdv {
public:
    static constexpr std::uint32_t kDefaultConnectMs = 10000;
    static constexpr std::uint32_t kDefaultTotalMs = 30000;
    static constexpr std::size_t kMaxQueued = 256;

    virtual ~IHttpReqAdv();
    // Limits for the requests sent from now on.
    virtual void SetTimeouts(std::uint32_t connectMs, std::uint32_t totalMs) = 0;
    // Queues one POST of the body to the URL. header: one extra header line
    // ("name:value") or null. The body is copied; any thread.
    virtual void SendPostAsync(const char16_t* url, const char16_t* header, const char* body,
                               std::uint32_t length) = 0;
};

}  // namespace Wexa::http

// A new request object (the caller owns it), or null when none can be made.
extern "C" WEXA_API Wexa::http::IHttpReqAdv* CreateHttpReqAdv();
