/*
 * Holds one file's decoded samples and drives an audio output whose callback copies them out
 * buffer by buffer, looping or ending at the last sample. Each buffer it plays is also converted
 * to 16-bit at the current MP3 volume and handed to the sink. The order of use is setSamples,
 * openStream, playStream; the destructor stops and closes. position_ and totalSamples_ count
 * floats, two per stereo frame.
 */
#include "media/audio/playback.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "media/audio/audio_volume.h"
#include "media/core/media_log.h"
#include "media/session/zel_window.h"
#include "platform/win/clock.h"

#define PB_LOG(function) MLOG("MP3", "playback", "Playback::" function)

namespace zelAudio {

Playback::Playback() : output_(audio::createOutput()) {}

Playback::~Playback() {
    stopStream();
    closeStream();
}

void Playback::setSamples(std::vector<float> samples) {
    samples_ = std::move(samples);
    // Counts floats, not frames: 1000 stereo frames give 2000.
    totalSamples_ = static_cast<std::uint32_t>(samples_.size());
    position_.store(0);
}

void Playback::ListAudioDevices() {
    auto probe = audio::createOutput();
    const unsigned n = probe ? probe->deviceCount() : 0;
    PB_LOG("ListAudioDevices") << "[rtaudio] Found: " << n << " device(s)";
    if (n == 0) PB_LOG("ListAudioDevices") << "CANNOT FIND AUDIO DEVICE ";
}

// Any earlier stream is closed and playback restarts from the first sample. frames goes in as 2048
// and comes back as the size the output accepted; pcm_ gets two int16 per such frame so inject can
// convert a full buffer at once. The channels argument is only checked for zero.
bool Playback::openStream(unsigned sampleRate, unsigned channels, unsigned outputChannels,
                          int device) {
    if (sampleRate == 0 || channels == 0 || samples_.empty() || !output_) {
        PB_LOG("openStream") << "openStream param err";
        return false;
    }
    ListAudioDevices();
    closeStream();
    position_.store(0);
    const unsigned dev =
        device < 0 ? output_->defaultOutputDevice() : static_cast<unsigned>(device);
    unsigned frames = kBufferFrames;
    std::string error;
    if (!output_->open(
            dev, outputChannels, sampleRate, &frames,
            [this](float* out, unsigned n, bool underflow) { return callBack(out, n, underflow); },
            &error)) {
        PB_LOG("openStream") << "openStream EXCEPTION " << error << "sampleRate " << sampleRate
                             << " frameSize " << frames << " id " << device << " channels "
                             << outputChannels;
        output_->close();
        return false;
    }
    rate_ = sampleRate;
    bufferFrames_ = frames;
    pcm_.assign(static_cast<std::size_t>(frames) * 2, 0);
    status_.store(kOpened);
    return true;
}

bool Playback::playStream() {
    // Starts only a stream that is open and not yet running; anything else is logged as wrong
    // status and fails.
    if (output_ && output_->isOpen() && !output_->isRunning()) {
        std::string error;
        if (output_->start(&error)) {
            status_.store(kPlaying);
            return true;
        }
        PB_LOG("playStream") << "startStream failed " << error;
        return false;
    }
    PB_LOG("playStream") << "wrong status";
    return false;
}

bool Playback::stopStream() {
    // On a fresh or already stopped stream this does nothing and returns false.
    if (!output_ || !output_->isRunning() || !output_->isOpen()) return false;
    output_->stop();
    status_.store(kStopped);
    return true;
}

bool Playback::closeStream() {
    if (!output_ || !output_->isOpen()) return false;
    output_->close();
    status_.store(kClosed);
    return true;
}

void Playback::inject(const float* samples, unsigned count) {
    // The sink's buffer holds one negotiated buffer; a larger request goes
    // in pieces.
    for (unsigned done = 0; done < count;) {
        // Example: 4096 floats with a 4096-entry pcm_ go in one piece; 6000 floats would go as
        // 4096 then 1904.
        const unsigned n = std::min<unsigned>(count - done, static_cast<unsigned>(pcm_.size()));
        const unsigned converted =
            AudioVolume::instance().float2short(samples + done, pcm_.data(), n);
        if (converted != n)
            PB_LOG("callBack") << "float2short ERR !!! samples " << converted << " nBufferFrames"
                               << n;
        if (sink_) {
            // Two bytes per 16-bit sample; the format reported is always stereo, 16 bits, at the
            // stream's rate.
            const unsigned bytes = converted * 2;
            if (bytes == 0)
                PB_LOG("callBack") << "inject 32pcm to zq fail ";
            else
                sink_(reinterpret_cast<const char*>(pcm_.data()), bytes, rate_, 2, 16,
                      win::tickCount());
        }
        done += n;
    }
}

int Playback::callBack(float* out, unsigned frames, bool underflow) {
    // need counts floats: 2048 frames ask for 4096.
    const unsigned need = frames * 2;
    if (underflow)
        PB_LOG("callBack") << "[rtaudio] buffer over or underflow"
                           << " nBufferFrames " << need << " totalSamples " << totalSamples_;
    std::uint32_t pos = position_.load(std::memory_order_relaxed);
    const std::uint32_t left = totalSamples_ - std::min(pos, totalSamples_);
    if (left >= need) {
        std::memcpy(out, samples_.data() + pos, need * sizeof(float));
        position_.store(pos + need, std::memory_order_relaxed);
        inject(out, need);
        return 0;
    }
    if (loop_ && totalSamples_ > 0) {
        // Wraps as often as a short file needs to fill the buffer.
        for (unsigned done = 0; done < need;) {
            if (pos >= totalSamples_) pos = 0;
            const unsigned n = std::min<unsigned>(need - done, totalSamples_ - pos);
            std::memcpy(out + done, samples_.data() + pos, n * sizeof(float));
            done += n;
            pos += n;
        }
        position_.store(pos, std::memory_order_relaxed);
        inject(out, need);
        return 0;
    }
    // The end: the rest of the file, then silence; the owner is told (again
    // on every buffer until it stops the stream).
    std::memcpy(out, samples_.data() + (totalSamples_ - left), left * sizeof(float));
    std::fill(out + left, out + need, 0.0f);
    position_.store(totalSamples_, std::memory_order_relaxed);
    if (left) inject(out, left);
    if (endHandler_) {
        // The id and handler are copied into the task, so it does not touch this Playback when it
        // runs on the main thread.
        const std::uint64_t id = id_;
        EndHandler handler = endHandler_;
        ZelWindowNotify::postToMainThread([id, handler] { handler(id); }, "");
    }
    return 0;
}

}  // namespace zelAudio
