#pragma once
// MP3 files decoded whole into memory for the MP3 player. AudioFile checks the
// extension, ZelAudioIO picks the decoder for it, Mp3Decoder (libmpg123)
// decodes; the player gets interleaved stereo floats. All on the caller's
// thread.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "media/mediora_api.h"

namespace zelAudio {

// Sample types a decoder can be asked for.
inline constexpr int kSampleTypePcm16 = 1;
inline constexpr int kSampleTypeFloat32 = 2;

struct AudioData {
    std::int32_t channels = 0;
    std::int32_t rate = 0;
    std::vector<float> floatSamples;         // interleaved, for kSampleTypeFloat32
    std::vector<std::int16_t> pcm16Samples;  // interleaved, otherwise
    std::uint32_t totalSamples = 0;          // over all channels
};

class MEDIORA_API BaseDecoder {
public:
    virtual void loadFromPath(AudioData* data, const std::string& path, const int* sampleType) = 0;
    virtual void loadFromBuffer(AudioData* data, const std::vector<std::uint8_t>& bytes,
                                const int* sampleType) = 0;
    virtual std::vector<std::string> supportedExtensions() = 0;
    virtual ~BaseDecoder() = default;
};

class MEDIORA_API Mp3Decoder final : public BaseDecoder {
public:
    // Throw std::runtime_error with the reasons of readFileBytes, "mp3: read
    // data err" (no stream found) or "mp3: could not read any data".
    void loadFromPath(AudioData* data, const std::string& path, const int* sampleType) override;
    void loadFromBuffer(AudioData* data, const std::vector<std::uint8_t>& bytes,
                        const int* sampleType) override;
    std::vector<std::string> supportedExtensions() override { return {"mp3"}; }
};

class MEDIORA_API ZelAudioIO {
public:
    ZelAudioIO();  // registers the MP3 decoder
    // Decodes the file; false (logged) on any failure, never throws.
    bool Load(AudioData* data, const std::string& path, const int* sampleType);
    // Throws std::runtime_error "decoder already exists for extension.".
    void addDecoder(std::shared_ptr<BaseDecoder> decoder);
    // Throws std::runtime_error "No available decoders." when the table is empty.
    std::shared_ptr<BaseDecoder> decoderForExtension(const std::string& extension) const;
    bool isSupported(const std::string& path) const;

private:
    std::map<std::string, std::shared_ptr<BaseDecoder>> decoders_;
};

// The text after the last "."; empty when there is none.
MEDIORA_API std::string extensionOf(const std::string& path);
// The whole file. Throws std::runtime_error "file not found" or "error
// reading file or file too small" (under 64 bytes).
MEDIORA_API std::vector<std::uint8_t> readFileBytes(const std::string& path);

class MEDIORA_API AudioFile {
public:
    // Only "mp3" (exactly) is taken. False, logged, and nothing kept on failure.
    bool loadFile(std::string path, int sampleType);

    const std::vector<float>& samples() const { return samples_; }  // interleaved stereo
    std::vector<float>& samples() { return samples_; }
    std::int32_t sampleRate() const { return rate_; }
    std::int32_t channelCount() const { return channels_; }

private:
    std::vector<float> samples_;
    std::int32_t rate_ = 0;
    std::int32_t channels_ = 0;
};

}  // namespace zelAudio
