/*
 * Stands in for the quality front: initialisation and shutdown both return false, and each
 * engine-switch, link-status, ping and pong notice returns at once without effect.
 */
#include "media/report/active_svr.h"

#include "media/core/singleton_impl.h"

template class SingleTon<ZelMediaQos::ActiveSvr>;

namespace ZelMediaQos {

ActiveSvr::ActiveSvr() = default;
ActiveSvr::~ActiveSvr() = default;

bool ActiveSvr::initilaize(bool) {
    return false;
}

bool ActiveSvr::unInit() {
    return false;
}

void ActiveSvr::onSdkSwitch(int) {}

// Without a broker these change nothing.
void ActiveSvr::onStreamMgrStatus(int) {}
void ActiveSvr::onPing(std::uint64_t) {}
void ActiveSvr::onPong(std::uint64_t, std::uint64_t, std::uint64_t) {}

}  // namespace ZelMediaQos
