#pragma once
// The MP3 volume: 256 gains in Q14 (16384 is unity) from -30 dB to +12 dB,
// entry 0 silence, and the float to 16-bit conversion that applies the
// current gain. Process-wide; the audio thread reads the current index while
// the SDK main thread sets it.
#include <atomic>
#include <cstdint>

#include "media/mediora_api.h"

namespace zelAudio {

class MEDIORA_API AudioVolume {
public:
    static AudioVolume& instance();

    static constexpr int kTableSize = 256;
    static constexpr int kUnity = 16384;

    int unityIndex() const { return unityIndex_; }
    int currentIndex() const { return current_.load(std::memory_order_relaxed); }
    // Limited to 0 to 255.
    void setCurrentIndex(int index);
    int gainAt(int index) const;
    int currentGain() const { return gainAt(currentIndex()); }

    // Scales one sample in place with gain g; false (and "not init") before
    // the table exists.
    bool scale(std::int16_t* sample, int gain) const;

    // Converts n float samples to 16-bit with the current gain; returns the
    // number converted.
    unsigned float2short(const float* in, std::int16_t* out, unsigned n) const;
    // One sample without gain: 1.0 gives 32767, -1.0 gives -32768, 0.5 gives
    // 16384; NaN gives 0.
    static std::int16_t toShort(float sample);

private:
    AudioVolume();
    int table_[kTableSize];
    int unityIndex_ = 0;
    std::atomic<int> current_{0};
    bool initialized_ = false;
};

}  // namespace zelAudio
