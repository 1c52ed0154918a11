// The SDK stand-in: one engine per process with its own event thread. Every
// call is journalled with its argument text and answers the code a test
// scripted for its name (0 otherwise).
#include "platform/agora_rtc_sdk/agora_rtc_sdk.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/agora_rtc_sdk/agora_rtc_sdk_script.h"

namespace {

using namespace agora;
using namespace agora::rtc;
using Clock = std::chrono::steady_clock;

// AgoraRtcSdk_GetVersion returns this text and stores kBuild through its optional build pointer.
constexpr const char* kVersion = "3.7.0.stand-in";
constexpr int kBuild = 3700;
// These are the codes the engine's own checks return, and getErrorDescription names each one.
constexpr int kErrFailed = 1;
constexpr int kErrInvalidArgument = 2;
constexpr int kErrNotInitialized = 7;

// Process-wide script state shared by the engine, its helper objects and the agora_sdk_script
// functions. Every field is read or written under m.
struct State {
    std::mutex m;
    std::vector<std::string> journal;
    // Maps a journal name to a nonzero answer. setCode erases an entry when given 0, so a missing
    // name answers 0.
    std::map<std::string, int> codes;
    std::vector<agora_sdk_script::Device> playback;
    std::vector<agora_sdk_script::Device> recording;
    int playbackVolume = 100;
    int recordingVolume = 100;
    // The number of frames pushVideoFrame accepted. lastPushed is a copy of the newest one.
    int pushed = 0;
    agora_sdk_script::PushedFrame lastPushed;
    // The number of recording-test ticks that have run, counted whether or not an event handler
    // exists.
    int indications = 0;

    // The caller holds m. This restores one default device per direction, volumes of 100, empty
    // journal and codes, and zero counters.
    void resetLocked() {
        journal.clear();
        codes.clear();
        playback = {{"Speakers (stand-in)", "playback-0"}};
        recording = {{"Microphone (stand-in)", "recording-0"}};
        playbackVolume = recordingVolume = 100;
        pushed = 0;
        lastPushed = {};
        indications = 0;
    }
    State() { resetLocked(); }
};

// The heap object is never deleted, so the event thread can still reach it while static objects
// are being destroyed at exit.
State& state() {
    static State* s = new State;  // reached by the event thread up to process end
    return *s;
}

// Journals the call and gives its scripted answer.
int record(const std::string& name, const std::string& args = std::string()) {
    State& s = state();
    std::lock_guard<std::mutex> g(s.m);
    // The entry is the name alone, or name, space, args: record("setInt", "k 5") journals "setInt
    // k 5". The answer is the scripted code, or 0.
    s.journal.push_back(args.empty() ? name : name + " " + args);
    auto it = s.codes.find(name);
    return it == s.codes.end() ? 0 : it->second;
}

// Looks up the answer like record but adds no journal entry. getDevice and pushVideoFrame use it,
// so frequent calls do not fill the journal.
int scripted(const std::string& name) {
    State& s = state();
    std::lock_guard<std::mutex> g(s.m);
    auto it = s.codes.find(name);
    return it == s.codes.end() ? 0 : it->second;
}

// A null pointer is journalled as "(null)", so a test can tell it from an empty string.
std::string text(const char* p) {
    return p ? p : "(null)";
}
const char* boolText(bool b) {
    return b ? "true" : "false";
}

// The engine's event thread: queued tasks in order, plus the recording
// test's periodic volume indications.
class EventThread {
public:
    // m_thread is the last field, so the mutex, queue and period exist before run() first touches
    // them.
    EventThread() : m_thread([this] { run(); }) {}
    // run checks m_stop before taking each task, so tasks still queued are dropped. A task under
    // way finishes before join returns.
    ~EventThread() {
        {
            std::lock_guard<std::mutex> g(m_m);
            m_stop = true;
        }
        m_cv.notify_all();
        m_thread.join();
    }
    // Tasks run one at a time, in the order they were posted.
    void post(std::function<void()> task) {
        {
            std::lock_guard<std::mutex> g(m_m);
            m_tasks.push_back(std::move(task));
        }
        m_cv.notify_all();
    }
    // Periodic task every interval ms; 0 stops it.
    void setPeriodic(int intervalMs, std::function<void()> task) {
        {
            std::lock_guard<std::mutex> g(m_m);
            m_interval = std::chrono::milliseconds(intervalMs);
            m_periodic = intervalMs > 0 ? std::move(task) : std::function<void()>();
            m_next = Clock::now() + m_interval;
        }
        m_cv.notify_all();
    }
    // Tasks run in order, so when the marker task sets done, every task posted before it has run.
    // The shared_ptr keeps done alive if the marker runs after a timed-out wait has already
    // returned.
    bool flush(int timeoutMs) {
        auto done = std::make_shared<bool>(false);
        post([this, done] {
            std::lock_guard<std::mutex> g(m_m);
            *done = true;
            m_cv.notify_all();
        });
        std::unique_lock<std::mutex> l(m_m);
        // Returns false when the marker has not run within timeoutMs.
        return m_cv.wait_for(l, std::chrono::milliseconds(timeoutMs), [&] { return *done; });
    }

private:
    // The lock is released around each task, so a task may post or call setPeriodic without
    // blocking. Queued tasks always run before a due periodic task.
    void run() {
        std::unique_lock<std::mutex> l(m_m);
        while (!m_stop) {
            if (!m_tasks.empty()) {
                std::function<void()> t = std::move(m_tasks.front());
                m_tasks.pop_front();
                l.unlock();
                t();
                l.lock();
                continue;
            }
            if (m_periodic) {
                if (Clock::now() >= m_next) {
                    // The copy lets setPeriodic replace m_periodic while this run goes on.
                    // Deadlines step from the previous one, not from now. With an interval of 100
                    // ms and a run that ends 150 ms late, the next run starts at once.
                    std::function<void()> t = m_periodic;
                    m_next += m_interval;
                    l.unlock();
                    t();
                    l.lock();
                    continue;
                }
                // Wakes at the deadline, or earlier on a post or setPeriodic.
                m_cv.wait_until(l, m_next);
            } else {
                m_cv.wait(l);
            }
        }
    }

