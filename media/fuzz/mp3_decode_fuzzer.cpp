// MP3 files as other programs write them, decoded whole. A decode that
// succeeds has a rate, a channel count of 1 or 2 and samples whose count
// matches what it reports. Inputs over 64 KiB are skipped.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "media/audio/audio_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 65536) return 0;
    const std::vector<std::uint8_t> bytes(data, data + size);
    zelAudio::Mp3Decoder decoder;
    for (int type : {zelAudio::kSampleTypeFloat32, zelAudio::kSampleTypePcm16}) {
        zelAudio::AudioData out;
        try {
            decoder.loadFromBuffer(&out, bytes, &type);
        } catch (const std::runtime_error&) {
            continue;
        }
        if (out.rate <= 0 || (out.channels != 1 && out.channels != 2)) __builtin_trap();
        const std::size_t n = type == zelAudio::kSampleTypeFloat32 ? out.floatSamples.size()
                                                                   : out.pcm16Samples.size();
        if (n != out.totalSamples || n == 0) __builtin_trap();
    }
    return 0;
}
