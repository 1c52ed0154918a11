#pragma once
// The host's main-frame service, "com.zq.mainframeservice" ("IZQMain_UUID"),
// registered by name in the host's component manager, where the classroom
// finds it. It takes one command:
//
//   "qob_cmd_api_volume_statics" (0, the volume statistics' JSON text, 0)
//       posts the text as the audio volume statistics through the web API.
//
// Every other command is refused (false). UI thread only.
#include "base/commgr/unk.h"

class QObject;

namespace mainframe {

inline constexpr const char* kComponentId = "com.zq.mainframeservice";
inline constexpr const char* kVolumeStaticsCommand = "qob_cmd_api_volume_statics";

// A new component; the caller's reference is the only one.
comptr<IUnk> create();
// Registers a new component under its identifier; false when one is there.
bool registerService();
void unregisterService();

}  // namespace mainframe