    std::mutex m_m;
    std::condition_variable m_cv;
    std::deque<std::function<void()>> m_tasks;
    std::function<void()> m_periodic;
    std::chrono::milliseconds m_interval{0};
    Clock::time_point m_next;
    bool m_stop = false;
    std::thread m_thread;
};

class Engine;
// The only engine. AgoraRtcSdk_CreateEngine sets it, and Engine::release clears it before
// deleting.
Engine* g_engine = nullptr;  // guarded by engineLock()

// Never deleted, like state(), so the lock outlives static destruction.
std::mutex& engineLock() {
    static std::mutex* m = new std::mutex;
    return *m;
}

// Holds its own copy of the device list, so a later setDevices does not change a collection
// already handed out. The private destructor leaves release() as the only way to free it.
class Collection : public IAudioDeviceCollection {
public:
    explicit Collection(std::vector<agora_sdk_script::Device> devices)
        : m_devices(std::move(devices)) {}
    int getCount() override { return static_cast<int>(m_devices.size()); }
    int getDevice(int index, char* name, char* id) override {
        // A scripted code wins before any argument check.
        if (int code = scripted("getDevice")) return code;
        // An index outside 0 to count minus 1, or a null buffer, is rejected before anything is
        // written.
        if (index < 0 || index >= getCount() || !name || !id) return kErrInvalidArgument;
        const agora_sdk_script::Device& d = m_devices[static_cast<std::size_t>(index)];
        // Longer texts are cut by the SDK to its buffers, as a real one does.
        std::snprintf(name, kMaxDeviceIdLength, "%s", d.name.c_str());
        // Both outputs are terminated and cut to kMaxDeviceIdLength bytes, terminator included.
        std::snprintf(id, kMaxDeviceIdLength, "%s", d.id.c_str());
        return 0;
    }
    // Deletes itself, so the pointer must not be used after release.
    void release() override { delete this; }

private:
    ~Collection() override = default;
    std::vector<agora_sdk_script::Device> m_devices;
};

class DeviceManager : public IAudioDeviceManager {
public:
    // The engine is not owned; it must outlive this manager, because startRecordingDeviceTest and
    // stopRecordingDeviceTest use it.
    explicit DeviceManager(Engine* engine) : m_engine(engine) {}
    IAudioDeviceCollection* enumeratePlaybackDevices() override { return enumerate(true); }
    IAudioDeviceCollection* enumerateRecordingDevices() override { return enumerate(false); }
    int setPlaybackDevice(const char* id) override { return setDevice(true, id); }
    int setRecordingDevice(const char* id) override { return setDevice(false, id); }
    int setPlaybackDeviceVolume(int v) override { return setVolume(true, v); }
    int getPlaybackDeviceVolume(int* v) override { return getVolume(true, v); }
    int setRecordingDeviceVolume(int v) override { return setVolume(false, v); }
    int getRecordingDeviceVolume(int* v) override { return getVolume(false, v); }
    int startPlaybackDeviceTest(const char* path) override;
    int stopPlaybackDeviceTest() override { return record("stopPlaybackDeviceTest"); }
    int startRecordingDeviceTest(int interval) override;
    int stopRecordingDeviceTest() override;
    void release() override {
        record("releaseAudioDeviceManager");
        delete this;
    }

private:
    ~DeviceManager() override = default;
    IAudioDeviceCollection* enumerate(bool playback) {
        const char* name = playback ? "enumeratePlaybackDevices" : "enumerateRecordingDevices";
        // A nonzero scripted code gives no collection at all, rather than an empty one.
        if (record(name) != 0) return nullptr;
        State& s = state();
        std::lock_guard<std::mutex> g(s.m);
        return new Collection(playback ? s.playback : s.recording);
    }
    int setDevice(bool playback, const char* id) {
        const std::string name = playback ? "setPlaybackDevice" : "setRecordingDevice";
        // The argument is journalled and the scripted code checked before the id is looked at.
        if (int code = record(name, text(id))) return code;
        State& s = state();
        std::lock_guard<std::mutex> g(s.m);
        const auto& list = playback ? s.playback : s.recording;
        // Only ids match, not names. A null id fails. A match selects nothing: only the answer
        // changes.
        const bool known =
            id && std::any_of(list.begin(), list.end(), [&](const auto& d) { return d.id == id; });
        return known ? 0 : kErrInvalidArgument;
    }
    int setVolume(bool playback, int v) {
        const std::string name = playback ? "setPlaybackDeviceVolume" : "setRecordingDeviceVolume";
        // The value is journalled before the range check, so a rejected value still shows in the
        // journal.
        if (int code = record(name, std::to_string(v))) return code;
        // Volumes run from 0 to 255: 256 gives kErrInvalidArgument and leaves the stored volume
        // unchanged.
        if (v < 0 || v > 255) return kErrInvalidArgument;
        State& s = state();
        std::lock_guard<std::mutex> g(s.m);
        (playback ? s.playbackVolume : s.recordingVolume) = v;
        return 0;
    }
    int getVolume(bool playback, int* v) {
        const std::string name = playback ? "getPlaybackDeviceVolume" : "getRecordingDeviceVolume";
        if (int code = record(name)) return code;
        // A null output pointer is rejected after journalling. Otherwise the volume from setVolume
        // or setDeviceVolume is written.
        if (!v) return kErrInvalidArgument;
        State& s = state();
        std::lock_guard<std::mutex> g(s.m);
        *v = playback ? s.playbackVolume : s.recordingVolume;
        return 0;
    }

