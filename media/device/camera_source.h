#pragma once
// The local camera as the session manager drives it, through the video
// capture library (platform/vistrel): listing, opening at a wanted size and
// rate, closing, and the hand-over of each frame to one capture callback on
// the library's delivering thread.
#include <cstdarg>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "media/core/mediora_types.h"
#include "media/mediora_api.h"
#include "media/session/mediora.h"
#include "platform/vistrel/video_input.h"

// Frame bytes, byte length, two words and a flag as the capture library gives
// them, the pixel format, width and height. Runs on the capture thread.
using CameraCaptureCallback = std::function<void(
    const std::uint8_t* data, std::uint32_t length, std::uint32_t word1, std::uint32_t word2,
    bool flag, EMedioraPixelFormat format, std::uint32_t width, std::uint32_t height)>;

class MEDIORA_API CameraSource final : public VideoInputCallback {
public:
    CameraSource();
    ~CameraSource();
    CameraSource(const CameraSource&) = delete;
    CameraSource& operator=(const CameraSource&) = delete;

    void init();
    // An empty callable removes the callback.
    void setCaptureCallback(CameraCaptureCallback callback);
    bool hasCaptureCallback() const;
    // The number of cameras; with at least one, their table through `list`
    // (at most as many entries as the table holds, which the result then is).
    int getCameraList(MedioraDeviceInfo** list);
    bool startCapture(int index, int width, int height, int fps, int* realWidth, int* realHeight);
    bool stopCapture();
    bool isStarted() const;
    std::uint64_t getFrameCount() const;
    bool checkCamera(int index);
    bool checkVI();
    bool startVI(int index, int width, int height, int* outWidth, int* outHeight, int fps);
    void stopVI();
    void OnCaptureFrame(const std::uint8_t* data, std::uint32_t length, std::uint32_t word1,
                        std::uint32_t word2, bool flag) override;
    static void onVILogCallback(int level, const char* format, va_list args);
    void deInit();

    // The entries the table holds (0 before the first listing with a camera).
    int tableCapacity() const { return m_tableSize; }

private:
    int m_openedWidth = 0;
    int m_openedHeight = 0;
    CameraCaptureCallback m_pSDKCaptureClk;
    std::unique_ptr<MedioraDeviceInfo[]> m_cameraTable;
    int m_tableSize = 0;
    mutable std::mutex m_lock;  // the callback and the frame count
    bool m_opened = false;
    std::uint64_t m_frameCount = 0;
};
