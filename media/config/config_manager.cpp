/*
 * Keeps the media configuration shared across threads: the camera capture size, the video size
 * pushed to each of two engines, the remote video layout per engine, and the ZQ preview size. Each
 * setter swaps the value under the mutex, builds any log text there, and logs or prints only after
 * releasing it. Getters return copies taken under the same mutex. Engine index 0 is ZQ and 1 is
 * AGO throughout.
 */
#include "media/config/config_manager.h"

#include <sstream>

#include "media/core/media_log.h"
#include "media/core/singleton_impl.h"
#include "media/util/mediora_utils.h"

// Explicit instantiation emits the singleton code for ConfigManager in this translation unit.
template class SingleTon<ZelMedia::ConfigManager>;

#define CONF_LOG(function) MLOG("[MedioraConf]", "ConfigManager", function)

// mirror is copied through load(), so its value rather than the object is assigned; the other
// fields are copied plainly.
ZelRemoteVideoProperty& ZelRemoteVideoProperty::operator=(const ZelRemoteVideoProperty& o) {
    width = o.width;
    height = o.height;
    yStride = o.yStride;
    uStride = o.uStride;
    vStride = o.vStride;
    mirror = o.mirror.load();
    return *this;
}

std::string ZelRemoteVideoProperty::toString() const {
    std::ostringstream s;
    // The mirror flag is left out of the text, and the string ends in a newline.
    s << " ZelRemoteVideoProperty w" << width << " h" << height << " ystride " << yStride
      << " ustride " << uStride << " vstride" << vStride << " \n";
    return s.str();
}