    Engine* m_engine;
};

// Each setter only journals its key and value and answers the scripted code; nothing is stored.
class Parameter : public IRtcEngineParameter {
public:
    void release() override { delete this; }
    int setBool(const char* key, bool v) override {
        return record("setBool", text(key) + " " + boolText(v));
    }
    int setInt(const char* key, int v) override {
        return record("setInt", text(key) + " " + std::to_string(v));
    }
    int setString(const char* key, const char* v) override {
        return record("setString", text(key) + " " + text(v));
    }
    int setObject(const char* key, const char* v) override {
        return record("setObject", text(key) + " " + text(v));
    }
    int setParameters(const char* p) override { return record("setParameters", text(p)); }
    int convertPath(const char* path, char* out, std::size_t size) override {
        if (int code = record("convertPath", text(path))) return code;
        // The terminator needs room: with size 4, a 3-character path fits and a 4-character one is
        // rejected.
        if (!path || !out || std::strlen(path) >= size) return kErrInvalidArgument;
        std::string p = path;
        // Backslashes become forward slashes; everything else is copied as it is.
        std::replace(p.begin(), p.end(), '\\', '/');
        std::memcpy(out, p.c_str(), p.size() + 1);
        return 0;
    }

private:
    ~Parameter() override = default;
};

class MediaEngine;

class Engine : public IRtcEngine {
public:
    // The handler is not owned; it must stay valid while events can still be queued for it.
    int initialize(const RtcEngineContext& c) override {
        if (int code = record("initialize", text(c.appId))) return code;
        // Requires a handler and a non-empty appId, after the call is journalled.
        if (!c.eventHandler || !c.appId || !*c.appId) return kErrInvalidArgument;
        std::lock_guard<std::mutex> g(m_m);
        m_handler = c.eventHandler;
        return 0;
    }
    // g_engine is cleared under engineLock before delete, so withEngine and fire no longer find
    // this engine. Deleting joins the event thread, dropping queued events. sync is only
    // journalled.
    void release(bool sync) override {
        record("release", boolText(sync));
        {
            std::lock_guard<std::mutex> g(engineLock());
            g_engine = nullptr;
        }
        delete this;
    }
    int setChannelProfile(int p) override { return record("setChannelProfile", std::to_string(p)); }
    int enableVideo() override { return record("enableVideo"); }
    int disableVideo() override { return record("disableVideo"); }
    int enableAudio() override { return record("enableAudio"); }
    int disableAudio() override { return record("disableAudio"); }
    int enableLastmileTest() override { return record("enableLastmileTest"); }
    int disableLastmileTest() override { return record("disableLastmileTest"); }
    int startLastmileProbeTest(const LastmileProbeConfig& c) override {
        const std::string args = std::string(boolText(c.probeUplink)) + " " +
                                 boolText(c.probeDownlink) + " " +
                                 std::to_string(c.expectedUplinkBitrate) + " " +
                                 std::to_string(c.expectedDownlinkBitrate);
        if (int code = record("startLastmileProbeTest", args)) return code;
        // A finished probe with a clean line, as a real network would give.
        fireEvent([](IRtcEngineEventHandler& h) {
            LastmileProbeResult r;
            r.state = 1;
            r.uplinkReport = {2, 5, 1000};
            r.downlinkReport = {3, 6, 1000};
            r.rtt = 20;
            h.onLastmileProbeResult(r);
        });
        return 0;
    }
    int stopLastmileProbeTest() override { return record("stopLastmileProbeTest"); }
    int setVideoEncoderConfiguration(const VideoEncoderConfiguration& c) override {
        std::string args;
        // The eight fields are journalled in this order, separated by single spaces.
        for (int v : {c.width, c.height, c.frameRate, c.minFrameRate, c.bitrate, c.minBitrate,
                      c.orientationMode, c.degradationPreference})
            args += (args.empty() ? "" : " ") + std::to_string(v);
        return record("setVideoEncoderConfiguration", args);
    }
    int startPreview() override { return record("startPreview"); }
    int stopPreview() override { return record("stopPreview"); }
    int joinChannel(const char* token, const char* channel, const char* info, uid_t uid) override {
        const std::string ch = text(channel);
        if (int code = record("joinChannel", ch + " " + std::to_string(uid) +
                                                 " token:" + text(token) + " info:" + text(info)))
            return code;
        // An empty channel is rejected before the handler is checked. A missing handler gives
        // kErrNotInitialized.
        if (!channel || !*channel) return kErrInvalidArgument;
        if (!hasHandler()) return kErrNotInitialized;
        fireEvent(
            [ch, uid](IRtcEngineEventHandler& h) { h.onJoinChannelSuccess(ch.c_str(), uid, 0); });
        return 0;
    }
    int leaveChannel() override {
        if (int code = record("leaveChannel")) return code;
        // The result of fireEvent is ignored: without a handler, no onLeaveChannel is sent and the
        // call still answers 0.
        fireEvent([](IRtcEngineEventHandler& h) { h.onLeaveChannel(RtcStats{}); });
        return 0;
    }
    // The texts are string literals that live as long as the program. A scripted code does not
    // change them.
    const char* getErrorDescription(int code) override {
        record("getErrorDescription", std::to_string(code));
        switch (code) {
            case 0:
                return "no error";
            case kErrFailed:
                return "general failure";
            case kErrInvalidArgument:
                return "invalid argument";
            case kErrNotInitialized:
                return "not initialized";
            default:
                return "unknown error";
        }
    }
    int queryInterface(INTERFACE_ID_TYPE iid, void** inter) override;

