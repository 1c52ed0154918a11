#pragma once
// What the maker's binding reads and records of the video configuration
// (ZelMedia::ConfigManager): the mirror switches of the current join, the
// encoder mode, the preview size the engine shows, the size pushed to the
// engine and the remote video property.
//
// Any thread: the frame threads call the setters for every frame.
#include <cstdint>
#include <string>

#include "media/core/mediora_types.h"
#include "media/mediora_api.h"

namespace ZelZQVideoConfig {

struct Property {
    int width = 640;
    int height = 480;
    int yStride = 640;
    int uStride = 320;
    int vStride = 320;
    bool mirror = false;
    std::string text() const;
};

MEDIORA_API bool localMirror();
MEDIORA_API bool remoteMirror();
// Set by the session manager at each join.
MEDIORA_API void setMirror(bool local, bool remote);
// The encoder mode word of the maker's configuration (2).
MEDIORA_API int encoderMode();

// The preview size; a change adds one to the illegal-change count and logs.
MEDIORA_API void setPreview(int width, int height);
MEDIORA_API int previewChanges();
// The size pushed to the engine; changes are logged.
MEDIORA_API void setPushVideoProperty(int width, int height);
MEDIORA_API void pushVideoSize(int* width, int* height);
// The remote video as the engine delivers it (mirror flag from the switch).
MEDIORA_API void setRemoteVideo(const dUvodVideoFrame& frame);
MEDIORA_API void setRemoteVideo(const Property& property);
MEDIORA_API Property remoteVideo();

// Back to the start values (tests).
MEDIORA_API void reset();

}  // namespace ZelZQVideoConfig
