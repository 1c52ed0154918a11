/*
 * Defines each event type's virtual destructor out of line, giving these exported polymorphic
 * classes a single home for their destructors.
 */
#include "media/report/media_event.h"

namespace ZelMediaQos {

IMediaEvent::~IMediaEvent() = default;
EvtCallNetQuality::~EvtCallNetQuality() = default;
EvtCallRemoteVideoCallback::~EvtCallRemoteVideoCallback() = default;
EvtCallRemoteVideoDraw::~EvtCallRemoteVideoDraw() = default;
EvtCallStreamMgrPing::~EvtCallStreamMgrPing() = default;
EvtCallStreamMgrPong::~EvtCallStreamMgrPong() = default;

}  // namespace ZelMediaQos
