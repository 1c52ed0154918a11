/*
 * Drives the local camera through the video capture library. startCapture makes this object the
 * library's frame sink and log hook, opens the device unless the library reports it already open,
 * and records the opened size. stopCapture and deInit detach the sink before stopping. Each frame
 * arrives in OnCaptureFrame on the library's thread, which maps the library's format code, reports
 * the frame size to the configuration manager and passes the frame to the one capture callback.
 * That callback is invoked while m_lock is held, so replacing or clearing it waits for any
 * delivery in progress.
 */
#include "media/device/camera_source.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <limits>
#include <string>
#include <vector>

#include "media/config/config_manager.h"
#include "media/core/media_log.h"
#include "platform/win/debugout.h"
#include "platform/win/msgloop.h"

// Both macros prefix the function name with "CameraSource::"; VI_ERROR tags capture-library
// failures apart from the ordinary trace.
#define CS_LOG(function) MLOG("[MedioraMgr]", "CameraSource", "CameraSource::" function)
#define VI_ERROR(function) MLOG("VideoInputError", "CameraSource", "CameraSource::" function)

namespace {

// Touched by the frame thread only.
std::uint32_t frameLogCounter = 0;

}  // namespace

CameraSource::CameraSource() {
    init();
}

CameraSource::~CameraSource() {
    // deInit catches the capture library's exceptions itself; an exception leaving a destructor
    // would end the process.
    deInit();
}

void CameraSource::init() {
    // Dropping the table makes the next getCameraList size a fresh one from the cameras present
    // then.
    m_cameraTable.reset();
    m_tableSize = 0;
    m_opened = false;
    m_openedWidth = m_openedHeight = 0;
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_frameCount = 0;
        m_pSDKCaptureClk = nullptr;
    }
    CS_LOG("init") << "CameraSource init";
}

void CameraSource::deInit() {
    m_opened = false;
    IVideoInput* vi = GetVideoInput();
    // The capture thread must not reach this object any more.
    vi->SetFrameSink(nullptr);
    {
        // Cleared after the sink is detached; a frame still being delivered holds this same lock,
        // so it finishes before the callback goes.
        std::lock_guard<std::mutex> g(m_lock);
        m_frameCount = 0;
        m_pSDKCaptureClk = nullptr;
    }
    // Each step is wrapped on its own, so a throwing stop still lets the video input be released.
    try {
        vi->StopCapDevice();
    } catch (const std::exception& e) {
        VI_ERROR("deInit") << "StopCapDevice exception: " << e.what();
    }
    try {
        ReleaseVideoInput();
    } catch (const std::exception& e) {
        VI_ERROR("deInit") << "ReleaseVideoInput exception: " << e.what();
    }
    CS_LOG("deInit") << "CameraSource deInit";
}

void CameraSource::setCaptureCallback(CameraCaptureCallback callback) {
    std::lock_guard<std::mutex> g(m_lock);
    // Swapping leaves the old callable in the parameter, which is destroyed after the guard
    // releases m_lock, so its destructor never runs under the lock.
    m_pSDKCaptureClk.swap(callback);
}

bool CameraSource::hasCaptureCallback() const {
    std::lock_guard<std::mutex> g(m_lock);
    return static_cast<bool>(m_pSDKCaptureClk);
}

int CameraSource::getCameraList(MedioraDeviceInfo** list) {
    std::vector<std::string> names;
    const int count = GetVideoInput()->ListDevices(&names, 0, 0);
    // With no camera, 0 is returned and *list is left untouched.
    if (count <= 0) return 0;
    // The table is allocated once, on the first listing that finds a camera, with five spare
    // entries, and never grows: 2 cameras at first give 7 entries, and a later listing of 9
    // returns 7.
    if (!m_cameraTable) {
        m_tableSize = count + 5;
        m_cameraTable =
            std::make_unique<MedioraDeviceInfo[]>(static_cast<std::size_t>(m_tableSize));
    }
    if (list) *list = m_cameraTable.get();
    // The result also never exceeds the names actually returned; entries past it keep what an
    // earlier listing wrote, and guid stays zeroed, so its string is empty.
    const int written = std::min({count, m_tableSize, static_cast<int>(names.size())});
    for (int i = 0; i < written; ++i) {
        MedioraDeviceInfo& e = m_cameraTable[static_cast<std::size_t>(i)];
        e.index = i;
        // Names longer than 511 bytes are cut so the terminator still fits.
        const std::size_t n = std::min(names[i].size(), sizeof e.name - 1);
        std::memcpy(e.name, names[i].data(), n);
        e.name[n] = '\0';
    }
    return written;
}

