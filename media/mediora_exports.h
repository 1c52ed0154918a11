#pragma once
// The pieces of the exported interface that its tests reach directly: the
// mute dispatch, the external-frame call counter and the join description.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "media/core/mediora_types.h"
#include "media/mediora_api.h"

class MedioraMgr;

namespace mediora_detail {

// The four mute operations of the session manager.
struct MuteOps {
    std::function<int(bool muted)> localVideo;
    std::function<int(bool muted)> localAudio;
    std::function<int(unsigned int uid, bool muted)> remoteVideo;
    std::function<int(unsigned int uid, bool muted)> remoteAudio;
};

// Type 0: video then audio, 1: audio, 2: video, any other: nothing (-98).
// Each started operation (0) is recorded as pending under its result kind,
// any other answer as a finished call, both under `api`. The result is the
// last operation's.
MEDIORA_API int muteDispatch(const MuteOps& ops, bool local, unsigned int uid, int type, bool muted,
                             const char* api);

// Which external-frame calls are recorded: the first ever (count 0), then
// every 999th (count 1000).
class MEDIORA_API ExternalFrameCounter {
public:
    // True when this call is recorded; `count` then holds the count to record.
    bool next(int& count);
    void reset() { m_count.store(0, std::memory_order_relaxed); }

private:
    std::atomic<int> m_count{0};  // the frame thread's; atomic for safety only
};
MEDIORA_API ExternalFrameCounter& externalFrameCounter();

// prefix " sid:" ... " cursdk " engine ": m_audioPublished " ..., flags as
// 0 or 1.
MEDIORA_API std::string joinDescription(const std::string& prefix, const MedioraJoinParam& param,
                                        const MedioraMgr& mgr);

}  // namespace mediora_detail
