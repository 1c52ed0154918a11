#pragma once
// The process's video configuration: the sizes the session manager, the
// camera source and the engine bindings agreed on, the frame-dump switches
// and the mirroring flags of the current join. Built-in defaults at load,
// no file form.
//
// The switches and flags are atomics: frame paths read them on the engines'
// and the capture library's threads. The integer fields are guarded by the
// manager's lock and read as copies.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "media/core/singleton.h"
#include "media/mediora_api.h"

// One remote video description and whether its frames are mirrored.
struct MEDIORA_API ZelRemoteVideoProperty {
    int width = 640;
    int height = 480;
    int yStride = 640;
    int uStride = 320;
    int vStride = 320;
    std::atomic<bool> mirror{false};

    ZelRemoteVideoProperty() = default;
    ZelRemoteVideoProperty(int w, int h, int ys, int us, int vs, bool m = false)
        : width(w), height(h), yStride(ys), uStride(us), vStride(vs), mirror(m) {}
    ZelRemoteVideoProperty(const ZelRemoteVideoProperty& o) { *this = o; }
    ZelRemoteVideoProperty& operator=(const ZelRemoteVideoProperty& o);

    // " ZelRemoteVideoProperty w640 h480 ystride 640 ustride 320 vstride320 \n"
    std::string toString() const;
};

namespace ZelMedia {

// Four integers the library never changes.
class MEDIORA_API ConfigData {
public:
    virtual ~ConfigData();
    int frameRate = 15;
    int width = 640;
    int height = 480;
    int bitrate = 500;
};

struct ZelCameraProperty {
    int wantedHeight = 480;
    int wantedWidth = 640;
    int wantedFrameRate = 15;
    int realHeight = 0;
    int realWidth = 0;
    int realFrameRate = 0;
};

// The maker's engine: its encoder setting and preview size.
class MEDIORA_API ZQConig : public ConfigData {
public:
    explicit ZQConig(const ConfigData& base);
    ~ZQConig() override;

    // Stores the preview size; a change is counted and logged.
    void SetPreview(int width, int height);

    // The change count, read under the lock (frame threads set the preview).
    int illegalCount() const;
    // Back to no preview and no change (tests).
    void resetPreview();

    int encoderSetting = 2;
    int previewWidth = 0;
    int previewHeight = 0;
    int previewChanges = 0;

private:
    mutable std::mutex m_lock;
};

// One frame-dump switch per frame path; nothing in the library sets one.
struct MEDIORA_API CVConfig {
    ~CVConfig();
    std::atomic<bool> dumpCameraCapture{false};
    std::atomic<bool> dumpZQCapture{false};
    std::atomic<bool> dumpZQExternal{false};
    std::atomic<bool> dumpZQRender{false};
    std::atomic<bool> dumpAgoLocal{false};
    std::atomic<bool> dumpAgoRemote{false};
    std::atomic<bool> dumpAgoExternal{false};
};

// Set by every join: (false, isLocalMirror, true, isRemoteMirror). Local
// frame paths mirror when `mirrorLocal` is set, remote ones when
// `remoteMirror` is.
struct MirrorInfo {
    std::atomic<bool> reserved{false};
    std::atomic<bool> localMirror{false};
    std::atomic<bool> mirrorLocal{true};
    std::atomic<bool> remoteMirror{false};

    void setFromJoin(bool isLocalMirror, bool isRemoteMirror) {
        reserved = false;
        localMirror = isLocalMirror;
        mirrorLocal = true;
        remoteMirror = isRemoteMirror;
    }
};

struct VideoSize {
    int width = 0;
    int height = 0;
};

class MEDIORA_API ConfigManager : public SingleTon<ConfigManager> {
public:
    // Indexes of the engine-indexed arrays (EMedioraType); the third entry
    // is not used.
    static constexpr int kEngines = 3;

    ConfigManager();
    ~ConfigManager() override;
    ConfigManager(const ConfigManager&) = delete;
    ConfigManager& operator=(const ConfigManager&) = delete;

    std::shared_ptr<ZelCameraProperty> getCameraProperty() const { return m_camera; }
    std::shared_ptr<ZQConig> getZQConfig() const { return m_zq; }
    std::shared_ptr<CVConfig> getCVConfig() const { return m_cv; }
    std::shared_ptr<MirrorInfo> getMirrorInfo() const { return m_mirror; }
    const ConfigData& baseConfig() const { return m_base; }

    void SetCameraRealCapProperty(int width, int height, int frameRate);
    ZelCameraProperty cameraProperty() const;

    void SetZQPushVideoProperty(int width, int height);
    void SetAgoPushVideoProperty(int width, int height);
    // The push size of an engine type (0 or 1); 0 x 0 for any other.
    VideoSize pushVideoProperty(int engineType) const;

    void SetZQRemoteVideo(const ZelRemoteVideoProperty& property);
    // From any frame description with width, height and the three strides;
    // the mirror flag comes from the mirroring flags.
    template <typename Frame>
    void SetAgoRemoteVideo(const Frame& frame) {
        storeAgoRemoteVideo(frame.width, frame.height, frame.yStride, frame.uStride, frame.vStride);
    }
    // A copy of an engine type's remote description (0 or 1); the defaults
    // for any other.
    ZelRemoteVideoProperty remoteVideo(int engineType) const;

private:
    void storePush(int engine, const char* fn, const char* engineName, int width, int height);
    void storeRemote(int engine, const char* fn, const ZelRemoteVideoProperty& property);
    void storeAgoRemoteVideo(int width, int height, int yStride, int uStride, int vStride);

    mutable std::mutex m_lock;  // the integer fields below
    VideoSize m_push[kEngines];
    ConfigData m_base;
    std::shared_ptr<ZelCameraProperty> m_camera;
    ZelRemoteVideoProperty m_remote[kEngines];
    std::shared_ptr<ZQConig> m_zq;
    std::shared_ptr<CVConfig> m_cv;
    std::shared_ptr<MirrorInfo> m_mirror;
};

}  // namespace ZelMedia

extern template class SingleTon<ZelMedia::ConfigManager>;
