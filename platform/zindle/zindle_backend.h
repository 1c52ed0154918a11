#pragma once
// What the report SDK's calls reach: the logging backend of this stand-in,
// or one a test installs. Null texts arrive as "".
#include <cstdint>
#include <string>

#include "platform/zindle/zindle_api.h"

namespace zindle {

class ZINDLE_API Backend {
public:
    virtual ~Backend();
    virtual void start(const std::string& appKey, const std::string& clientVersion,
                       const std::string& appName) = 0;
    virtual void setReportUser(std::uint32_t uid) = 0;
    virtual void metricsCount(std::uint32_t metricsId, const std::string& name,
                              const std::string& key, int value, int weight) = 0;
    virtual void metricsReturnCode(std::uint32_t metricsId, const std::string& name, int elapsedMs,
                                   const std::string& code) = 0;
    virtual void quit() = 0;
};

// Every call goes to backend from now on (null: the logging backend again);
// returns the one it replaces. A call under way ends first, so the replaced
// backend may be destroyed as soon as this returns.
ZINDLE_API Backend* setBackend(Backend* backend);

}  // namespace zindle
