#include "service/report/svc_report.h"

SvcReport::SvcReport(SvcCore* core) : m_core(core) {}
SvcReport::~SvcReport() = default;

void SvcReport::addStat(std::uint32_t, std::uint32_t, std::uint32_t) {}
bool SvcReport::isSYN(std::uint16_t) {
    return false;
}

// filled by the statistics work
void SvcReport::setAvgStat(std::uint32_t, std::uint32_t, std::uint32_t) {}
void SvcReport::tagGetProxyListStart() {}
void SvcReport::tagGetProxyListFinish() {}
void SvcReport::tagLoginStart() {}
void SvcReport::resetLoginTags() {}
void SvcReport::tagLinkBroken(std::uint32_t) {}
void SvcReport::stopProbe() {}
void SvcReport::reportLoginFailByLinkd(std::uint16_t) {}
void SvcReport::postTraceRequest(const std::string&, std::uint32_t) {}
void SvcReport::reportTrace(std::uint32_t, const std::string&, const std::string&,
                            const std::string&, const std::string&, const std::string&,
                            std::uint64_t, const std::string&) {}
