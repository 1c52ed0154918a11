#pragma once
// The media library's video callbacks for the classroom's tests: the
// executable that links orvtest_fake_zelmedia gets ZelMedia_SetLocalVideoCallBack
// and ZelMedia_SetRemoteVideoCallBack from here (weak definitions: another
// fake that defines them must pass the registrations to setVideoCallback),
// and frames pushed by the test reach the registered function from the
// fake's own media thread, a real std::thread, as the library's engines
// deliver them: the function and user pointer are read under the fake's
// lock, then called outside it, so an unregistration can cross a delivery in
// flight exactly as it can with the library.
//
//   orvtest::FakeZelMedia& m = orvtest::FakeZelMedia::get();
//   ZelMedia_SetLocalVideoCallBack(&onFrame, user);   // as the bridge does
//   m.pushFrames(0, orvtest::I420Frame::pattern(640, 480), 300);
//   m.drain();                 // every pushed frame has been delivered
//
// push* return at once; drain() blocks until the media thread has run what
// was pushed before it (no wall-clock wait). Any thread.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "media/core/mediora_types.h"

namespace orvtest {

// One I420 picture with its three planes.
struct I420Frame {
    int width = 0;
    int height = 0;
    int yStride = 0;
    int uStride = 0;
    int vStride = 0;
    std::vector<std::uint8_t> y;
    std::vector<std::uint8_t> u;
    std::vector<std::uint8_t> v;

    // Gradients and a seed-dependent offset; rows padded by pad bytes.
    static I420Frame pattern(int width, int height, int seed = 0, int pad = 0);
    // The planes packed without padding, as ffmpeg's rawvideo i420 reads them.
    std::string packed() const;
    // The record the library hands its callbacks, pointing into this frame.
    dUvodVideoFrame record(int kind) const;
};

class FakeZelMedia {
public:
    enum class Target { localVideo, remoteVideo };

    static FakeZelMedia& get();

    // Stops the media thread after the task it runs now (dropping the
    // others), forgets the registrations and the counts.
    void reset();

    void pushFrame(int kind, const I420Frame& frame, Target target = Target::localVideo);
    void pushFrames(int kind, const I420Frame& frame, int count,
                    Target target = Target::localVideo);
    // Runs fn on the media thread in turn with the frames.
    void pushTask(std::function<void()> fn);
    void drain();

    // Frames handed to a registered function, and frames that found none.
    std::uint64_t delivered() const;
    std::uint64_t unregistered() const;
    std::thread::id mediaThread() const;

    // The exports' side.
    void setVideoCallback(Target target, MedioraVideoFrameFn fn, void* user);
    bool hasVideoCallback(Target target) const;

private:
    FakeZelMedia() = default;
    void run();
    void deliver(Target target, int kind, const I420Frame& frame);
    void ensureThread();

    struct Registration {
        MedioraVideoFrameFn fn = nullptr;
        void* user = nullptr;
    };

    mutable std::mutex lock_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<std::function<void()>> tasks_;
    bool running_ = false;  // the media thread is inside a task
    bool stop_ = false;
    std::thread thread_;
    std::thread::id threadId_;
    Registration local_;
    Registration remote_;
    std::uint64_t delivered_ = 0;
    std::uint64_t unregistered_ = 0;
};

}  // namespace orvtest
