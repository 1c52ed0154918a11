/*
 * Implements IVideoInput with one process-wide synthetic camera object that input() creates on
 * first use; the exported C functions and the vistrel functions forward to it. m_ guards the
 * script and device state, and deliver_ is held for each frame hand-over and taken before m_, so
 * SetFrameSink returns only once no frame is going to the old sink. A paced camera runs run() on
 * its own thread, which sleeps on wake_ under m_ and delivers outside it; StopCapDevice wakes and
 * joins that thread.
 */
#include "platform/vistrel/video_input.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "platform/win/clock.h"
#include "platform/win/msgloop.h"
#include "platform/win/thread_name.h"

namespace {

void logf(const char* format, ...);

class SyntheticInput final : public IVideoInput {
public:
    // Both reserved arguments are ignored; a null names still gets the count.
    int ListDevices(std::vector<std::string>* names, int, int) override {
        std::lock_guard<std::mutex> g(m_);
        if (names) *names = script_.cameras;
        return static_cast<int>(script_.cameras.size());
    }
    void SetFrameSink(VideoInputCallback* sink) override {
        // Waits for a frame in flight, so that a removed sink is not called again.
        std::lock_guard<std::mutex> d(deliver_);
        // deliver_ is taken before m_ here, in the same order as deliverOne, so the two never wait
        // on each other.
        std::lock_guard<std::mutex> g(m_);
        sink_ = sink;
    }
    int StartCapDevice(int index, int, int, int* width, int* height, bool* flag) override {
        std::unique_lock<std::mutex> g(m_);
        // Counted before any check, so startCount includes refused and failed starts.
        ++starts_;
        if (open_) return 1;
        if (index < 0 || index >= static_cast<int>(script_.cameras.size())) return 2;
        if (script_.startResult) return script_.startResult;
        open_ = true;
        openedBy_ = win::currentThreadId();
        sequence_ = 0;
        if (width) *width = script_.width;
        if (height) *height = script_.height;
        if (flag) *flag = false;
        // Sized from the script: 640x480 in format 1 is 640*480*3 = 921600 bytes, in format 2 it
        // is 1228800. Filled before the paced thread starts, since deliverOne reads it without m_.
        frame_.assign(static_cast<std::size_t>(script_.width) * script_.height *
                          (script_.outputFormat == 2 ? 4 : 3),
                      0x80);
        if (script_.paced) {
            stop_ = false;
            // A rate of 0 or less from SetFrameRate falls back to 15, so run never divides by
            // zero.
            const int fps = fps_ > 0 ? fps_ : 15;
            thread_ = std::thread([this, fps] { run(fps); });
        }
        const std::string thrown = script_.startThrows;
        const int w = script_.width, h = script_.height;
        // Unlocked before logging and throwing; with startThrows set, the device stays open and a
        // paced thread keeps running.
        g.unlock();
        logf("camera %d opened %dx%d", index, w, h);
        if (!thrown.empty()) throw std::runtime_error(thrown);
        return 0;
    }
    void StopCapDevice() override {
        std::thread t;
        std::string thrown;
        {
            std::lock_guard<std::mutex> g(m_);
            open_ = false;
            stop_ = true;
            // The thread is taken out under m_ but joined after m_ is released, because run needs
            // m_ to wake and deliverOne needs it too; joining while holding it would hang.
            t = std::move(thread_);
            thrown = script_.stopThrows;
        }
        wake_.notify_all();
        if (t.joinable()) t.join();
        if (!thrown.empty()) throw std::runtime_error(thrown);
    }
    void SetWantedSize(int w, int h, int fw, int fh) override {
        std::lock_guard<std::mutex> g(m_);
        wanted_[0] = w;
        wanted_[1] = h;
        wanted_[2] = fw;
        wanted_[3] = fh;
    }
    void SetFrameRate(int fps) override {
        std::lock_guard<std::mutex> g(m_);
        fps_ = fps;
    }
    void GetFrameSize(int* width, int* height) override {
        std::lock_guard<std::mutex> g(m_);
        if (width) *width = open_ ? script_.width : 0;
        if (height) *height = open_ ? script_.height : 0;
    }
    int GetOutputFormat() override {
        std::lock_guard<std::mutex> g(m_);
        return script_.outputFormat;
    }
    bool IsDeviceOpened(unsigned* threadId) override {
        std::lock_guard<std::mutex> g(m_);
        if (threadId) *threadId = open_ ? openedBy_ : 0;
        return open_;
    }