bool CameraSource::checkCamera(int index) {
    std::vector<std::string> names;
    const int count = GetVideoInput()->ListDevices(&names, 0, 0);
    if (count <= 0) {
        CS_LOG("checkCamera") << "there is no camera";
        return false;
    }
    if (index < 0 || index >= count) {
        CS_LOG("checkCamera") << "camera index err:" << index << ", can not checkCamera";
        return false;
    }
    // The index was checked against the device count, so the name is printed only when the name
    // list is long enough for it.
    CS_LOG("checkCamera") << "can open camera:"
                          << (static_cast<std::size_t>(index) < names.size() ? names[index] : "");
    return true;
}

bool CameraSource::checkVI() {
    unsigned openedBy = 0;
    // True means no device is open and capture may start; false means some thread already has it
    // open.
    if (!GetVideoInput()->IsDeviceOpened(&openedBy)) return true;
    char text[128];
    std::snprintf(text, sizeof text, "camera already opened, openedThreadId=%u, currentThreadId=%u",
                  openedBy, static_cast<unsigned>(win::currentThreadId()));
    CS_LOG("checkVI") << text;
    return false;
}

bool CameraSource::startVI(int index, int width, int height, int* outWidth, int* outHeight,
                           int fps) {
    IVideoInput* vi = GetVideoInput();
    // A zero width or height falls back to 640x480.
    if (width != 0 && height != 0)
        vi->SetWantedSize(width, height, 640, 480);
    else
        vi->SetWantedSize(640, 480, 640, 480);
    vi->SetFrameRate(fps);
    bool ignored = false;
    try {
        const int rc = vi->StartCapDevice(index, 1, 0, outWidth, outHeight, &ignored);
        // A nonzero result is logged and handled like a throw: the device is stopped and the open
        // fails.
        if (rc != 0) {
            CS_LOG("startVI") << "startVI error:" << static_cast<unsigned>(rc)
                              << " cameraIndex:" << index;
            stopVI();
            return false;
        }
    } catch (const std::exception& e) {
        // A capture that threw may be half open: it is a failure, and the
        // device is stopped so that the next open starts clean.
        VI_ERROR("startVI") << "StartCapDevice exception: " << e.what();
        stopVI();
        return false;
    }
    CS_LOG("startVI") << "startVI successfully,output pixelformat:" << vi->GetOutputFormat()
                      << " OPENEDW:" << (outWidth ? *outWidth : 0)
                      << " openedH:" << (outHeight ? *outHeight : 0) << " cameraIndex:" << index;
    return true;
}

void CameraSource::stopVI() {
    try {
        GetVideoInput()->StopCapDevice();
    } catch (const std::exception& e) {
        VI_ERROR("stopVI") << "StopCapDevice exception: " << e.what();
    }
}

bool CameraSource::startCapture(int index, int width, int height, int fps, int* realWidth,
                                int* realHeight) {
    IVideoInput* vi = GetVideoInput();
    // The sink and log hook are set before the open check, so frames from a device that is already
    // open also reach this object.
    vi->SetFrameSink(this);
    SetLogCallback(&CameraSource::onVILogCallback);
    int w = 0, h = 0;
    // Already open: nothing is reopened, the size recorded by the last open done here is reported,
    // and m_opened is left as it was.
    if (!checkVI()) {
        if (realWidth) *realWidth = m_openedWidth;
        if (realHeight) *realHeight = m_openedHeight;
        return true;
    }
    if (!checkCamera(index)) return false;
    // The outputs and the recorded size take whatever startVI leaves in w and h, which start at 0.
    m_opened = startVI(index, width, height, &w, &h, fps);
    if (realWidth) *realWidth = w;
    if (realHeight) *realHeight = h;
    m_openedWidth = w;
    m_openedHeight = h;
    CS_LOG("startCapture") << "startCapture got real camera w " << w << " h" << h;
    SingleTon<ZelMedia::ConfigManager>::instance()->SetCameraRealCapProperty(width, height, 15);
    {
        std::lock_guard<std::mutex> g(m_lock);
        // Each start counts frames from zero.
        m_frameCount = 0;
    }
    return m_opened;
}

