#include "service/user/svc_my_info.h"

namespace {
SvcMyInfo* g_instance = nullptr;  // core thread only, as the design has it
}

SvcMyInfo* SvcMyInfo::getInstance() {
    if (!g_instance) g_instance = new SvcMyInfo;
    return g_instance;
}

void SvcMyInfo::release() {
    delete g_instance;
    g_instance = nullptr;
}

void SvcMyInfo::init(std::uint32_t) {}