    void setScript(const vistrel::CameraScript& s) {
        std::lock_guard<std::mutex> g(m_);
        script_ = s;
    }
    vistrel::CameraScript script() {
        std::lock_guard<std::mutex> g(m_);
        return script_;
    }
    int deliver(int n) {
        int done = 0;
        for (; done < n; ++done)
            if (!deliverOne()) break;
        return done;
    }
    void lastWanted(int* w, int* h, int* fw, int* fh, int* fps) {
        std::lock_guard<std::mutex> g(m_);
        if (w) *w = wanted_[0];
        if (h) *h = wanted_[1];
        if (fw) *fw = wanted_[2];
        if (fh) *fh = wanted_[3];
        if (fps) *fps = fps_;
    }
    int starts() {
        std::lock_guard<std::mutex> g(m_);
        return starts_;
    }
    std::string releaseThrows() {
        std::lock_guard<std::mutex> g(m_);
        return script_.releaseThrows;
    }

private:
    // Returns false only when no device is open, which ends deliver early; with no sink the frame
    // still counts and uses up its sequence number.
    bool deliverOne() {
        std::lock_guard<std::mutex> d(deliver_);
        VideoInputCallback* sink;
        std::uint32_t seq;
        {
            std::lock_guard<std::mutex> g(m_);
            if (!open_) return false;
            sink = sink_;
            seq = sequence_++;
        }
        if (sink)
            sink->OnCaptureFrame(frame_.data(), static_cast<std::uint32_t>(frame_.size()), seq,
                                 win::tickCount(), false);
        return true;
    }
    void run(int fps) {
        win::setThreadName(win::currentThreadId(), "vistrel-cap");
        // One frame per period, e.g. 1000000/30 = 33333 microseconds at 30 fps; next advances by
        // the period each turn, so the time a delivery takes does not add up as drift.
        const auto period = std::chrono::microseconds(1000000 / fps);
        auto next = std::chrono::steady_clock::now();
        for (;;) {
            next += period;
            {
                std::unique_lock<std::mutex> g(m_);
                // Returns as soon as StopCapDevice sets stop_ and notifies, else at the deadline;
                // the frame then goes out without m_ held.
                if (wake_.wait_until(g, next, [this] { return stop_; })) return;
            }
            deliverOne();
        }
    }

    std::mutex deliver_;  // held while a frame is handed over
    std::mutex m_;
    std::condition_variable wake_;
    vistrel::CameraScript script_;
    VideoInputCallback* sink_ = nullptr;
    bool open_ = false;
    bool stop_ = false;
    unsigned openedBy_ = 0;
    std::uint32_t sequence_ = 0;
    std::vector<std::uint8_t> frame_;  // written only while no device is open
    int wanted_[4] = {0, 0, 0, 0};
    int fps_ = 0;
    int starts_ = 0;
    std::thread thread_;
};

// Never destroyed: a capture thread may still deliver while the process exits.
SyntheticInput& input() {
    static auto* i = new SyntheticInput;
    return *i;
}

std::mutex& logMutex() {
    // Never destroyed, like the input object.
    static auto* m = new std::mutex;
    return *m;
}
VILogCallback logHook = nullptr;  // under logMutex()

void logf(const char* format, ...) {
    std::lock_guard<std::mutex> g(logMutex());
    if (!logHook) return;
    va_list args;
    va_start(args, format);
    // The hook runs under the log mutex, so SetLogCallback waits for a call in progress, and a
    // hook that calls SetLogCallback would lock the mutex twice. The level is always 1.
    logHook(1, format, args);
    va_end(args);
}

}  // namespace

extern "C" {

IVideoInput* GetVideoInput() {
    return &input();
}

void ReleaseVideoInput() {
    // Only throws the scripted text; the device and the input object are left as they are.
    const std::string thrown = input().releaseThrows();
    if (!thrown.empty()) throw std::runtime_error(thrown);
}

void SetLogCallback(VILogCallback callback) {
    std::lock_guard<std::mutex> g(logMutex());
    logHook = callback;
}
}

namespace vistrel {

void setScript(const CameraScript& s) {
    input().setScript(s);
}
CameraScript script() {
    return input().script();
}
int deliverFrames(int n) {
    return input().deliver(n);
}
void lastWanted(int* w, int* h, int* fw, int* fh, int* fps) {
    input().lastWanted(w, h, fw, fh, fps);
}
int startCount() {
    return input().starts();
}

}  // namespace vistrel
