#pragma once
// Web API request functions: one blocking HTTP or HTTPS request per call.
#include <functional>
#include <map>
#include <string>

#include "base/kornel_api.h"

namespace ZelWebApi {

using HTTP_Header = std::map<std::string, std::string>;

struct RES {
    bool ok;
    std::string status;
    std::string body;
    std::string error;
};

// scheme "https" or "http" (exactly). HTTPS always verifies the server's chain
// and name; `verify` does not switch that off.
KORNEL_API RES SyncRequest(std::string scheme, std::string host, const std::string& method,
                           const std::string& path, const std::string& body,
                           const HTTP_Header& headers, bool verify);

// Runs the request on the calling thread and calls `callback` before it
// returns; `ok` is false whenever `error` reports a failure.
KORNEL_API void AsyncRequest(std::string scheme, std::string host, const std::string& method,
                             const std::string& path, const std::string& body,
                             const HTTP_Header& headers, std::function<void(RES)> callback,
                             bool verify);

}  // namespace ZelWebApi