    // Script access.
    bool fireEvent(std::function<void(IRtcEngineEventHandler&)> fn) {
        // The handler is read under m_m and then posted outside it, so an event goes to the
        // handler set when it was queued.
        IRtcEngineEventHandler* h;
        {
            std::lock_guard<std::mutex> g(m_m);
            h = m_handler;
        }
        if (!h) return false;
        m_events.post([h, fn = std::move(fn)] { fn(*h); });
        return true;
    }
    bool renderFrame(unsigned int uid, int width, int height, int rotation);
    // Waits for events queued so far. A task on the event thread that calls this can only time
    // out, because the marker runs after it.
    bool flush(int timeoutMs) { return m_events.flush(timeoutMs); }
    void setObserver(media::IVideoFrameObserver* o) {
        std::lock_guard<std::mutex> g(m_m);
        m_observer = o;
    }
    void setPeriodic(int intervalMs, std::function<void()> task) {
        m_events.setPeriodic(intervalMs, std::move(task));
    }
    bool hasHandler() {
        std::lock_guard<std::mutex> g(m_m);
        return m_handler != nullptr;
    }

private:
    ~Engine() override = default;  // m_events joins the event thread first

    std::mutex m_m;
    IRtcEngineEventHandler* m_handler = nullptr;
    media::IVideoFrameObserver* m_observer = nullptr;
    EventThread m_events;  // last: it stops before the fields above go
};

class MediaEngine : public media::IMediaEngine {
public:
    explicit MediaEngine(Engine* e) : m_engine(e) {}
    void release() override { delete this; }
    // A null observer clears the registration, and renderFrame then returns false.
    int registerVideoFrameObserver(media::IVideoFrameObserver* o) override {
        if (int code = record("registerVideoFrameObserver", o ? "observer" : "none")) return code;
        m_engine->setObserver(o);
        return 0;
    }
    int setExternalVideoSource(bool enable, bool texture) override {
        return record("setExternalVideoSource",
                      std::string(boolText(enable)) + " " + boolText(texture));
    }
    int pushVideoFrame(media::ExternalVideoFrame* f) override {
        // Null is rejected even before a scripted code is checked, and frames are never
        // journalled.
        if (!f) return kErrInvalidArgument;
        if (int code = scripted("pushVideoFrame")) return code;
        State& s = state();
        // The numbers 1 for type and format are the only values accepted.
        if (f->type != 1 || f->format != 1 || !f->buffer || f->stride <= 0 || f->height <= 0)
            return kErrInvalidArgument;
        // Frames are not journalled (one per capture): they are counted and the
        // last one kept.
        agora_sdk_script::PushedFrame p;
        p.type = f->type;
        p.format = f->format;
        p.stride = f->stride;
        p.height = f->height;
        p.rotation = f->rotation;
        p.timestamp = f->timestamp;
        const auto* b = static_cast<const std::uint8_t*>(f->buffer);
        // Copies stride times height times 3/2 bytes: for stride 640 and height 480, that is
        // 460800 bytes. The buffer must hold that many. The copy is made before the state lock is
        // taken.
        p.bytes.assign(b, b + static_cast<std::size_t>(f->stride) * f->height * 3 / 2);
        std::lock_guard<std::mutex> g(s.m);
        ++s.pushed;
        s.lastPushed = std::move(p);
        return 0;
    }

private:
    ~MediaEngine() override = default;
    Engine* m_engine;
};

int Engine::queryInterface(INTERFACE_ID_TYPE iid, void** inter) {
    // The journal name includes the numeric id, so setCode must use "queryInterface " followed by
    // that number.
    const std::string name = "queryInterface " + std::to_string(static_cast<int>(iid));
    // A null out pointer is rejected without journalling. Otherwise *inter is null on every
    // failure.
    if (!inter) return kErrInvalidArgument;
    *inter = nullptr;
    if (int code = record(name)) return code;
    switch (iid) {
        case AGORA_IID_AUDIO_DEVICE_MANAGER:
            *inter = new DeviceManager(this);
            return 0;
        case AGORA_IID_RTC_ENGINE_PARAMETER:
            *inter = new Parameter;
            return 0;
        case AGORA_IID_MEDIA_ENGINE:
            *inter = new MediaEngine(this);
            return 0;
    }
    // An unknown id is journalled first, then rejected.
    return kErrInvalidArgument;
}

bool Engine::renderFrame(unsigned int uid, int width, int height, int rotation) {
    {
        std::lock_guard<std::mutex> g(m_m);
        // The observer is checked now, and again on the event thread, since it can be cleared in
        // between.
        if (!m_observer) return false;
    }
    m_events.post([this, uid, width, height, rotation] {
        media::IVideoFrameObserver* o;
        {
            std::lock_guard<std::mutex> g(m_m);
            o = m_observer;
        }
        if (!o) return;
        // A test picture: horizontal luma ramp, flat chroma.
        const int cw = (width + 1) / 2, ch = (height + 1) / 2;
        std::vector<std::uint8_t> y(static_cast<std::size_t>(width) * height);
        std::vector<std::uint8_t> u(static_cast<std::size_t>(cw) * ch, 90);
        std::vector<std::uint8_t> v(static_cast<std::size_t>(cw) * ch, 160);
        for (int r = 0; r < height; ++r)
            for (int c = 0; c < width; ++c)
                y[static_cast<std::size_t>(r) * width + c] = static_cast<std::uint8_t>(c + r);
        media::IVideoFrameObserver::VideoFrame f;
        f.width = width;
        f.height = height;
        f.yStride = width;
        f.uStride = f.vStride = cw;
        f.yBuffer = y.data();
        f.uBuffer = u.data();
        f.vBuffer = v.data();
        f.rotation = rotation;
        f.renderTimeMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
        // The planes are locals of this task, so the observer must copy them before it returns.
        o->onRenderVideoFrame(uid, f);
    });
    return true;
}

int DeviceManager::startPlaybackDeviceTest(const char* path) {
    if (int code = record("startPlaybackDeviceTest", text(path))) return code;
    // The test plays the file: it must be a RIFF/WAVE file.
    std::ifstream in(path ? path : "", std::ios::binary);
    char head[12] = {};
    // Needs at least 12 bytes, with "RIFF" at offset 0 and "WAVE" at offset 8. Nothing is played.
    if (!in.read(head, sizeof head) || std::memcmp(head, "RIFF", 4) != 0 ||
        std::memcmp(head + 8, "WAVE", 4) != 0)
        return kErrInvalidArgument;
    return 0;
}

int DeviceManager::startRecordingDeviceTest(int interval) {
    if (int code = record("startRecordingDeviceTest", std::to_string(interval))) return code;
    // A nonpositive interval is rejected. A valid one replaces any periodic task already running.
    if (interval <= 0) return kErrInvalidArgument;
    Engine* e = m_engine;
    // The engine pointer is captured by value. The periodic task runs on the engine's own event
    // thread, which stops before the engine goes.
    m_engine->setPeriodic(interval, [e] {
        {
            State& s = state();
            std::lock_guard<std::mutex> g(s.m);
            ++s.indications;
        }
        e->fireEvent([](IRtcEngineEventHandler& h) {
            AudioVolumeInfo info{0, 128};
            // Each tick sends one speaker entry (uid 0, volume 128) and a total volume of 128.
            h.onAudioVolumeIndication(&info, 1, 128);
        });
    });
    return 0;
}

int DeviceManager::stopRecordingDeviceTest() {
    if (int code = record("stopRecordingDeviceTest")) return code;
    // An interval of 0 clears the periodic task. The indication count is kept.
    m_engine->setPeriodic(0, {});
    return 0;
}

template <typename F>
auto withEngine(F f, decltype(f(nullptr)) none) {
    std::lock_guard<std::mutex> g(engineLock());
    return g_engine ? f(g_engine) : none;
}

}  // namespace

