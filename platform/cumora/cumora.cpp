// libcumora.so: the maker's media cloud library as this machine has it. Its
// engine does what a real one visibly does without a network: it keeps the
// calls it gets, runs an event thread (join and leave confirmations, speaker
// volumes of a generated tone, network quality, room statistics, device-test
// volumes) and a frame thread (a moving test pattern at the frame rate, for
// the local preview and for each scripted remote user), takes pushed video
// and audio, and lists devices that tests can change. Tests script return
// codes through CumoraControl.
#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/cumora/cumora_control.h"

// Gives the two factory functions C names and default visibility so they can be looked up by
// symbol name in the shared library.
#define CUMORA_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using Clock = std::chrono::steady_clock;

// Copies at most size - 1 bytes and always terminates: with size 4, "abcdef" becomes "abc". size
// must be at least 1, or size - 1 wraps around.
void copyText(char* to, std::size_t size, const std::string& from) {
    const std::size_t n = std::min(from.size(), size - 1);
    std::memcpy(to, from.data(), n);
    to[n] = '\0';
}

Velmor::AudioDeviceInfo audioDevice(std::uint32_t n, const std::string& id,
                                    const std::string& name) {
    Velmor::AudioDeviceInfo d{};
    // Data1 and the last Data4 byte carry n, the two parts guidText prints, so device 2 is
    // journalled as 5A510002-02.
    d.guid = {0x5a510000u + n, 0x1234, 0x5678, {0x9a, 0xbc, 0xde, 0xf0, 0, 0, 0, std::uint8_t(n)}};
    copyText(d.id, sizeof d.id, id);
    copyText(d.name, sizeof d.name, name);
    return d;
}

Velmor::VideoDeviceInfo videoDevice(int index, const std::string& name) {
    Velmor::VideoDeviceInfo d{};
    copyText(d.name, sizeof d.name, name);
    d.index = index;
    return d;
}

