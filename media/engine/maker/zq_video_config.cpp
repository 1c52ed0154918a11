#include "media/engine/maker/zq_video_config.h"

#include <atomic>
#include <mutex>
#include <sstream>

#include "media/core/media_log.h"
#include "platform/win/debugout.h"

#define CONF_LOG(function) MLOG("[MedioraConf]", "MedioraConfig", function)

namespace ZelZQVideoConfig {
namespace {

struct State {
    std::mutex lock;
    int previewWidth = 0;
    int previewHeight = 0;
    int illegalCount = 0;
    int pushWidth = 0;
    int pushHeight = 0;
    Property remote;
    int lastRemoteWidth = 0;
    int lastRemoteHeight = 0;
};

State& state() {
    static State* s = new State;  // frames may arrive while the process ends
    return *s;
}

std::atomic<bool> g_localMirror{false};
std::atomic<bool> g_remoteMirror{false};

// Logged and, as the configuration always did, shown on the debug output.
void say(const char* function, const std::string& text) {
    CONF_LOG(function) << text;
    win::outputDebugStringA(text + "\n");
}

}  // namespace

std::string Property::text() const {
    std::ostringstream o;
    o << "width:" << width << " height:" << height << " ystride:" << yStride
      << " ustride:" << uStride << " vstride:" << vStride << " mirror:" << mirror;
    return o.str();
}

bool localMirror() {
    return g_localMirror.load();
}
bool remoteMirror() {
    return g_remoteMirror.load();
}
void setMirror(bool local, bool remote) {
    g_localMirror.store(local);
    g_remoteMirror.store(remote);
}
int encoderMode() {
    return 2;
}

void setPreview(int width, int height) {
    State& s = state();
    std::lock_guard<std::mutex> g(s.lock);
    if (width != s.previewWidth || height != s.previewHeight) {
        ++s.illegalCount;
        std::ostringstream o;
        o << "SetPreview preview changed ! preview from " << s.previewWidth << " * "
          << s.previewHeight << " to cur " << width << " * " << height << " illegal_count "
          << s.illegalCount;
        say("ZelMedia::ZQConig::SetPreview", o.str());
    }
    s.previewWidth = width;
    s.previewHeight = height;
}

int previewChanges() {
    State& s = state();
    std::lock_guard<std::mutex> g(s.lock);
    return s.illegalCount;
}

void setPushVideoProperty(int width, int height) {
    State& s = state();
    std::lock_guard<std::mutex> g(s.lock);
    if (height != s.pushHeight)
        CONF_LOG("ZelMedia::ConfigManager::SetZQPushVideoProperty")
            << "SetZQPushVideoProperty push to ZQ video height changed from " << s.pushHeight
            << " to " << height;
    if (width != s.pushWidth)
        CONF_LOG("ZelMedia::ConfigManager::SetZQPushVideoProperty")
            << "SetZQPushVideoProperty push to ZQ video width changed from " << s.pushWidth
            << " to " << width;
    s.pushWidth = width;
    s.pushHeight = height;
}

void pushVideoSize(int* width, int* height) {
    State& s = state();
    std::lock_guard<std::mutex> g(s.lock);
    if (width) *width = s.pushWidth;
    if (height) *height = s.pushHeight;
}

void setRemoteVideo(const dUvodVideoFrame& frame) {
    {
        State& s = state();
        std::lock_guard<std::mutex> g(s.lock);
        if (frame.width != s.lastRemoteWidth || frame.height != s.lastRemoteHeight) {
            std::ostringstream o;
            o << "SetZQRemoteVideo width changed from " << s.lastRemoteWidth << " to "
              << frame.width << " height changed from " << s.lastRemoteHeight << " to "
              << frame.height;
            say("ZelMedia::ConfigManager::SetZQRemoteVideo", o.str());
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
    p.mirror = remoteMirror();
    setRemoteVideo(p);
}

void setRemoteVideo(const Property& property) {
    State& s = state();
    std::lock_guard<std::mutex> g(s.lock);
    const Property& old = s.remote;
    if (property.width != old.width || property.height != old.height ||
        property.yStride != old.yStride || property.uStride != old.uStride)
        say("ZelMedia::ConfigManager::SetZQRemoteVideo",
            "===>SetZQRemoteVideo Changed ! from " + old.text() + " to " + property.text());
    s.remote = property;
}

Property remoteVideo() {
    State& s = state();
    std::lock_guard<std::mutex> g(s.lock);
    return s.remote;
}

void reset() {
    State& s = state();
    std::lock_guard<std::mutex> g(s.lock);
    s.previewWidth = s.previewHeight = s.illegalCount = 0;
    s.pushWidth = s.pushHeight = 0;
    s.remote = Property();
    s.lastRemoteWidth = s.lastRemoteHeight = 0;
    setMirror(false, false);
}

}  // namespace ZelZQVideoConfig