extern "C" IRtcEngine* AgoraRtcSdk_CreateEngine() {
    // A scripted "create" code fails before the lock. A second create while an engine is alive is
    // journalled and returns nullptr.
    if (record("create") != 0) return nullptr;
    std::lock_guard<std::mutex> g(engineLock());
    if (g_engine) return nullptr;  // one engine per process
    g_engine = new Engine;
    return g_engine;
}

extern "C" const char* AgoraRtcSdk_GetVersion(int* build) {
    // build is optional; a null pointer just skips it.
    if (build) *build = kBuild;
    return kVersion;
}

namespace agora_sdk_script {

void reset() {
    State& s = state();
    std::lock_guard<std::mutex> g(s.m);
    // Only the script state is reset. A live engine keeps its handler, observer and periodic task.
    s.resetLocked();
}

std::vector<std::string> calls() {
    State& s = state();
    std::lock_guard<std::mutex> g(s.m);
    // Returns a copy, so callers may read it while the engine keeps journalling.
    return s.journal;
}

void clearCalls() {
    State& s = state();
    std::lock_guard<std::mutex> g(s.m);
    s.journal.clear();
}

std::vector<std::string> callsStartingWith(const std::string& prefix) {
    std::vector<std::string> out;
    for (std::string& c : calls())
        if (c.compare(0, prefix.size(), prefix) == 0) out.push_back(std::move(c));
    return out;
}

void setCode(const std::string& call, int code) {
    State& s = state();
    std::lock_guard<std::mutex> g(s.m);
    // 0 erases the entry, which gives the same answer as a name that was never scripted.
    if (code == 0)
        s.codes.erase(call);
    else
        s.codes[call] = code;
}

void setDevices(bool playback, std::vector<Device> devices) {
    State& s = state();
    std::lock_guard<std::mutex> g(s.m);
    (playback ? s.playback : s.recording) = std::move(devices);
}

void setDeviceVolume(bool playback, int volume) {
    State& s = state();
    std::lock_guard<std::mutex> g(s.m);
    (playback ? s.playbackVolume : s.recordingVolume) = volume;
}

bool engineAlive() {
    std::lock_guard<std::mutex> g(engineLock());
    return g_engine != nullptr;
}

// The engine lock is held while the task is queued, so the engine cannot be
// released in between; the event thread runs it later, and release joins that
// thread before the engine goes.
bool fire(std::function<void(agora::rtc::IRtcEngineEventHandler&)> fn) {
    // Returns false when there is no engine, or when the engine has no handler.
    return withEngine([&](Engine* e) { return e->fireEvent(std::move(fn)); }, false);
}

bool renderFrame(unsigned int uid, int width, int height, int rotation) {
    // Returns false when there is no engine or no registered observer.
    return withEngine([&](Engine* e) { return e->renderFrame(uid, width, height, rotation); },
                      false);
}

// Not under the engine lock (a queued task may release the engine): a test
// must not release the engine while it flushes.
bool flush(int timeoutMs) {
    Engine* e;
    {
        std::lock_guard<std::mutex> g(engineLock());
        e = g_engine;
    }
    // With no engine there is nothing to wait for, so the answer is true at once.
    return e ? e->flush(timeoutMs) : true;
}

int pushedFrameCount() {
    State& s = state();
    std::lock_guard<std::mutex> g(s.m);
    // Counts only frames that passed pushVideoFrame's checks.
    return s.pushed;
}

PushedFrame lastPushedFrame() {
    State& s = state();
    std::lock_guard<std::mutex> g(s.m);
    // A copy, so it stays unchanged while more frames are pushed.
    return s.lastPushed;
}

int recordingIndications() {
    State& s = state();
    std::lock_guard<std::mutex> g(s.m);
    // The number of periodic ticks since the last reset.
    return s.indications;
}

}  // namespace agora_sdk_script
