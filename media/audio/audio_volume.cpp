/*
 * Builds the process-wide MP3 gain table once and turns decoded floats into 16-bit PCM scaled by
 * the gain at the current index. The SDK main thread only moves the index; float2short reads it
 * once per call, so each call applies a single gain to all its samples.
 */
#include "media/audio/audio_volume.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "media/core/media_log.h"

namespace zelAudio {

AudioVolume& AudioVolume::instance() {
    static AudioVolume* v = new AudioVolume;  // the audio thread may use it at exit
    return *v;
}

// Entry i sits at -30 + 42*i/256 dB, topping out near +11.8 dB. The unity index is 7680/42 = 182;
// its computed gain (about -0.14 dB) is replaced with exactly 16384 so index 182 leaves samples
// untouched, and entry 0 is forced to silence.
AudioVolume::AudioVolume() {
    constexpr double low = -30.0, high = 12.0;
    for (int i = 0; i < kTableSize; ++i) {
        const double d = low + ((high - low) * i) / kTableSize;
        table_[i] = static_cast<int>(kUnity * std::pow(10.0, d / 20.0));
    }
    unityIndex_ = std::clamp((30 * kTableSize) / 42, 0, kTableSize - 1);
    table_[0] = 0;
    table_[unityIndex_] = kUnity;
    current_.store(unityIndex_);
    initialized_ = true;
}

void AudioVolume::setCurrentIndex(int index) {
    current_.store(std::clamp(index, 0, kTableSize - 1), std::memory_order_relaxed);
}

int AudioVolume::gainAt(int index) const {
    return table_[std::clamp(index, 0, kTableSize - 1)];
}

bool AudioVolume::scale(std::int16_t* sample, int gain) const {
    if (!initialized_ || !sample) {
        MLOG("AUDIO", "audio_volume", "AudioVolume::scale") << "not init";
        return false;
    }
    if (gain == kUnity) return true;
    // Q14 product: sample 1000 with gain 8192 gives 8192000 >> 14 = 500. The largest table gain,
    // about 64000, times 32768 still fits an int.
    const int v = (static_cast<int>(*sample) * gain) >> 14;
    *sample = static_cast<std::int16_t>(gain > kUnity ? std::clamp(v, -32767, 32767)
                                                      : std::clamp(v, -32768, 32767));
    return true;
}

std::int16_t AudioVolume::toShort(float sample) {
    // 384 + x puts round(x * 32768) into the low 16 bits of the float's
    // pattern while x lies in [-1, 1).
    if (std::isnan(sample)) return 0;
    const float biased = static_cast<float>(static_cast<double>(sample) + 384.0);
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(biased);
    if (biased < 0.0f) return -32768;  // far below -1: the sign bit would read as large
    if (bits >= 0x43C08000u) return 32767;
    if (bits >= 0x43BF8000u) return static_cast<std::int16_t>(bits & 0xFFFF);
    return -32768;
}

unsigned AudioVolume::float2short(const float* in, std::int16_t* out, unsigned n) const {
    if (!in || !out) return 0;
    const int gain = currentGain();
    for (unsigned i = 0; i < n; ++i) {
        std::int16_t s = toShort(in[i]);
        scale(&s, gain);
        out[i] = s;
    }
    return n;
}

}  // namespace zelAudio
