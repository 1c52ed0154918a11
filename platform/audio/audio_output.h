#pragma once
// An output stream of interleaved 32-bit float samples: RtAudio on the
// machine's default sound system, or a null output that needs no sound card
// (CI) and calls its callback at the stream's rate, or only when a test
// ticks it.
//
// Which one the system uses comes from settings.ini:
//   [plataudio]
//   output=rtaudio      (or "null")
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio/plataudio_api.h"

namespace audio {

// Fills `frames` frames of the stream's channels at `out`; `underflow` tells
// that the device ran dry since the last call. On the output's own thread.
// A non-zero result ends the stream, as RtAudio does.
using RenderCallback = std::function<int(float* out, unsigned frames, bool underflow)>;

class PLATAUDIO_API Output {
public:
    virtual ~Output() = default;
    virtual unsigned deviceCount() = 0;
    virtual unsigned defaultOutputDevice() = 0;
    // Opens a float stream on `device`. *bufferFrames goes in as the wanted
    // frames per buffer and comes out as what the device took. False with
    // the reason in *error.
    virtual bool open(unsigned device, unsigned channels, unsigned rate, unsigned* bufferFrames,
                      RenderCallback callback, std::string* error) = 0;
    virtual bool start(std::string* error) = 0;
    // Stops calling the callback; returns once no call is under way.
    virtual bool stop() = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    virtual bool isRunning() const = 0;
};

// The system's output (see above).
PLATAUDIO_API std::unique_ptr<Output> createOutput();
PLATAUDIO_API std::unique_ptr<Output> createRtAudioOutput();
// Tests: what createOutput makes from now on; empty restores the setting.
PLATAUDIO_API void setOutputFactory(std::function<std::unique_ptr<Output>()> factory);

class PLATAUDIO_API NullOutput final : public Output {
public:
    struct Options {
        // Calls the callback on a thread of its own every buffer's time;
        // off, only tick() calls it.
        bool paced = true;
        // The frames per buffer the "device" takes; 0 takes what is asked.
        unsigned bufferFrames = 0;
        // Fail open or start, with this text.
        std::string openError{};
        std::string startError{};
    };
    NullOutput() : NullOutput(Options{}) {}
    explicit NullOutput(Options options);
    ~NullOutput() override;

    unsigned deviceCount() override { return 1; }
    unsigned defaultOutputDevice() override { return 0; }
    bool open(unsigned device, unsigned channels, unsigned rate, unsigned* bufferFrames,
              RenderCallback callback, std::string* error) override;
    bool start(std::string* error) override;
    bool stop() override;
    void close() override;
    bool isOpen() const override;
    bool isRunning() const override;

    // One callback, on the calling thread, while running; false otherwise.
    // The buffer is cleared first, so what the callback leaves is silence.
    bool tick(bool underflow = false);
    // What the last callback wrote (frames x channels values).
    std::vector<float> lastBuffer() const;
    unsigned channels() const;
    unsigned rate() const;
    unsigned bufferFrames() const;
    std::uint64_t callbacks() const;

private:
    void pace();

    const Options options_;
    mutable std::mutex m_;
    std::mutex call_;  // held during a callback
    bool open_ = false;
    bool running_ = false;
    unsigned channels_ = 0, rate_ = 0, frames_ = 0;
    RenderCallback callback_;
    std::vector<float> buffer_;
    std::uint64_t calls_ = 0;
    std::condition_variable wake_;
    std::thread thread_;
    bool stopThread_ = false;
};

}  // namespace audio
