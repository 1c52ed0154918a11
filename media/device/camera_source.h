#pragma once
// The local camera as the session manager drives it. Capture through the
// video capture library comes with the camera source; until then this
// stand-in lists the cameras of a process-wide script (none unless a test
// sets one), "opens" them as scripted and delivers the frames a test pushes.
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "media/core/mediora_types.h"
#include "media/mediora_api.h"
#include "media/session/mediora.h"

// Frame bytes, byte length, two words and a flag as the capture library gives
// them, the pixel format, width and height. Runs on the capture thread.
using CameraCaptureCallback = std::function<void(
    const std::uint8_t* data, std::uint32_t length, std::uint32_t word1, std::uint32_t word2,
    bool flag, EMedioraPixelFormat format, std::uint32_t width, std::uint32_t height)>;

class MEDIORA_API CameraSource {
public:
    CameraSource();
    ~CameraSource();
    CameraSource(const CameraSource&) = delete;
    CameraSource& operator=(const CameraSource&) = delete;

    // An empty callable removes the callback.
    void setCaptureCallback(CameraCaptureCallback callback);
    bool hasCaptureCallback() const;
    // The number of cameras; with at least one, their table through `list`.
    int getCameraList(MedioraDeviceInfo** list);
    bool startCapture(int index, int width, int height, int fps, int* realWidth, int* realHeight);
    bool stopCapture();
    bool isStarted() const;
    std::uint64_t getFrameCount() const;

    // What the stand-in lists and how capture starts.
    struct Script {
        std::vector<MedioraDeviceInfo> cameras;
        bool startOk = true;
        int realWidth = 640;
        int realHeight = 480;
    };
    static void setScript(const Script& script);
    // Delivers one frame as the capture thread does, while capturing; false
    // when not capturing.
    bool deliverFrame(const std::uint8_t* data, std::uint32_t length, std::uint32_t timeStamp,
                      EMedioraPixelFormat format, std::uint32_t width, std::uint32_t height);

private:
    mutable std::mutex m_lock;
    CameraCaptureCallback m_pSDKCaptureClk;
    std::vector<MedioraDeviceInfo> m_list;
    bool m_started = false;
    std::uint64_t m_frameCount = 0;
};
