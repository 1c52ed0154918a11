#pragma once
// The video capture library's stand-in: one process-wide capture interface
// over synthetic cameras that a test (or a deployment without cameras)
// scripts. A started camera delivers frames at its rate on a thread of its
// own, to the frame sink set last.
//
// Output format codes: 1 BGR24 (3 bytes a pixel), 2 ABGR32 (4 bytes).
#include <cstdarg>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/vistrel/vistrel_api.h"

// What the library calls for every frame, on its delivering thread. `sequence`
// counts the frames since the start, `timestampMs` is the capture time on
// the system clock, `flipped` tells bottom-up rows (never set here).
class VideoInputCallback {
public:
    virtual void OnCaptureFrame(const std::uint8_t* data, std::uint32_t length,
                                std::uint32_t sequence, std::uint32_t timestampMs,
                                bool flipped) = 0;

protected:
    ~VideoInputCallback() = default;
};

class VISTREL_API IVideoInput {
public:
    // Fills one name per camera; returns the camera count.
    virtual int ListDevices(std::vector<std::string>* names, int reserved1, int reserved2) = 0;
    virtual void SetFrameSink(VideoInputCallback* sink) = 0;
    // 0, or an error code (1 a device is open already, 2 no such camera, or
    // the scripted one); writes the opened size. May throw std::exception.
    virtual int StartCapDevice(int index, int mode, int reserved, int* width, int* height,
                               bool* flag) = 0;
    // May throw std::exception.
    virtual void StopCapDevice() = 0;
    virtual void SetWantedSize(int width, int height, int fallbackWidth, int fallbackHeight) = 0;
    virtual void SetFrameRate(int fps) = 0;
    virtual void GetFrameSize(int* width, int* height) = 0;
    virtual int GetOutputFormat() = 0;
    // True while a device is open; *threadId the thread that opened it.
    virtual bool IsDeviceOpened(unsigned* threadId) = 0;

protected:
    ~IVideoInput() = default;
};

using VILogCallback = void (*)(int level, const char* format, va_list args);

extern "C" {
VISTREL_API IVideoInput* GetVideoInput();
// May throw std::exception (when scripted to).
VISTREL_API void ReleaseVideoInput();
VISTREL_API void SetLogCallback(VILogCallback callback);
}

namespace vistrel {

// Tests and deployments: the synthetic cameras.
struct CameraScript {
    std::vector<std::string> cameras;  // their names; empty: no camera
    int width = 640, height = 480;     // what a camera delivers, whatever is wanted
    int outputFormat = 1;
    int startResult = 0;      // non-zero: StartCapDevice fails with it
    std::string startThrows;  // non-empty: StartCapDevice throws it (the device opens)
    std::string stopThrows;   // StopCapDevice throws it (and stops)
    std::string releaseThrows;
    bool paced = true;  // frames at the rate on a thread; off: deliverFrames only
};
VISTREL_API void setScript(const CameraScript& script);
VISTREL_API CameraScript script();
// Delivers n frames now, on the calling thread, while a device is open.
// Returns the number delivered.
VISTREL_API int deliverFrames(int n);
// What the last SetWantedSize and SetFrameRate asked, and the start count.
VISTREL_API void lastWanted(int* width, int* height, int* fallbackWidth, int* fallbackHeight,
                            int* fps);
VISTREL_API int startCount();

}  // namespace vistrel
