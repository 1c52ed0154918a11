#include "media/device/camera_source.h"

namespace {

std::mutex& scriptLock() {
    static std::mutex m;
    return m;
}

CameraSource::Script& script() {
    static CameraSource::Script s;
    return s;
}

CameraSource::Script currentScript() {
    std::lock_guard<std::mutex> g(scriptLock());
    return script();
}

}  // namespace

CameraSource::CameraSource() = default;

CameraSource::~CameraSource() {
    std::lock_guard<std::mutex> g(m_lock);  // waits for a frame in flight
    m_pSDKCaptureClk = nullptr;
}

void CameraSource::setCaptureCallback(CameraCaptureCallback callback) {
    std::lock_guard<std::mutex> g(m_lock);
    m_pSDKCaptureClk.swap(callback);
}

bool CameraSource::hasCaptureCallback() const {
    std::lock_guard<std::mutex> g(m_lock);
    return static_cast<bool>(m_pSDKCaptureClk);
}

int CameraSource::getCameraList(MedioraDeviceInfo** list) {
    const Script s = currentScript();
    std::lock_guard<std::mutex> g(m_lock);
    m_list = s.cameras;
    if (list && !m_list.empty()) *list = m_list.data();
    return static_cast<int>(m_list.size());
}

bool CameraSource::startCapture(int index, int, int, int, int* realWidth, int* realHeight) {
    const Script s = currentScript();
    if (!s.startOk || index < 0 || index >= static_cast<int>(s.cameras.size())) return false;
    std::lock_guard<std::mutex> g(m_lock);
    m_started = true;
    m_frameCount = 0;
    if (realWidth) *realWidth = s.realWidth;
    if (realHeight) *realHeight = s.realHeight;
    return true;
}

bool CameraSource::stopCapture() {
    std::lock_guard<std::mutex> g(m_lock);
    m_started = false;
    m_frameCount = 0;
    return true;
}

bool CameraSource::isStarted() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_started;
}

std::uint64_t CameraSource::getFrameCount() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_frameCount;
}

void CameraSource::setScript(const Script& s) {
    std::lock_guard<std::mutex> g(scriptLock());
    script() = s;
}

bool CameraSource::deliverFrame(const std::uint8_t* data, std::uint32_t length,
                                std::uint32_t timeStamp, EMedioraPixelFormat format,
                                std::uint32_t width, std::uint32_t height) {
    std::lock_guard<std::mutex> g(m_lock);
    if (!m_started) return false;
    ++m_frameCount;
    if (m_pSDKCaptureClk)
        m_pSDKCaptureClk(data, length, timeStamp, 0, false, format, width, height);
    return true;
}
