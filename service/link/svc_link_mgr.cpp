#include "service/link/svc_link_mgr.h"

SvcLinkMgr::SvcLinkMgr(SvcCore* core) : m_core(core) {}
SvcLinkMgr::~SvcLinkMgr() = default;

void SvcLinkMgr::openAPLink() {}
void SvcLinkMgr::shutdown() {}
void SvcLinkMgr::send(std::uint16_t, std::uint32_t, const sox::Marshallable&) {}
void SvcLinkMgr::sendRouted(std::uint32_t, const sox::Marshallable&) {}
void SvcLinkMgr::sendToLink(std::uint32_t, const sox::Marshallable&, std::uint16_t) {}
void SvcLinkMgr::send2(std::uint32_t, const google::protobuf::Message&, const SvcTraceInfo&,
                       std::uint16_t, int) {}
