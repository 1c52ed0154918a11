#pragma once
// The events the quality front hands to its broker: one small object per
// ping, pong, network-quality sample, delivered remote frame and drawn remote
// frame. Each is shared by the front, the broker's intake and the report
// thread's task; the last holder frees it.
#include <cstdint>

#include "media/mediora_api.h"

namespace ZelMediaQos {

// Engine kinds of the quality reporting.
inline constexpr int kEngineZQ = 0;
inline constexpr int kEngineAgora = 1;
inline constexpr int kEngineOther = 2;

// Engine type 0 and 1 keep their number; any other is "other".
constexpr int engineKindOf(int engineType) {
    return engineType == kEngineZQ || engineType == kEngineAgora ? engineType : kEngineOther;
}

enum MediaEventKind : int {
    kEvtNone = 0,
    kEvtNetQuality = 1,
    kEvtRemoteVideoCallback = 2,
    kEvtRemoteVideoDraw = 3,
    kEvtStreamMgrPing = 4,
    kEvtStreamMgrPong = 5,
};

struct MEDIORA_API IMediaEvent {
    explicit IMediaEvent(int k = kEvtNone) : kind(k) {}
    virtual ~IMediaEvent();
    std::uint32_t uid = 0;
    int kind = kEvtNone;
    int engineKind = kEngineOther;
};

struct MEDIORA_API EvtCallNetQuality : IMediaEvent {
    EvtCallNetQuality() : IMediaEvent(kEvtNetQuality) {}
    ~EvtCallNetQuality() override;
    std::uint32_t localUid = 0;
    int txQuality = 0;  // uplink
    int rxQuality = 0;  // downlink
};

struct MEDIORA_API EvtCallRemoteVideoCallback : IMediaEvent {
    EvtCallRemoteVideoCallback() : IMediaEvent(kEvtRemoteVideoCallback) {}
    ~EvtCallRemoteVideoCallback() override;
    std::uint64_t frameId = 0;  // wall-clock ms at which the binding received the frame
};

struct MEDIORA_API EvtCallRemoteVideoDraw : IMediaEvent {
    EvtCallRemoteVideoDraw() : IMediaEvent(kEvtRemoteVideoDraw) {}
    ~EvtCallRemoteVideoDraw() override;
    std::uint64_t frameId = 0;
    std::uint64_t drawTime = 0;  // wall-clock ms at which the library got the notice
    std::uint32_t remoteUid = 0;
};

struct MEDIORA_API EvtCallStreamMgrPing : IMediaEvent {
    EvtCallStreamMgrPing() : IMediaEvent(kEvtStreamMgrPing) {}
    ~EvtCallStreamMgrPing() override;
    std::uint64_t pingTime = 0;
};

struct MEDIORA_API EvtCallStreamMgrPong : IMediaEvent {
    EvtCallStreamMgrPong() : IMediaEvent(kEvtStreamMgrPong) {}
    ~EvtCallStreamMgrPong() override;
    std::uint64_t receiveTime = 0;
    std::uint64_t pingTime = 0;    // echoed by the server
    std::uint64_t serverTime = 0;  // the server's own clock
};

}  // namespace ZelMediaQos
