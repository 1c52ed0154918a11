/*
 * Adapts RtAudio to Output: each RtAudioError becomes false, 0 or an error text, and RtAudio's
 * C-style callback forwards to the stored RenderCallback. When RtAudio cannot be constructed,
 * createRtAudioOutput falls back to a NullOutput whose open always fails.
 */
#include <RtAudio.h>

#include <utility>

#include "platform/audio/audio_output.h"

namespace audio {

namespace {

class RtOutput final : public Output {
public:
    ~RtOutput() override { close(); }

    unsigned deviceCount() override {
        try {
            return rt_.getDeviceCount();
        } catch (const RtAudioError&) {
            return 0;
        }
    }
    unsigned defaultOutputDevice() override {
        try {
            return rt_.getDefaultOutputDevice();
        } catch (const RtAudioError&) {
            return 0;
        }
    }
    bool open(unsigned device, unsigned channels, unsigned rate, unsigned* bufferFrames,
              RenderCallback callback, std::string* error) override {
        // Stored before openStream because render reads it through the this pointer handed to
        // RtAudio; the destructor closes the stream before the object goes.
        callback_ = std::move(callback);
        RtAudio::StreamParameters params;
        params.deviceId = device;
        params.nChannels = channels;
        params.firstChannel = 0;
        try {
            rt_.openStream(&params, nullptr, RTAUDIO_FLOAT32, rate, bufferFrames, &RtOutput::render,
                           this, nullptr);
            return true;
        } catch (const RtAudioError& e) {
            if (error) *error = e.getMessage();
            // A failed open leaves no stream open behind it.
            if (rt_.isStreamOpen()) rt_.closeStream();
            return false;
        }
    }
    bool start(std::string* error) override {
        try {
            rt_.startStream();
            return true;
        } catch (const RtAudioError& e) {
            if (error) *error = e.getMessage();
            return false;
        }
    }
    bool stop() override {
        try {
            // False when nothing is running, as NullOutput::stop does.
            if (!rt_.isStreamRunning()) return false;
            rt_.stopStream();
            return true;
        } catch (const RtAudioError&) {
            return false;
        }
    }
    void close() override {
        try {
            if (rt_.isStreamOpen()) rt_.closeStream();
        } catch (const RtAudioError&) {
        }
    }
    bool isOpen() const override { return const_cast<RtAudio&>(rt_).isStreamOpen(); }
    bool isRunning() const override { return const_cast<RtAudio&>(rt_).isStreamRunning(); }

private:
    static int render(void* out, void*, unsigned frames, double, RtAudioStreamStatus status,
                      void* user) {
        auto* self = static_cast<RtOutput*>(user);
        // Any non-zero status flag counts as underflow. The callback's result goes back to
        // RtAudio, so a non-zero result ends the stream.
        return self->callback_(static_cast<float*>(out), frames, status != 0);
    }

    RtAudio rt_;  // the default sound system of the machine
    RenderCallback callback_;
};

}  // namespace

std::unique_ptr<Output> createRtAudioOutput() {
    try {
        return std::make_unique<RtOutput>();
    } catch (const RtAudioError&) {
        // Paced, with the requested buffer size, and failing open with "no sound system", so the
        // failure shows at open rather than at creation.
        return std::make_unique<NullOutput>(NullOutput::Options{true, 0, "no sound system", {}});
    }
}

}  // namespace audio
