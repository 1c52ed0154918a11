/*
 * Chooses the process's audio output and implements NullOutput, an output with no device behind
 * it. createOutput tries a factory set by tests, under its own mutex, before it reads the
 * "plataudio" setting. NullOutput keeps its stream state under m_ and holds call_ through each
 * callback, so stop can wait one out. With paced options, start runs pace on a thread that ticks
 * once per buffer period until stop is called or a callback returns non-zero.
 */
#include "platform/audio/audio_output.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <utility>

#include "platform/win/msgloop.h"
#include "platform/win/settings.h"
#include "platform/win/thread_name.h"

namespace audio {

namespace {

std::mutex& factoryMutex() {
    static std::mutex m;
    return m;
}
std::function<std::unique_ptr<Output>()>& factory() {
    static auto* f = new std::function<std::unique_ptr<Output>()>;
    return *f;
}

}  // namespace

std::unique_ptr<Output> createOutput() {
    {
        std::lock_guard<std::mutex> g(factoryMutex());
        // The factory runs with the mutex held, so a factory must not call createOutput or
        // setOutputFactory itself.
        if (factory()) return factory()();
    }
    // Only the exact value "null" picks NullOutput; any other value, the default included, goes to
    // RtAudio.
    if (win::settingString("plataudio", "output", "rtaudio") == "null")
        return std::make_unique<NullOutput>();
    return createRtAudioOutput();
}

void setOutputFactory(std::function<std::unique_ptr<Output>()> f) {
    std::lock_guard<std::mutex> g(factoryMutex());
    factory() = std::move(f);
}

NullOutput::NullOutput(Options options) : options_(std::move(options)) {}

NullOutput::~NullOutput() {
    close();
}

bool NullOutput::open(unsigned, unsigned channels, unsigned rate, unsigned* bufferFrames,
                      RenderCallback callback, std::string* error) {
    std::lock_guard<std::mutex> g(m_);
    // The configured open error wins, then "already open", then the parameter checks; the device
    // number is ignored.
    if (!options_.openError.empty() || open_ || channels == 0 || rate == 0 || !bufferFrames ||
        *bufferFrames == 0) {
        if (error)
            *error = !options_.openError.empty() ? options_.openError
                     : open_                     ? "a stream is open already"
                                                 : "invalid stream parameters";
        return false;
    }
    // A fixed device size overrides the request and is written back, so the caller sees what was
    // taken.
    if (options_.bufferFrames) *bufferFrames = options_.bufferFrames;
    channels_ = channels;
    rate_ = rate;
    frames_ = *bufferFrames;
    callback_ = std::move(callback);
    // One float per channel per frame: 480 frames of 2 channels give 960 values.
    buffer_.assign(static_cast<std::size_t>(frames_) * channels_, 0.0f);
    open_ = true;
    return true;
}

bool NullOutput::start(std::string* error) {
    std::lock_guard<std::mutex> g(m_);
    if (!options_.startError.empty() || !open_ || running_) {
        if (error) *error = !options_.startError.empty() ? options_.startError : "wrong state";
        return false;
    }
    running_ = true;
    if (options_.paced) {
        stopThread_ = false;
        thread_ = std::thread([this] { pace(); });
    }
    return true;
}

bool NullOutput::stop() {
    std::thread t;
    {
        std::lock_guard<std::mutex> g(m_);
        if (!running_) return false;
        running_ = false;
        stopThread_ = true;
        t = std::move(thread_);
    }
    wake_.notify_all();
    // The thread is joined outside m_ because pace takes m_ to wait. A thread cannot join itself,
    // so on the pacing thread it is detached instead. Taking call_ below then waits for a running
    // tick; any later tick finds running_ false and calls nothing.
    if (t.joinable() && t.get_id() != std::this_thread::get_id())
        t.join();
    else if (t.joinable())
        t.detach();
    // A tick from another thread may still be inside the callback.
    std::lock_guard<std::mutex> wait(call_);
    return true;
}

void NullOutput::close() {
    stop();
    std::lock_guard<std::mutex> g(m_);
    open_ = false;
    callback_ = nullptr;
}

bool NullOutput::isOpen() const {
    std::lock_guard<std::mutex> g(m_);
    return open_;
}

bool NullOutput::isRunning() const {
    std::lock_guard<std::mutex> g(m_);
    return running_;
}

bool NullOutput::tick(bool underflow) {
    std::lock_guard<std::mutex> call(call_);
    RenderCallback cb;
    std::vector<float> buf;
    unsigned frames;
    {
        std::lock_guard<std::mutex> g(m_);
        if (!running_ || !callback_) return false;
        cb = callback_;
        // The callback gets a fresh zeroed copy and runs without m_, so it may call this object's
        // getters; call_ still keeps ticks one at a time.
        buf.assign(buffer_.size(), 0.0f);
        frames = frames_;
    }
    const int rc = cb(buf.data(), frames, underflow);
    std::lock_guard<std::mutex> g(m_);
    buffer_ = std::move(buf);
    ++calls_;
    // A non-zero result ends the stream as RtAudio does; tick still returns true because a
    // callback ran.
    if (rc != 0) running_ = false;
    return true;
}

void NullOutput::pace() {
    win::setThreadName(win::currentThreadId(), "null-audio");
    // For example, 480 frames at 48000 Hz gives 10,000,000 ns, a 10 ms period.
    const auto period = std::chrono::nanoseconds(static_cast<std::int64_t>(frames_) * 1000000000 /
                                                 std::max(1u, rate_));
    auto next = std::chrono::steady_clock::now();
    for (;;) {
        // Deadlines advance from a fixed start, so a slow callback adds no drift; deadlines
        // already missed are past and tick again at once.
        next += period;
        {
            std::unique_lock<std::mutex> g(m_);
            if (wake_.wait_until(g, next, [this] { return stopThread_; })) return;
        }
        if (!tick()) return;
    }
}

std::vector<float> NullOutput::lastBuffer() const {
    std::lock_guard<std::mutex> g(m_);
    return buffer_;
}
unsigned NullOutput::channels() const {
    std::lock_guard<std::mutex> g(m_);
    return channels_;
}
unsigned NullOutput::rate() const {
    std::lock_guard<std::mutex> g(m_);
    return rate_;
}
unsigned NullOutput::bufferFrames() const {
    std::lock_guard<std::mutex> g(m_);
    return frames_;
}
std::uint64_t NullOutput::callbacks() const {
    std::lock_guard<std::mutex> g(m_);
    return calls_;
}

}  // namespace audio
