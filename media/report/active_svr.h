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
    // Session start and stop, and the caller's notice of a drawn remote frame.
    void start(unsigned int uid, unsigned int sid, int engineType, int linkStatus);
    void stop();
    void onRemoteVideoDraw(unsigned int uid, std::uint64_t frameId, std::uint64_t drawTime);
};

}  // namespace ZelMediaQos

extern template class SingleTon<ZelMediaQos::ActiveSvr>;
