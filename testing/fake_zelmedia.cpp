/*
 * Plays the media library's video side in tests. The media library's callback-setting entry points
 * store a callback per target. pushFrames() queues tasks on a lazily started media thread, and
 * each task hands a test I420 frame to whichever callback is registered when it runs. drain()
 * waits for the queue, reset() stops the thread and clears everything, and one mutex guards all
 * this state.
 */
#include "testing/fake_zelmedia.h"

#include <memory>

#include "media/mediora_api.h"

namespace orvtest {

// Chroma sizes round up, so width 5 gives cw 3. Padding bytes past each row stay 0. Y ramps across
// columns from 16 (at seed 0) to 16+219=235. U ramps down the rows and V falls across columns from
// 240 to 16. The seed shifts each ramp modulo its range, and the >1 guards avoid division by zero
// for one-pixel planes.
I420Frame I420Frame::pattern(int width, int height, int seed, int pad) {
    I420Frame f;
    f.width = width;
    f.height = height;
    const int cw = (width + 1) / 2;
    const int ch = (height + 1) / 2;
    f.yStride = width + pad;
    f.uStride = cw + pad;
    f.vStride = cw + pad;
    f.y.assign(static_cast<std::size_t>(f.yStride) * height, 0);
    f.u.assign(static_cast<std::size_t>(f.uStride) * ch, 0);
    f.v.assign(static_cast<std::size_t>(f.vStride) * ch, 0);
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c)
            f.y[static_cast<std::size_t>(r) * f.yStride + c] = static_cast<std::uint8_t>(
                16 + (c * 219 / (width > 1 ? width - 1 : 1) + seed) % 220);
    for (int r = 0; r < ch; ++r)
        for (int c = 0; c < cw; ++c) {
            f.u[static_cast<std::size_t>(r) * f.uStride + c] =
                static_cast<std::uint8_t>(16 + (r * 224 / (ch > 1 ? ch - 1 : 1) + seed) % 225);
            f.v[static_cast<std::size_t>(r) * f.vStride + c] =
                static_cast<std::uint8_t>(240 - (c * 224 / (cw > 1 ? cw - 1 : 1) + seed) % 225);
        }
    return f;
}

// Drops the padding and packs Y rows, then U rows, then V rows. A 4x2 frame gives 8 + 2*2*1 = 12
// bytes.
std::string I420Frame::packed() const {
    const int cw = (width + 1) / 2;
    const int ch = (height + 1) / 2;
    std::string out;
    out.reserve(static_cast<std::size_t>(width) * height + 2u * cw * ch);
    for (int r = 0; r < height; ++r)
        out.append(reinterpret_cast<const char*>(&y[static_cast<std::size_t>(r) * yStride]), width);
    for (const auto* plane : {&u, &v}) {
        const int stride = plane == &u ? uStride : vStride;
        for (int r = 0; r < ch; ++r)
            out.append(
                reinterpret_cast<const char*>(&(*plane)[static_cast<std::size_t>(r) * stride]), cw);
    }
    return out;
}

// The plane pointers point into this frame's vectors, so the frame must outlive any use of the
// record.
dUvodVideoFrame I420Frame::record(int kind) const {
    dUvodVideoFrame r;
    r.type = kind;
    r.format = 5;
    r.width = width;
    r.height = height;
    r.yStride = yStride;
    r.uStride = uStride;
    r.vStride = vStride;
    r.yBuffer = y.data();
    r.uBuffer = u.data();
    r.vBuffer = v.data();
    r.buffer = y.data();
    r.bufferSize = static_cast<std::uint32_t>(width * height * 3 / 2);
    return r;
}

FakeZelMedia& FakeZelMedia::get() {
    // Never destroyed: the media thread may be asked for while the process
    // exits; reset() stops it.
    static FakeZelMedia* const m = new FakeZelMedia;
    return *m;
}

// Called under lock_. reset() moves thread_ out, which leaves it non-joinable, so the next push
// starts a new thread.
void FakeZelMedia::ensureThread() {
    if (thread_.joinable()) return;
    stop_ = false;
    thread_ = std::thread([this] { run(); });
    threadId_ = thread_.get_id();
}

