#include "media/device/camera_source.h"

CameraSource::CameraSource() = default;
CameraSource::~CameraSource() = default;

void CameraSource::setCaptureCallback(CameraCaptureCallback callback) {
    std::lock_guard<std::mutex> g(m_lock);
    m_pSDKCaptureClk.swap(callback);
}

bool CameraSource::hasCaptureCallback() const {
    std::lock_guard<std::mutex> g(m_lock);
    return static_cast<bool>(m_pSDKCaptureClk);
}

int CameraSource::getCameraList(MedioraDeviceInfo**) {
    return 0;
}

bool CameraSource::startCapture(int, int, int, int, int*, int*) {
    return false;
}

bool CameraSource::stopCapture() {
    return true;
}

bool CameraSource::isStarted() const {
    return false;
}

std::uint64_t CameraSource::getFrameCount() const {
    return 0;
}
