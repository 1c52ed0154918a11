#pragma once
// The client statistics of the service stack, owned by the core. Nothing is
// counted or reported yet, and no service type is sent as acknowledged.
#include <cstdint>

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

private:
    SvcCore* m_core;
};