// A thread that runs posted tasks and one periodic tick until stopped.
class Worker {
public:
    // Does nothing while a thread exists; stop moves the thread out, so a later start makes a new
    // one. m_periodMs starts at 0, so a fresh worker ticks only after setPeriod gives a positive
    // period.
    void start(const char* name, std::function<void()> tick) {
        std::lock_guard<std::mutex> g(m_lock);
        if (m_thread.joinable()) return;
        m_stop = false;
        m_tick = std::move(tick);
        // The name pointer is read on the new thread, so it must outlive the start call; both
        // callers pass string literals.
        m_thread = std::thread([this, name] {
            pthread_setname_np(pthread_self(), name);
            run();
        });
    }
    void stop() {
        std::thread t;
        {
            std::lock_guard<std::mutex> g(m_lock);
            m_stop = true;
            // The thread is moved out under the lock but joined outside it, because run needs the
            // lock to see m_stop and leave its loop.
            t = std::move(m_thread);
        }
        m_wake.notify_all();
        if (t.joinable()) t.join();
        std::lock_guard<std::mutex> g(m_lock);
        // Queued and delayed work left at stop is dropped, and callers blocked in flush are woken.
        m_tasks.clear();
        m_delayed.clear();
        m_idle.notify_all();
    }
    bool running() const {
        std::lock_guard<std::mutex> g(m_lock);
        return m_thread.joinable() && !m_stop;
    }
    // False when the thread does not run.
    bool post(std::function<void()> task) {
        std::lock_guard<std::mutex> g(m_lock);
        if (!m_thread.joinable() || m_stop) return false;
        m_tasks.push_back(std::move(task));
        m_wake.notify_all();
        return true;
    }
    // Runs `task` on the thread after `ms` milliseconds.
    bool postAfter(int ms, std::function<void()> task) {
        std::lock_guard<std::mutex> g(m_lock);
        if (!m_thread.joinable() || m_stop) return false;
        // Once due, run moves the task into the normal queue, so it still waits behind tasks
        // posted earlier.
        m_delayed.emplace(Clock::now() + std::chrono::milliseconds(ms), std::move(task));
        m_wake.notify_all();
        return true;
    }
    // Waits until the queue is empty and no task runs, or the worker stops; delayed tasks and
    // ticks are not waited for.
    void flush() {
        std::unique_lock<std::mutex> g(m_lock);
        m_idle.wait(g, [this] { return (m_tasks.empty() && !m_busy) || m_stop; });
    }
    void setPeriod(int ms) {
        std::lock_guard<std::mutex> g(m_lock);
        m_periodMs = ms;
        // The first tick comes one full period after this call; a period of 0 or less turns the
        // tick off.
        m_next = Clock::now() + std::chrono::milliseconds(ms);
        m_wake.notify_all();
    }

private:
    // Each pass does one thing in priority order: run a queued task, else move the earliest due
    // delayed task into the queue, else tick if due, else sleep until the next due time.
    void run() {
        std::unique_lock<std::mutex> g(m_lock);
        while (!m_stop) {
            if (!m_tasks.empty()) {
                auto task = std::move(m_tasks.front());
                m_tasks.pop_front();
                m_busy = true;
                // The lock is released while a task or the tick runs, so they can post more work
                // and call into the engine without deadlock.
                g.unlock();
                task();
                g.lock();
                m_busy = false;
                if (m_tasks.empty()) m_idle.notify_all();
                continue;
            }
            if (!m_delayed.empty() && m_delayed.begin()->first <= Clock::now()) {
                m_tasks.push_back(std::move(m_delayed.begin()->second));
                m_delayed.erase(m_delayed.begin());
                continue;
            }
            if (m_periodMs > 0 && Clock::now() >= m_next) {
                // The next tick is timed from now, so a late tick pushes later ticks back rather
                // than being caught up.
                m_next = Clock::now() + std::chrono::milliseconds(m_periodMs);
                g.unlock();
                m_tick();
                g.lock();
                continue;
            }
            // With neither a tick period nor delayed tasks the thread sleeps until post, setPeriod
            // or stop notify it.
            Clock::time_point until = Clock::time_point::max();
            if (m_periodMs > 0) until = m_next;
            if (!m_delayed.empty()) until = std::min(until, m_delayed.begin()->first);
            if (until == Clock::time_point::max())
                m_wake.wait(g);
            else
                m_wake.wait_until(g, until);
        }
    }

    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    // m_tasks runs in posting order; m_delayed is ordered by due time, with equal times kept in
    // posting order.
    std::deque<std::function<void()>> m_tasks;
    std::multimap<Clock::time_point, std::function<void()>> m_delayed;
    std::function<void()> m_tick;
    std::thread m_thread;
    bool m_stop = false;
    // True while a task runs without the lock, so flush does not return between popping a task and
    // finishing it.
    bool m_busy = false;
    int m_periodMs = 0;
    Clock::time_point m_next;
};

