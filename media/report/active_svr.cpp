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

void ActiveSvr::start(unsigned int, unsigned int, int, int) {}

void ActiveSvr::stop() {}

void ActiveSvr::onRemoteVideoDraw(unsigned int, std::uint64_t, std::uint64_t) {}

}  // namespace ZelMediaQos
