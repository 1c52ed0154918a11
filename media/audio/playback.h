#pragma once
// One playing MP3 file: its whole interleaved stereo samples, an output
// stream (platform/audio/audio_output.h) and, per buffer, the same samples as
// 16-bit PCM at the MP3 volume for the caller's sink.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "media/mediora_api.h"
#include "platform/audio/audio_output.h"

namespace zelAudio {

// (pcm, length in bytes, sample rate, channels, bits per sample, time stamp)
using PcmSink = std::function<void(const char* pcm, unsigned length, unsigned rate,
                                   unsigned channels, unsigned bits, unsigned timestamp)>;
using EndHandler = std::function<void(std::uint64_t id)>;

class MEDIORA_API Playback {
public:
    enum Status : std::int32_t { kPlaying = 0, kStopped = 1, kClosed = 2, kOpened = 3 };
    static constexpr unsigned kBufferFrames = 2048;

    Playback();
    ~Playback();  // closes the stream
    Playback(const Playback&) = delete;
    Playback& operator=(const Playback&) = delete;

    void setOutputMode(std::uint32_t mode) { outputMode_ = mode; }
    void setLoop(bool loop) { loop_ = loop; }
    void setId(std::uint64_t id) { id_ = id; }
    void setEndHandler(EndHandler handler) { endHandler_ = std::move(handler); }
    void setSink(PcmSink sink) { sink_ = std::move(sink); }
    // Takes the interleaved stereo samples (the stream must not run).
    void setSamples(std::vector<float> samples);

    bool openStream(unsigned sampleRate, unsigned channels, unsigned outputChannels, int device);
    bool playStream();
    bool stopStream();
    bool closeStream();
    void ListAudioDevices();

    std::int32_t status() const { return status_.load(); }
    std::uint32_t position() const { return position_.load(); }
    // The frames per buffer the stream took (0 before open).
    unsigned bufferFrames() const { return bufferFrames_; }
    // For tests on the null output.
    audio::Output* output() const { return output_.get(); }

    // The output's callback: fills `frames` stereo frames.
    int callBack(float* out, unsigned frames, bool underflow);

private:
    void inject(const float* samples, unsigned count);

    std::unique_ptr<audio::Output> output_;
    std::vector<float> samples_;
    std::uint32_t totalSamples_ = 0;
    std::atomic<std::uint32_t> position_{0};
    std::uint32_t outputMode_ = 2;
    bool loop_ = false;
    std::uint64_t id_ = 0;
    EndHandler endHandler_;
    PcmSink sink_;
    std::atomic<std::int32_t> status_{kClosed};
    unsigned rate_ = 0;
    unsigned bufferFrames_ = 0;
    std::vector<std::int16_t> pcm_;  // sized at open from the negotiated buffer
};

}  // namespace zelAudio
