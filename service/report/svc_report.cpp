#include "service/report/svc_report.h"

SvcReport::SvcReport(SvcCore* core) : m_core(core) {}
SvcReport::~SvcReport() = default;

void SvcReport::addStat(std::uint32_t, std::uint32_t, std::uint32_t) {}
bool SvcReport::isSYN(std::uint16_t) {
    return false;
}
