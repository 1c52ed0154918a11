#pragma once
// The client statistics of the service stack, owned by the core. Nothing is
// counted or reported yet, and no service type is sent as acknowledged.
#include <cstdint>
#include <string>

#include "service/linkora_api.h"

class SvcCore;

class LINKORA_API SvcReport {
public:
    explicit SvcReport(SvcCore* core);
    ~SvcReport();
    SvcReport(const SvcReport&) = delete;
    SvcReport& operator=(const SvcReport&) = delete;

    void addStat(std::uint32_t key, std::uint32_t code, std::uint32_t count = 1);
    bool isSYN(std::uint16_t serviceType);

    // filled by the statistics work
    void setAvgStat(std::uint32_t key, std::uint32_t code, std::uint32_t value);
    void tagGetProxyListStart();
    void tagGetProxyListFinish();
    void tagLoginStart();
    void resetLoginTags();
    void tagLinkBroken(std::uint32_t ip);
    void stopProbe();
    void reportLoginFailByLinkd(std::uint16_t reason);
    void postTraceRequest(const std::string& traceId, std::uint32_t uri);
    void reportTrace(std::uint32_t result, const std::string& traceId, const std::string& spanId,
                     const std::string& parentId, const std::string& originalUri,
                     const std::string& action, std::uint64_t uid, const std::string& message);

private:
    SvcCore* m_core;
};