// On stop, pending tasks are discarded and drain() is woken. Tasks run without the lock held so
// that they can call the counters and registration methods.
void FakeZelMedia::run() {
    std::unique_lock<std::mutex> g(lock_);
    for (;;) {
        wake_.wait(g, [this] { return stop_ || !tasks_.empty(); });
        if (stop_) {
            tasks_.clear();
            idle_.notify_all();
            return;
        }
        std::function<void()> task = std::move(tasks_.front());
        tasks_.pop_front();
        running_ = true;
        g.unlock();
        task();
        g.lock();
        running_ = false;
        if (tasks_.empty()) idle_.notify_all();
    }
}

void FakeZelMedia::pushTask(std::function<void()> fn) {
    std::lock_guard<std::mutex> g(lock_);
    ensureThread();
    tasks_.push_back(std::move(fn));
    wake_.notify_one();
}

void FakeZelMedia::pushFrame(int kind, const I420Frame& frame, Target target) {
    pushFrames(kind, frame, 1, target);
}

void FakeZelMedia::pushFrames(int kind, const I420Frame& frame, int count, Target target) {
    // One copy of the frame is shared by all count tasks and lives until the last of them has run.
    auto shared = std::make_shared<const I420Frame>(frame);
    for (int i = 0; i < count; ++i)
        pushTask([this, shared, kind, target] { deliver(target, kind, *shared); });
}

// The registration is copied under the lock and called outside it, so a callback can re-register
// without deadlock. The counters reflect the registration at delivery time, not at push time.
void FakeZelMedia::deliver(Target target, int kind, const I420Frame& frame) {
    Registration r;
    {
        std::lock_guard<std::mutex> g(lock_);
        r = target == Target::localVideo ? local_ : remote_;
        if (r.fn)
            ++delivered_;
        else
            ++unregistered_;
    }
    if (!r.fn) return;
    const dUvodVideoFrame record = frame.record(kind);
    r.fn(&record, r.user);
}

// Returns at once if no thread was ever started, since the queue is empty and nothing is running.
void FakeZelMedia::drain() {
    std::unique_lock<std::mutex> g(lock_);
    idle_.wait(g, [this] { return tasks_.empty() && !running_; });
}

// The thread is moved out under the lock but joined outside it, because run() needs lock_ to see
// stop_ and exit. Callbacks, counters and the thread id then go back to empty.
void FakeZelMedia::reset() {
    std::thread t;
    {
        std::lock_guard<std::mutex> g(lock_);
        stop_ = true;
        wake_.notify_all();
        t = std::move(thread_);
    }
    if (t.joinable()) t.join();
    std::lock_guard<std::mutex> g(lock_);
    tasks_.clear();
    running_ = false;
    stop_ = false;
    threadId_ = {};
    local_ = {};
    remote_ = {};
    delivered_ = 0;
    unregistered_ = 0;
}

std::uint64_t FakeZelMedia::delivered() const {
    std::lock_guard<std::mutex> g(lock_);
    return delivered_;
}

std::uint64_t FakeZelMedia::unregistered() const {
    std::lock_guard<std::mutex> g(lock_);
    return unregistered_;
}

std::thread::id FakeZelMedia::mediaThread() const {
    std::lock_guard<std::mutex> g(lock_);
    return threadId_;
}

void FakeZelMedia::setVideoCallback(Target target, MedioraVideoFrameFn fn, void* user) {
    std::lock_guard<std::mutex> g(lock_);
    (target == Target::localVideo ? local_ : remote_) = Registration{fn, user};
}

bool FakeZelMedia::hasVideoCallback(Target target) const {
    std::lock_guard<std::mutex> g(lock_);
    return (target == Target::localVideo ? local_ : remote_).fn != nullptr;
}

}  // namespace orvtest

// Weak: where the executable also links the journalling media fake
// (fake_mediora.h), its definitions win and hand the registrations on here.
extern "C" {

// Hands the local-video registration to the singleton; a null fn leaves the target unregistered.
__attribute__((weak)) void ZelMedia_SetLocalVideoCallBack(MedioraVideoFrameFn fn, void* user) {
    orvtest::FakeZelMedia::get().setVideoCallback(orvtest::FakeZelMedia::Target::localVideo, fn,
                                                  user);
}

__attribute__((weak)) void ZelMedia_SetRemoteVideoCallBack(MedioraVideoFrameFn fn, void* user) {
    orvtest::FakeZelMedia::get().setVideoCallback(orvtest::FakeZelMedia::Target::remoteVideo, fn,
                                                  user);
}

}  // extern "C"