namespace ZelMedia {

ConfigData::~ConfigData() = default;

// ZQConig keeps its own copy of the base configuration; later changes to the manager's copy do not
// reach it.
ZQConig::ZQConig(const ConfigData& base) : ConfigData(base) {}

ZQConig::~ZQConig() {
    CONF_LOG("ZQConig::~ZQConig") << "destroy ZQConfig";
}

void ZQConig::SetPreview(int width, int height) {
    std::string text;
    {
        std::lock_guard<std::mutex> g(m_lock);
        // Every size change is counted and a repeated size is not. Example after resetPreview:
        // 640x480 counts 1, a second 640x480 counts nothing, then 1280x720 counts 2.
        if (width != previewWidth || height != previewHeight) {
            ++previewChanges;
            std::ostringstream s;
            s << "SetPreview preview changed ! preview from " << previewWidth << " * "
              << previewHeight << " to cur " << width << " * " << height << " illegal_count "
              << previewChanges;
            text = s.str();
        }
        previewWidth = width;
        previewHeight = height;
    }
    if (text.empty()) return;
    CONF_LOG("ZQConig::SetPreview") << text;
    MedioraConsole::print(text);
}

int ZQConig::illegalCount() const {
    std::lock_guard<std::mutex> g(m_lock);
    return previewChanges;
}

void ZQConig::resetPreview() {
    std::lock_guard<std::mutex> g(m_lock);
    // Clears both the stored size and the count, so the next non-zero size counts as change 1.
    previewWidth = previewHeight = previewChanges = 0;
}

CVConfig::~CVConfig() {
    MedioraConsole::print("==>destroy CVCVonfig ");
}

ConfigManager::ConfigManager()
    : m_camera(std::make_shared<ZelCameraProperty>()),
      m_zq(std::make_shared<ZQConig>(m_base)),
      m_cv(std::make_shared<CVConfig>()),
      m_mirror(std::make_shared<MirrorInfo>()) {}

ConfigManager::~ConfigManager() {
    CONF_LOG("ConfigManager::~ConfigManager") << "=====>Destroy ConfigManager \n";
}

// Only width and height changes are logged; a frame rate change is stored silently.
void ConfigManager::SetCameraRealCapProperty(int width, int height, int frameRate) {
    int oldW, oldH;
    {
        std::lock_guard<std::mutex> g(m_lock);
        oldW = m_camera->realWidth;
        oldH = m_camera->realHeight;
        m_camera->realWidth = width;
        m_camera->realHeight = height;
        m_camera->realFrameRate = frameRate;
    }
    if (oldH != height)
        CONF_LOG("ConfigManager::SetCameraRealCapProperty")
            << "SetCameraRealCapProperty camera real capture height changed from " << oldH << " to "
            << height;
    if (oldW != width)
        CONF_LOG("ConfigManager::SetCameraRealCapProperty")
            << "SetCameraRealCapProperty camera real capture width changed from " << oldW << " to "
            << width;
}

ZelCameraProperty ConfigManager::cameraProperty() const {
    std::lock_guard<std::mutex> g(m_lock);
    // One copy under the lock keeps width, height and frame rate from different calls from mixing.
    return *m_camera;
}

void ConfigManager::storePush(int engine, const char* fn, const char* engineName, int width,
                              int height) {
    VideoSize old;
    {
        std::lock_guard<std::mutex> g(m_lock);
        // The engine index is not checked here; the two callers pass 0 (ZQ) or 1 (AGO).
        old = m_push[engine];
        m_push[engine] = VideoSize{width, height};
    }
    if (old.height != height)
        CONF_LOG(fn) << fn << " push to " << engineName << " video height changed from "
                     << old.height << " to " << height;
    if (old.width != width)
        CONF_LOG(fn) << fn << " push to " << engineName << " video width changed from " << old.width
                     << " to " << width;
}

void ConfigManager::SetZQPushVideoProperty(int width, int height) {
    storePush(0, "SetZQPushVideoProperty", "ZQ", width, height);
}

void ConfigManager::SetAgoPushVideoProperty(int width, int height) {
    storePush(1, "SetAgoPushVideoProperty", "AGO", width, height);
}

VideoSize ConfigManager::pushVideoProperty(int engineType) const {
    // Any other engine gets a default VideoSize without taking the lock.
    if (engineType < 0 || engineType > 1) return VideoSize{};
    std::lock_guard<std::mutex> g(m_lock);
    return m_push[engineType];
}

void ConfigManager::storeRemote(int engine, const char* fn, const ZelRemoteVideoProperty& p) {
    std::string text;
    {
        std::lock_guard<std::mutex> g(m_lock);
        ZelRemoteVideoProperty& cur = m_remote[engine];
        // A change of the V stride alone is stored without a log line.
        if (cur.width != p.width || cur.height != p.height || cur.yStride != p.yStride ||
            cur.uStride != p.uStride)
            text = std::string("===>") + fn + " Changed ! from " + cur.toString() + " to " +
                   p.toString();
        // The assignment also copies mirror, which is not compared, so a mirror change alone is
        // stored without a log line too.
        cur = p;
    }
    if (text.empty()) return;
    CONF_LOG(fn) << text;
    MedioraConsole::print(text);
}

void ConfigManager::SetZQRemoteVideo(const ZelRemoteVideoProperty& property) {
    storeRemote(0, "SetZQRemoteVideo", property);
}

void ConfigManager::storeAgoRemoteVideo(int width, int height, int yStride, int uStride,
                                        int vStride) {
    // The mirror flag comes from the shared MirrorInfo at the time of the call, not from a
    // parameter.
    storeRemote(1, "SetAgoRemoteVideo",
                ZelRemoteVideoProperty(width, height, yStride, uStride, vStride,
                                       m_mirror->remoteMirror.load()));
}

ZelRemoteVideoProperty ConfigManager::remoteVideo(int engineType) const {
    // Out-of-range engines get a default-constructed property without taking the lock.
    if (engineType < 0 || engineType > 1) return ZelRemoteVideoProperty();
    std::lock_guard<std::mutex> g(m_lock);
    return m_remote[engineType];
}

}  // namespace ZelMedia