// The engine, both device managers and the test control are one object; the device-manager getters
// return this. All state is guarded by m_lock, and handler and observer calls are made with the
// lock released.
class CumoraEngine final : public Velmor::IVelmorEngine,
                           public Velmor::IVelmorAudioDeviceManager,
                           public Velmor::IVelmorVideoDeviceManager,
                           public CumoraControl {
public:
    // Starts from the same defaults that reset restores.
    CumoraEngine() { reset(); }

    // ---- engine ----
    int init(const char* appId, int mode, Velmor::IVelmorEventHandler* handler) override {
        // Each entry point first journals the call and takes the next scripted code; a nonzero
        // code returns before any state changes.
        const int code = called("init", {text(appId), std::to_string(mode)});
        if (code != 0) return code;
        // A missing appId or handler fails with -2 although the call is already journalled.
        if (!appId || !handler) return -2;
        {
            std::lock_guard<std::mutex> g(m_lock);
            m_handler = handler;
            m_inited = true;
        }
        // The event thread ticks statsTick and the frame thread frameTick, at the periods
        // applyIntervals then sets, by default 1000 ms and 66 ms.
        m_events.start("CumoraEvents", [this] { statsTick(); });
        m_frames.start("CumoraFrames", [this] { frameTick(); });
        applyIntervals();
        return 0;
    }
    int deInit() override {
        const int code = called("deInit", {});
        // Joined before returning: no event or frame reaches the handler later.
        m_events.stop();
        m_frames.stop();
        // Teardown happens whatever code was scripted; the journal, scripts, devices and counters
        // are kept, and only reset clears them.
        std::lock_guard<std::mutex> g(m_lock);
        m_inited = false;
        m_inChannel = false;
        m_preview = false;
        m_videoEnabled = false;
        m_handler = nullptr;
        m_observer = nullptr;
        m_micTestMs = m_playerTestMs = 0;
        return code;
    }
    // The pointer is stored even when a nonzero code is scripted; the journal records only whether
    // one was given.
    int registerVideoFrameObserver(Velmor::IVideoFrameObserver* observer) override {
        const int code = called("registerVideoFrameObserver", {observer ? "observer" : "null"});
        std::lock_guard<std::mutex> g(m_lock);
        m_observer = observer;
        return code;
    }
    int setLogPath(const char* folder) override { return called("setLogPath", {text(folder)}); }
    int setChannelProfile(int profile, int role) override {
        return called("setChannelProfile", {std::to_string(profile), std::to_string(role)});
    }
    int setReportOption(int intervalMs, int option) override {
        return called("setReportOption", {std::to_string(intervalMs), std::to_string(option)});
    }
    Velmor::IVelmorAudioDeviceManager* getAudioDeviceManager() override {
        called("getAudioDeviceManager", {});
        return this;
    }
    Velmor::IVelmorVideoDeviceManager* getVideoDeviceManager() override {
        called("getVideoDeviceManager", {});
        return this;
    }
    int configureJoin(int option) override {
        return called("configureJoin", {std::to_string(option)});
    }
    int setDefaultMuteAllRemoteAudioStreams(bool muted) override {
        return called("setDefaultMuteAllRemoteAudioStreams", {flag(muted)});
    }
    int setDefaultMuteAllRemoteVideoStreams(bool muted) override {
        return called("setDefaultMuteAllRemoteVideoStreams", {flag(muted)});
    }
    int prepareJoin(int option) override { return called("prepareJoin", {std::to_string(option)}); }
    int joinChannel(const char* token, int info, const char* room, const char* uid) override {
        const int code =
            called("joinChannel", {text(token), std::to_string(info), text(room), text(uid)});
        if (code != 0) return code;
        // Room and uid are copied because the caller's pointers need not live until the event
        // thread sends the confirmation.
        const std::string r = text(room), u = text(uid);
        {
            std::lock_guard<std::mutex> g(m_lock);
            m_inChannel = true;
            m_room = r;
            m_uid = u;
        }
        // Before init the event thread does not run, so the confirmation is dropped while the
        // channel state still changes.
        m_events.post([this, r, u] {
            withHandler([&](auto& h) { h.onJoinRoomSuccess(r.c_str(), u.c_str(), 120); });
        });
        return 0;
    }
    int leaveChannel() override {
        const int code = called("leaveChannel", {});
        if (code != 0) return code;
        {
            std::lock_guard<std::mutex> g(m_lock);
            m_inChannel = false;
        }
        m_events.post([this] { withHandler([](auto& h) { h.onLeaveRoom(); }); });
        return 0;
    }
    int enableAudio() override { return called("enableAudio", {}); }
    int enableVideo() override {
        const int code = called("enableVideo", {});
        // Local frames need both this flag and m_preview; see frameTick.
        if (code == 0) setFlag(m_videoEnabled, true);
        return code;
    }
    int startPreview() override {
        const int code = called("startPreview", {});
        if (code == 0) setFlag(m_preview, true);
        return code;
    }
    int stopPreview() override {
        const int code = called("stopPreview", {});
        if (code == 0) setFlag(m_preview, false);
        return code;
    }
    int setupLocalVideo(const Velmor::VideoCanvas& c) override {
        return called("setupLocalVideo",
                      {pointer(c.window), std::to_string(c.renderMode), text(c.uid)});
    }
    int setupRemoteVideo(const Velmor::VideoCanvas& c) override {
        return called("setupRemoteVideo",
                      {pointer(c.window), std::to_string(c.renderMode), text(c.uid)});
    }
    int setExternalVideoSource(bool enable, const Velmor::ExternalVideoSource& s) override {
        return called("setExternalVideoSource",
                      {flag(enable), std::to_string(s.reserved0), std::to_string(s.reserved1),
                       std::to_string(s.width), std::to_string(s.height), std::to_string(s.bitrate),
                       std::to_string(s.reserved2)});
    }
    int pushVideoFrame(std::uint8_t* const planes[3], const int strides[3],
                       std::uint32_t timeStamp) override {
        // Frames are not journalled (one line per frame would swamp tests).
        const int code = scripted("pushVideoFrame");
        // The counters are updated even when a nonzero code is scripted.
        std::lock_guard<std::mutex> g(m_lock);
        ++m_counters.videoFramesPushed;
        m_counters.lastVideoTimeStamp = timeStamp;
        std::copy(strides, strides + 3, m_counters.lastVideoStrides);
        // Sums strides[0] bytes of the Y plane, its first row with any padding, so tests can tell
        // frames apart without copying the picture.
        std::uint64_t sum = 0;
        if (planes && planes[0])
            for (int x = 0; x < strides[0]; ++x) sum += planes[0][x];
        m_counters.lastVideoChecksum = sum;
        return code;
    }
    int setExternalAudioSource(bool enable, const Velmor::ExternalAudioSource& s) override {
        return called("setExternalAudioSource",
                      {flag(enable), std::to_string(s.sampleRate), std::to_string(s.channels),
                       std::to_string(s.bitsPerSample), flag(s.enabled)});
    }
    int pushAudioFrame(const void* data, int length, std::uint32_t) override {
        const int code = scripted("pushAudioFrame");
        std::lock_guard<std::mutex> g(m_lock);
        // Only calls with data and a positive length are counted; the others still return the
        // scripted code.
        if (data && length > 0) {
            ++m_counters.audioFramesPushed;
            m_counters.audioBytesPushed += static_cast<std::uint64_t>(length);
        }
        return code;
    }
    int setVideoEncoderConfiguration(const Velmor::VideoEncoderConfiguration& c) override {
        return called("setVideoEncoderConfiguration",
                      {std::to_string(c.kind), std::to_string(c.mode)});
    }
    int muteLocalAudioStream(bool muted) override {
        return called("muteLocalAudioStream", {flag(muted)});
    }
    int muteLocalVideoStream(bool muted) override {
        return called("muteLocalVideoStream", {flag(muted)});
    }
    int muteRemoteAudioStream(const char* uid, bool muted) override {
        return called("muteRemoteAudioStream", {text(uid), flag(muted)});
    }
    int muteRemoteVideoStream(const char* uid, bool muted) override {
        return called("muteRemoteVideoStream", {text(uid), flag(muted)});
    }

    // ---- audio device manager ----
    int enumInputDevices(Velmor::AudioDeviceInfo* out) override {
        called("enumInputDevices", {});
        std::lock_guard<std::mutex> g(m_lock);
        return fill(m_inputs, out);
    }
    int enumOutputDevices(Velmor::AudioDeviceInfo* out) override {
        called("enumOutputDevices", {});
        std::lock_guard<std::mutex> g(m_lock);
        return fill(m_outputs, out);
    }
    int openInputDevice(const win::GUID* guid) override {
        return called("openInputDevice", {guidText(guid)});
    }
    int openOutputDevice(const win::GUID* guid) override {
        return called("openOutputDevice", {guidText(guid)});
    }
    int setInputtingVolume(int v) override {
        return setVolume("setInputtingVolume", m_inputVolume, v);
    }
    int setOuttingVolume(int v) override {
        return setVolume("setOuttingVolume", m_outputVolume, v);
    }
    int getInputtingVolume(int* v) override {
        return getVolume("getInputtingVolume", m_inputVolume, v);
    }
    int getOuttingVolume(int* v) override {
        return getVolume("getOuttingVolume", m_outputVolume, v);
    }
    int startInputDeviceTest(int intervalMs) override {
        const int code = called("startInputDeviceTest", {std::to_string(intervalMs)});
        // The volume chain starts only on success; startTest sets the interval floor.
        if (code == 0) startTest(m_micTestMs, intervalMs, true);
        return code;
    }
    int stopInputDeviceTest() override {
        const int code = called("stopInputDeviceTest", {});
        std::lock_guard<std::mutex> g(m_lock);
        // An interval of 0 ends the chain: the next testTick sees it and schedules no more.
        m_micTestMs = 0;
        return code;
    }
    int startOutputDeviceTest(int intervalMs, const char* path) override {
        const int code = called("startOutputDeviceTest", {std::to_string(intervalMs), text(path)});
        if (code == 0) startTest(m_playerTestMs, intervalMs, false);
        return code;
    }
    int stopOutputDeviceTest() override {
        const int code = called("stopOutputDeviceTest", {});
        std::lock_guard<std::mutex> g(m_lock);
        m_playerTestMs = 0;
        return code;
    }

    // ---- video device manager ----
    int enumVideoDevices(Velmor::VideoDeviceInfo* out) override {
        called("enumVideoDevices", {});
        std::lock_guard<std::mutex> g(m_lock);
        // Same cap and null handling as fill, for cameras.
        const int n = std::min<int>(static_cast<int>(m_cameras.size()), Velmor::kMaxDeviceRecords);
        if (out) std::copy(m_cameras.begin(), m_cameras.begin() + n, out);
        return n;
    }

    // ---- control ----
    void reset() override {
        // Restores the default devices, intervals, volumes and counters and empties the journal
        // and scripts; handler, observer and channel state stay. New intervals reach running
        // workers only through setIntervals or the next init.
        std::lock_guard<std::mutex> g(m_lock);
        m_calls.clear();
        m_scripts.clear();
        m_inputs = {audioDevice(1, "{0.0.1.00000000}.{mic-1}", "Microphone (Built-in)"),
                    audioDevice(2, "{0.0.1.00000000}.{mic-2}", "Headset Microphone")};
        m_outputs = {audioDevice(11, "{0.0.0.00000000}.{spk-1}", "Speakers (Built-in)"),
                     audioDevice(12, "{0.0.0.00000000}.{spk-2}", "Headphones")};
        m_cameras = {videoDevice(0, "Integrated Camera")};
        m_frameMs = 66;
        m_statsMs = 1000;
        m_remoteUsers.clear();
        m_counters = {};
        m_inputVolume = m_outputVolume = 200;
        m_frameNo = 0;
    }
    std::vector<Call> calls() const override {
        std::lock_guard<std::mutex> g(m_lock);
        return m_calls;
    }
    void clearCalls() override {
        std::lock_guard<std::mutex> g(m_lock);
        m_calls.clear();
    }
    // Codes queue per operation name: scripting joinChannel with 5 twice makes the next two joins
    // return 5 and the third 0.
    void scriptCode(const std::string& op, int code) override {
        std::lock_guard<std::mutex> g(m_lock);
        m_scripts[op].push_back(code);
    }
    void setInputDevices(const std::vector<Velmor::AudioDeviceInfo>& d) override {
        std::lock_guard<std::mutex> g(m_lock);
        m_inputs = d;
    }
    void setOutputDevices(const std::vector<Velmor::AudioDeviceInfo>& d) override {
        std::lock_guard<std::mutex> g(m_lock);
        m_outputs = d;
    }
    void setVideoDevices(const std::vector<Velmor::VideoDeviceInfo>& d) override {
        std::lock_guard<std::mutex> g(m_lock);
        m_cameras = d;
    }
    void setIntervals(int frameMs, int statsMs) override {
        {
            // A period of 0 or less stops that tick; the stored values are applied again at init.
            std::lock_guard<std::mutex> g(m_lock);
            m_frameMs = frameMs;
            m_statsMs = statsMs;
        }
        applyIntervals();
    }
    void setRemoteUsers(const std::vector<std::string>& uids) override {
        std::lock_guard<std::mutex> g(m_lock);
        m_remoteUsers = uids;
    }
    void postEvent(std::function<void(Velmor::IVelmorEventHandler&)> event) override {
        // The event runs on the event thread with whatever handler is set then; it is dropped when
        // the thread does not run or no handler is set.
        m_events.post([this, event] { withHandler(event); });
    }
    // Waits for posted events only, not for device-test volumes scheduled with postAfter.
    void flushEvents() override { m_events.flush(); }
    void runOnFrameThread(std::function<void(Velmor::IVideoFrameObserver&)> task) override {
        // Runs task on the frame thread and blocks until it has run, so observer calls share the
        // thread that delivers frames. Called from the frame thread itself it would wait forever,
        // since the task queues behind the caller.
        std::mutex m;
        std::condition_variable cv;
        bool done = false;
        const bool posted = m_frames.post([&] {
            Velmor::IVideoFrameObserver* o;
            {
                std::lock_guard<std::mutex> g(m_lock);
                o = m_observer;
            }
            // With no observer the task is skipped, but completion is still signalled so the
            // caller returns.
            if (o) task(*o);
            std::lock_guard<std::mutex> g(m);
            done = true;
            cv.notify_all();
        });
        // When the frame thread does not run nothing is posted and the task is skipped.
        if (!posted) return;
        std::unique_lock<std::mutex> g(m);
        cv.wait(g, [&] { return done; });
    }
    Counters counters() const override {
        std::lock_guard<std::mutex> g(m_lock);
        return m_counters;
    }
    bool isInited() const override {
        std::lock_guard<std::mutex> g(m_lock);
        return m_inited;
    }
    bool inChannel() const override {
        std::lock_guard<std::mutex> g(m_lock);
        return m_inChannel;
    }
    // Vertical bars that move one step a frame over a luma ramp, grey chroma
    // tinted by the frame number: every row and frame differ.
    void fillPattern(Velmor::VideoFrame& f, std::uint64_t n) override {
        for (int y = 0; y < f.height; ++y) {
            std::uint8_t* row = f.yBuffer + static_cast<std::ptrdiff_t>(y) * f.yStride;
            for (int x = 0; x < f.width; ++x) {
                // Bars are 32 pixels wide and shift 4 pixels a frame: at n = 0 columns 0-31 carry
                // the ramp and 32-63 are 235, at n = 1 the ramp covers columns 0-27.
                const bool bar = ((x + static_cast<int>(n * 4)) / 32) % 2 == 0;
                // The ramp runs from 16 on the top row to 215 on row 479 of a 480-row frame.
                row[x] =
                    static_cast<std::uint8_t>(bar ? 16 + (y * 200) / std::max(1, f.height) : 235);
            }
        }
        // Chroma planes are half size rounded up, so a 5-pixel-wide frame gets 3 chroma columns; U
        // is 128 + n mod 64 and V is 128 - n mod 64, so frame 70 gives 134 and 122.
        const int ch = (f.height + 1) / 2, cw = (f.width + 1) / 2;
        for (int y = 0; y < ch; ++y) {
            std::memset(f.uBuffer + static_cast<std::ptrdiff_t>(y) * f.uStride,
                        static_cast<int>(128 + n % 64), static_cast<std::size_t>(cw));
            std::memset(f.vBuffer + static_cast<std::ptrdiff_t>(y) * f.vStride,
                        static_cast<int>(128 - n % 64), static_cast<std::size_t>(cw));
        }
    }

private:
    // A null string is journalled as "(null)" instead of being read.
    static std::string text(const char* s) { return s ? s : "(null)"; }
    static std::string flag(bool b) { return b ? "1" : "0"; }
    static std::string pointer(const void* p) {
        std::ostringstream o;
        o << p;
        return o.str();
    }
    static std::string guidText(const win::GUID* g) {
        if (!g) return "(null)";
        char buf[40];
        // Only Data1 and the last Data4 byte are printed, enough to tell apart the devices
        // audioDevice builds.
        std::snprintf(buf, sizeof buf, "%08X-%02X", g->Data1, g->Data4[7]);
        return buf;
    }
    // Returns the device count capped at kMaxDeviceRecords and copies that many entries when out
    // is not null; with a null out only the count comes back.
    static int fill(const std::vector<Velmor::AudioDeviceInfo>& from,
                    Velmor::AudioDeviceInfo* out) {
        const int n = std::min<int>(static_cast<int>(from.size()), Velmor::kMaxDeviceRecords);
        if (out) std::copy(from.begin(), from.begin() + n, out);
        return n;
    }

    // Pops the next code scripted for op; with none queued the call succeeds with 0.
    int scripted(const std::string& op) {
        std::lock_guard<std::mutex> g(m_lock);
        auto it = m_scripts.find(op);
        if (it == m_scripts.end() || it->second.empty()) return 0;
        const int code = it->second.front();
        it->second.pop_front();
        return code;
    }
    // Arguments are joined with commas in order, so joinChannel("t", 1, "r", "u") is journalled as
    // t,1,r,u. The call is recorded before the code is taken, so failed calls appear too.
    int called(const std::string& op, std::initializer_list<std::string> args) {
        std::string joined;
        bool first = true;
        for (const std::string& a : args) {
            if (!first) joined += ',';
            joined += a;
            first = false;
        }
        {
            std::lock_guard<std::mutex> g(m_lock);
            m_calls.push_back({op, joined});
        }
        return scripted(op);
    }
    void setFlag(bool& f, bool v) {
        std::lock_guard<std::mutex> g(m_lock);
        f = v;
    }
    int setVolume(const char* op, int& slot, int v) {
        const int code = called(op, {std::to_string(v)});
        if (code != 0) return code;
        // The range is checked only after the scripted code, so setInputtingVolume(300) is
        // journalled, returns -2 and keeps the old volume.
        if (v < 0 || v > 255) return -2;
        std::lock_guard<std::mutex> g(m_lock);
        slot = v;
        return 0;
    }
    int getVolume(const char* op, int& slot, int* v) {
        const int code = called(op, {});
        if (code != 0) return code;
        // A null out pointer gives -2 and nothing is written.
        if (!v) return -2;
        std::lock_guard<std::mutex> g(m_lock);
        *v = slot;
        return 0;
    }
    void startTest(int& slot, int intervalMs, bool mic) {
        {
            std::lock_guard<std::mutex> g(m_lock);
            // Intervals below 10 ms are raised to 10, so 0 gives a volume every 10 ms.
            slot = std::max(intervalMs, 10);
        }
        // The first volume comes at once on the event thread; testTick then reschedules itself.
        m_events.post([this, mic] { testTick(mic); });
    }
    template <typename F>
    void withHandler(F&& f) {
        Velmor::IVelmorEventHandler* h;
        {
            std::lock_guard<std::mutex> g(m_lock);
            h = m_handler;
        }
        // The pointer is read under the lock but called without it, so handlers may call back into
        // the engine; deInit clears it only after joining both workers.
        if (h) f(*h);
    }
    // Reads both periods under the lock and hands them to the workers outside it, since setPeriod
    // takes each worker's own lock.
    void applyIntervals() {
        int frameMs, statsMs;
        {
            std::lock_guard<std::mutex> g(m_lock);
            frameMs = m_frameMs;
            statsMs = m_statsMs;
        }
        m_frames.setPeriod(frameMs);
        m_events.setPeriod(statsMs);
    }

    // The level of a 440 Hz tone whose loudness swells and fades over two
    // seconds, as a 0-255 volume.
    static int toneVolume() {
        using namespace std::chrono;
        const double t = duration<double>(Clock::now().time_since_epoch()).count();
        // The envelope has a 2-second period: 0 where the sine is -1 and 1 where it is +1.
        const double envelope = 0.5 + 0.5 * std::sin(2 * M_PI * t / 2.0);
        double peak = 0;
        // The peak magnitude over 48 samples is scaled by the envelope: at full envelope with a
        // sample near a crest the result is about 255, and at zero envelope it is 0.
        for (int i = 0; i < 48; ++i)  // one millisecond at 48 kHz
            peak =
                std::max(peak, std::fabs(envelope * std::sin(2 * M_PI * 440 * (t + i / 48000.0))));
        return static_cast<int>(std::lround(peak * 255));
    }

    void testTick(bool mic) {
        int interval;
        {
            std::lock_guard<std::mutex> g(m_lock);
            interval = mic ? m_micTestMs : m_playerTestMs;
        }
        // An interval of 0 means the test was stopped or deInit ran, which ends the chain.
        if (interval <= 0) return;
        const int v = toneVolume();
        withHandler([&](Velmor::IVelmorEventHandler& h) {
            if (mic)
                h.onMicTestVolume(v);
            else
                h.onPlayerTestVolume(v);
        });
        // Once the worker stops, postAfter returns false and the chain ends.
        m_events.postAfter(interval, [this, mic] { testTick(mic); });
    }

    void statsTick() {
        std::vector<std::string> remotes;
        {
            std::lock_guard<std::mutex> g(m_lock);
            // Statistics are reported only inside a channel.
            if (!m_inChannel) return;
            remotes = m_remoteUsers;
        }
        // Entry 0 is the local user with uid "0"; remote users follow in the order setRemoteUsers
        // gave.
        std::vector<Velmor::SpeakerVolume> speakers(1 + remotes.size());
        copyText(speakers[0].uid, sizeof speakers[0].uid, "0");
        speakers[0].volume = toneVolume();
        for (std::size_t i = 0; i < remotes.size(); ++i) {
            copyText(speakers[i + 1].uid, sizeof speakers[i + 1].uid, remotes[i]);
            // Each remote gets the complement of the local level: a local 200 makes every remote
            // 55.
            speakers[i + 1].volume = 255 - speakers[0].volume;
        }
        // Fixed statistics; only the speaker levels change from tick to tick.
        Velmor::RoomStats stats{820, 1640, 48, 48, 772, 1592};
        withHandler([&](Velmor::IVelmorEventHandler& h) {
            h.onSpeakerVolumes(speakers.data(), static_cast<unsigned>(speakers.size()),
                               speakers[0].volume);
            h.onNetworkQuality("0", 1, 1);
            for (const std::string& u : remotes) h.onNetworkQuality(u.c_str(), 2, 1);
            h.onRoomStats(stats);
        });
    }

    void frameTick() {
        Velmor::IVideoFrameObserver* o;
        std::vector<std::string> remotes;
        bool local, remote;
        std::uint64_t n;
        {
            std::lock_guard<std::mutex> g(m_lock);
            o = m_observer;
            local = m_preview && m_videoEnabled;
            remote = m_inChannel;
            remotes = m_remoteUsers;
            // The frame number advances on every tick, also without an observer, so the pattern
            // keeps moving.
            n = m_frameNo++;
        }
        if (!o) return;
        constexpr int kW = 640, kH = 480;
        // One 460800-byte buffer, allocated on the first delivered frame, holds the 640x480 Y
        // plane followed by two quarter-size chroma planes.
        if (m_picture.empty()) m_picture.resize(kW * kH * 3 / 2);
        // U starts after the 307200 Y bytes and V after a further 76800, each chroma row 320 bytes
        // wide.
        Velmor::VideoFrame f{0,
                             kW,
                             kH,
                             kW,
                             kW / 2,
                             kW / 2,
                             m_picture.data(),
                             m_picture.data() + kW * kH,
                             m_picture.data() + kW * kH * 5 / 4};
        fillPattern(f, n);
        // Local frames go out only while previewing with video enabled; each delivery is counted
        // after the observer returns.
        if (local) {
            o->onCaptureVideoFrame(f);
            std::lock_guard<std::mutex> g(m_lock);
            ++m_counters.captureFramesDelivered;
        }
        // In a channel every scripted remote user gets the same frame, one count per user; the
        // next tick reuses the buffer.
        if (remote) {
            for (const std::string& u : remotes) {
                o->onRenderVideoFrame(u.c_str(), f);
                std::lock_guard<std::mutex> g(m_lock);
                ++m_counters.renderFramesDelivered;
            }
        }
    }

    mutable std::mutex m_lock;
    // Journal of every call except pushed frames, read through calls().
    std::vector<Call> m_calls;
    // Per-operation queues of return codes, consumed front first by scripted.
    std::map<std::string, std::deque<int>> m_scripts;
    std::vector<Velmor::AudioDeviceInfo> m_inputs, m_outputs;
    std::vector<Velmor::VideoDeviceInfo> m_cameras;
    std::vector<std::string> m_remoteUsers;
    Counters m_counters;
    Velmor::IVelmorEventHandler* m_handler = nullptr;
    Velmor::IVideoFrameObserver* m_observer = nullptr;
    bool m_inited = false, m_inChannel = false, m_preview = false, m_videoEnabled = false;
    std::string m_room, m_uid;
    int m_frameMs = 66, m_statsMs = 1000;
    // Device-test intervals; 0 means that test is off.
    int m_micTestMs = 0, m_playerTestMs = 0;
    int m_inputVolume = 200, m_outputVolume = 200;
    std::uint64_t m_frameNo = 0;
    std::vector<std::uint8_t> m_picture;  // frame thread only
    // m_events carries join and leave confirmations, posted events, device-test volumes and
    // statsTick; m_frames carries frameTick and runOnFrameThread tasks.
    Worker m_events;
    Worker m_frames;
};

CumoraEngine& engine() {
    // Never destroyed: the engine's threads may still run at process exit.
    static CumoraEngine* e = new CumoraEngine;
    return *e;
}

}  // namespace

// Both exports return the same engine, so what tests script through the control applies to the
// engine the program uses.
CUMORA_EXPORT Velmor::IVelmorEngine* createEngine() {
    return &engine();
}

CUMORA_EXPORT CumoraControl* cumoraControl() {
    return &engine();
}
