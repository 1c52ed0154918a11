#pragma once
// The quality front as the session manager starts, stops and tells it the
// engine type. Its broker and report thread come with the quality reporting;
// until then no broker exists and the operations change nothing.
#include <cstdint>

#include "media/core/singleton.h"
#include "media/mediora_api.h"

namespace ZelMediaQos {

class MEDIORA_API ActiveSvr : public SingleTon<ActiveSvr> {
public:
    ActiveSvr();
    ~ActiveSvr() override;
    // True when a broker exists afterwards.
    bool initilaize(bool test);
    // True when a broker existed.
    bool unInit();
    void onSdkSwitch(int engineType);
    // The stream-manager client's events (SDK main thread).
    void onStreamMgrStatus(int linkStatus);
    void onPing(std::uint64_t pingTime);
    void onPong(std::uint64_t pingTime, std::uint64_t receiveTime, std::uint64_t serverTime);
};

}  // namespace ZelMediaQos

extern template class SingleTon<ZelMediaQos::ActiveSvr>;
