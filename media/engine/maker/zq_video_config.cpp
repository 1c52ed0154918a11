/*
 * Thin wrappers over the ConfigManager singleton that read and set the ZQ binding's video
 * settings: mirror flags, encoder mode, preview size, push size and the remote video property.
 * Only the remote size last seen is kept here, under a mutex, so setRemoteVideo can log a line
 * when it changes. reset clears that size and puts the config entries back to zero or defaults.
 */
#include "media/engine/maker/zq_video_config.h"

#include <atomic>
#include <mutex>
#include <sstream>

#include "media/config/config_manager.h"
#include "media/core/media_log.h"
#include "media/util/mediora_utils.h"

#define CONF_LOG(function) MLOG("[MedioraConf]", "MedioraConfig", function)

namespace ZelZQVideoConfig {
namespace {

// The size of the remote video last seen, for the binding's own change line.
struct State {
    std::mutex lock;
    int lastRemoteWidth = 0;
    int lastRemoteHeight = 0;
};

State& state() {
    // Never freed, so the mutex stays usable even after static destructors have run.
    static State* s = new State;  // frames may arrive while the process ends
    return *s;
}

ZelMedia::ConfigManager& config() {
    return *SingleTon<ZelMedia::ConfigManager>::instance();
}

}  // namespace

std::string Property::text() const {
    std::ostringstream o;
    o << "width:" << width << " height:" << height << " ystride:" << yStride
      << " ustride:" << uStride << " vstride:" << vStride << " mirror:" << mirror;
    return o.str();
}

bool localMirror() {
    return config().getMirrorInfo()->localMirror.load();
}
bool remoteMirror() {
    return config().getMirrorInfo()->remoteMirror.load();
}
void setMirror(bool local, bool remote) {
    config().getMirrorInfo()->setFromJoin(local, remote);
}
int encoderMode() {
    return config().getZQConfig()->encoderSetting;
}

void setPreview(int width, int height) {
    config().getZQConfig()->SetPreview(width, height);
}

int previewChanges() {
    return config().getZQConfig()->illegalCount();
}

void setPushVideoProperty(int width, int height) {
    config().SetZQPushVideoProperty(width, height);
}

// Reads push entry 0; a null pointer skips that output.
void pushVideoSize(int* width, int* height) {
    const ZelMedia::VideoSize v = config().pushVideoProperty(0);
    if (width) *width = v.width;
    if (height) *height = v.height;
}

void setRemoteVideo(const dUvodVideoFrame& frame) {
    {
        State& s = state();
        std::lock_guard<std::mutex> g(s.lock);
        // Logs only when either side differs; after reset, a first 1280x720 frame logs "from 0 to
        // 1280" and "from 0 to 720".
        if (frame.width != s.lastRemoteWidth || frame.height != s.lastRemoteHeight) {
            std::ostringstream o;
            o << "SetZQRemoteVideo width changed from " << s.lastRemoteWidth << " to "
              << frame.width << " height changed from " << s.lastRemoteHeight << " to "
              << frame.height;
            CONF_LOG("ZelMedia::ConfigManager::SetZQRemoteVideo") << o.str();
            MedioraConsole::print(o.str());
            s.lastRemoteWidth = frame.width;
            s.lastRemoteHeight = frame.height;
        }
    }
    Property p;
    p.width = frame.width;
    p.height = frame.height;
    p.yStride = frame.yStride;
    p.uStride = frame.uStride;
    p.vStride = frame.vStride;
    // The mirror flag comes from the config's remote setting, not from the frame.
    p.mirror = remoteMirror();
    setRemoteVideo(p);
}

void setRemoteVideo(const Property& property) {
    config().SetZQRemoteVideo(ZelRemoteVideoProperty(property.width, property.height,
                                                     property.yStride, property.uStride,
                                                     property.vStride, property.mirror));
}

Property remoteVideo() {
    // Reads remote entry 0 and copies it out field by field.
    const ZelRemoteVideoProperty r = config().remoteVideo(0);
    Property p;
    p.width = r.width;
    p.height = r.height;
    p.yStride = r.yStride;
    p.uStride = r.uStride;
    p.vStride = r.vStride;
    p.mirror = r.mirror.load();
    return p;
}

void reset() {
    {
        State& s = state();
        std::lock_guard<std::mutex> g(s.lock);
        // Zeroing these makes the next remote frame of any nonzero size log a change again.
        s.lastRemoteWidth = s.lastRemoteHeight = 0;
    }
    config().getZQConfig()->resetPreview();
    config().SetZQPushVideoProperty(0, 0);
    config().SetZQRemoteVideo(ZelRemoteVideoProperty());
    setMirror(false, false);
}

}  // namespace ZelZQVideoConfig