bool CameraSource::stopCapture() {
    IVideoInput* vi = GetVideoInput();
    // Detached before stopping so no frame arrives during the stop; the call always reports
    // success.
    vi->SetFrameSink(nullptr);
    SetLogCallback(nullptr);
    stopVI();
    m_opened = false;
    std::lock_guard<std::mutex> g(m_lock);
    m_frameCount = 0;
    return true;
}

bool CameraSource::isStarted() const {
    return m_opened;
}

std::uint64_t CameraSource::getFrameCount() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_frameCount;
}

void CameraSource::OnCaptureFrame(const std::uint8_t* data, std::uint32_t length,
                                  std::uint32_t word1, std::uint32_t word2, bool flag) {
    // Logs on the first frame of the process and whenever the counter reaches 500; because a reset
    // to 0 is followed by the increment, the begin message never repeats.
    if (frameLogCounter == 0) CS_LOG("OnCaptureFrame") << "OnCaptureFrame begin";
    if (frameLogCounter == 500) {
        CS_LOG("OnCaptureFrame") << "OnCaptureFrame count:" << 500;
        frameLogCounter = 0;
    }
    ++frameLogCounter;

    IVideoInput* vi = GetVideoInput();
    // Library code 1 is delivered as BGR24 and 2 as ABGR32; any other code drops the frame before
    // the count or the callback is touched.
    const int code = vi->GetOutputFormat();
    EMedioraPixelFormat format;
    if (code == 1) {
        format = eMedioraPixelFormat_BGR24;
    } else if (code == 2) {
        format = eMedioraPixelFormat_ABGR32;
    } else {
        // Nobody could read its pixels: dropped.
        CS_LOG("OnCaptureFrame") << "not support VI format:" << code;
        return;
    }
    int w = 0, h = 0;
    vi->GetFrameSize(&w, &h);
    // The configuration manager gets the size the library reports for this frame, with a fixed 15.
    SingleTon<ZelMedia::ConfigManager>::instance()->SetCameraRealCapProperty(w, h, 15);

    std::lock_guard<std::mutex> g(m_lock);
    // Wraps to 0 instead of overflowing.
    m_frameCount = m_frameCount == std::numeric_limits<std::uint64_t>::max() ? 0 : m_frameCount + 1;
    // The callback runs with m_lock held, so it must not call setCaptureCallback,
    // hasCaptureCallback or getFrameCount on this object, which would lock m_lock again on the
    // same thread.
    if (m_pSDKCaptureClk)
        m_pSDKCaptureClk(data, length, word1, word2, flag, format, static_cast<std::uint32_t>(w),
                         static_cast<std::uint32_t>(h));
    else
        CS_LOG("OnCaptureFrame") << "m_pSDKCaptureClk is null";
}

// The level is ignored; an empty or failed format still produces a bare newline and an empty log
// entry.
void CameraSource::onVILogCallback(int, const char* format, va_list args) {
    if (!format) return;
    // Sized from the message, never cut.
    va_list again;
    // The first vsnprintf consumes args, so the copy feeds the second pass; with n = 12 the string
    // holds 12 characters and the size 13 leaves room for the terminator std::string keeps past
    // its end.
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, format, args);
    std::string text;
    if (n > 0) {
        text.resize(static_cast<std::size_t>(n));
        std::vsnprintf(text.data(), text.size() + 1, format, again);
    }
    va_end(again);
    win::outputDebugStringA(text);
    win::outputDebugStringA("\n");
    CS_LOG("onVILogCallback") << text;
}
