/*
 * Decodes MP3 files into interleaved samples with mpg123, feeding the decoder from memory in
 * chunks. readFileBytes loads the whole file, and Mp3Decoder::loadFromBuffer decodes it into an
 * AudioData as floats or 16-bit PCM. ZelAudioIO maps extensions to decoders, registering only the
 * Mp3Decoder in its constructor, and turns decoder exceptions into a logged false.
 * AudioFile::loadFile checks the extension, loads through a temporary ZelAudioIO and copies the
 * result into its float samples_, duplicating mono into two interleaved channels.
 */
#include "media/audio/audio_file.h"

#include <mpg123.h>

#include <cstdio>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "media/core/media_log.h"

#define MP3_LOG(function) MLOG("MP3", "audio_file", function)

namespace zelAudio {

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

struct HandleDeleter {
    void operator()(mpg123_handle* h) const {
        // The handle is closed and then freed, as the owning unique_ptr's deleter, on every exit
        // from loadFromBuffer.
        mpg123_close(h);
        mpg123_delete(h);
    }
};

// call_once runs mpg123_init once per process, even when several threads decode at the same time.
void initMpg123() {
    static std::once_flag once;
    std::call_once(once, [] { mpg123_init(); });
}

}  // namespace

// Text after the last dot, or empty without one: "song.MP3" gives "MP3", so lookups are
// case-sensitive, and "a.b/c" gives "b/c".
std::string extensionOf(const std::string& path) {
    const std::size_t dot = path.rfind('.');
    return dot == std::string::npos ? std::string() : path.substr(dot + 1);
}

std::vector<std::uint8_t> readFileBytes(const std::string& path) {
    std::unique_ptr<std::FILE, FileCloser> f(std::fopen(path.c_str(), "rb"));
    if (!f) throw std::runtime_error("file not found");
    std::vector<std::uint8_t> bytes;
    // If the seek or ftell fails or the size is 0, bytes stays empty, and the size check below
    // throws.
    if (std::fseek(f.get(), 0, SEEK_END) == 0) {
        const long size = std::ftell(f.get());
        if (size > 0 && std::fseek(f.get(), 0, SEEK_SET) == 0) {
            bytes.resize(static_cast<std::size_t>(size));
            // Shrunk to what fread actually read, so a short read keeps only the bytes it got.
            bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f.get()));
        }
    }
    // Files under 64 bytes are rejected, including empty or unreadable ones.
    if (bytes.size() < 64) throw std::runtime_error("error reading file or file too small");
    return bytes;
}

// The whole file is held in memory and decoded from that copy.
void Mp3Decoder::loadFromPath(AudioData* data, const std::string& path, const int* sampleType) {
    std::vector<std::uint8_t> bytes = readFileBytes(path);
    loadFromBuffer(data, bytes, sampleType);
}

void Mp3Decoder::loadFromBuffer(AudioData* data, const std::vector<std::uint8_t>& bytes,
                                const int* sampleType) {
    // A null destination is rejected before mpg123 is touched.
    if (!data) throw std::runtime_error("mp3: read data err");
    initMpg123();
    int err = MPG123_OK;
    std::unique_ptr<mpg123_handle, HandleDeleter> h(mpg123_new(nullptr, &err));
    if (!h) throw std::runtime_error("mp3: read data err");
    // ID3v2 tags are skipped, not parsed: nothing here reads them, and the
    // parser would allocate whatever size a tag's header claims (up to 256 MB
    // for a few bytes of input).
    mpg123_param(h.get(), MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_SKIP_ID3V2, 0.0);
    // Float output at the stream's own rate and channel count.
    mpg123_format_none(h.get());
    const long* rates = nullptr;
    std::size_t nRates = 0;
    mpg123_rates(&rates, &nRates);
    // Every rate mpg123 lists is allowed with mono or stereo, but only with 32-bit float encoding,
    // so every read yields floats.
    for (std::size_t i = 0; i < nRates; ++i)
        mpg123_format(h.get(), rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);
    // Feed mode: input is pushed from bytes with mpg123_feed instead of being read from a file.
    if (mpg123_open_feed(h.get()) != MPG123_OK) throw std::runtime_error("mp3: read data err");

    std::vector<float> out;
    long rate = 0;
    int channels = 0;
    // Once the stream's format and bit rate are known, room for the whole
    // file (with a little slack), so that the samples are not moved again.
    auto takeFormat = [&] {
        int enc = 0;
        // If the format cannot be read, rate and channels are zeroed, which ends in the throw
        // after the loop.
        if (mpg123_getformat(h.get(), &rate, &channels, &enc) != MPG123_OK) rate = channels = 0;
        mpg123_frameinfo info{};
        if (rate > 0 && mpg123_info(h.get(), &info) == MPG123_OK && info.bitrate > 0) {
            // A 1,000,000-byte file at 128 kbit/s lasts 8e6 / 128000 = 62.5 s; at 44100 Hz stereo
            // that reserves 62.5 × 1.02 × 44100 × 2 + 4096 = 5,626,846 floats.
            const double seconds = bytes.size() * 8.0 / (info.bitrate * 1000.0);
            const double estimate = seconds * 1.02 * rate * channels + 4096;
            // Estimates of 1e9 floats or more skip the reserve instead of asking for that much
            // memory.
            if (estimate < 1e9) out.reserve(static_cast<std::size_t>(estimate));
        }
    };
    // 16384 floats, or 65536 bytes, per read.
    constexpr std::size_t kChunkFloats = 1 << 14;
    std::size_t fed = 0;
    bool broken = false;
    for (;;) {
        const std::size_t have = out.size();
        // Grown by one chunk, read into the tail, then cut back to the bytes decoded divided by 4.
        out.resize(have + kChunkFloats);
        std::size_t done = 0;
        const int rc = mpg123_read(h.get(), reinterpret_cast<unsigned char*>(out.data() + have),
                                   kChunkFloats * sizeof(float), &done);
        out.resize(have + done / sizeof(float));
        // Samples returned along with a format change are kept; the format is then taken before
        // reading on.
        if (rc == MPG123_NEW_FORMAT) {
            takeFormat();
            continue;
        }
        if (rc == MPG123_OK) continue;
        if (rc == MPG123_NEED_MORE) {
            // Need-more with all input fed is the normal end of the stream.
            if (fed >= bytes.size()) break;
            // At most 65536 bytes are fed at a time.
            const std::size_t n = std::min<std::size_t>(bytes.size() - fed, 1 << 16);
            if (mpg123_feed(h.get(), bytes.data() + fed, n) != MPG123_OK) {
                broken = true;
                break;
            }
            fed += n;
            continue;
        }
        if (rc == MPG123_DONE) break;
        // Any other code ends the loop; samples already decoded are kept, and only an error with
        // nothing decoded counts as broken.
        broken = out.empty();
        break;
    }
    if (broken || rate == 0 || channels == 0) throw std::runtime_error("mp3: read data err");
    data->channels = channels;
    data->rate = static_cast<std::int32_t>(rate);
    // Interleaved values across all channels, not frames: one second of 44100 Hz stereo is 88200.
    data->totalSamples = static_cast<std::uint32_t>(out.size());
    // Checked after the fields are set, so data keeps its rate and channels even when this throws.
    if (out.empty()) throw std::runtime_error("mp3: could not read any data");
    // Float output is moved without a copy; any other sample type, unknown ones included, is
    // converted to 16-bit.
    if (sampleType && *sampleType == kSampleTypeFloat32) {
        data->floatSamples = std::move(out);
    } else {
        data->pcm16Samples.resize(out.size());
        for (std::size_t i = 0; i < out.size(); ++i) {
            // Rounded half away from zero and clamped: 0.5 gives 16384, 1.0 gives 32768 and clamps
            // to 32767, -1.0 gives -32768.
            const float s = out[i] * 32768.0f;
            data->pcm16Samples[i] = static_cast<std::int16_t>(
                s >= 32767.0f    ? 32767
                : s <= -32768.0f ? -32768
                                 : static_cast<int>(s + (s < 0 ? -0.5f : 0.5f)));
        }
    }
}

ZelAudioIO::ZelAudioIO() {
    // Only the MP3 decoder is registered, so only its extensions are supported.
    addDecoder(std::make_shared<Mp3Decoder>());
}

void ZelAudioIO::addDecoder(std::shared_ptr<BaseDecoder> decoder) {
    for (const std::string& ext : decoder->supportedExtensions()) {
        // A second decoder for an extension throws, but extensions it registered before that one
        // stay in the map.
        if (decoders_.count(ext)) throw std::runtime_error("decoder already exists for extension.");
        decoders_.emplace(ext, decoder);
    }
}

// Throws when no decoder is registered; returns null for an extension no decoder handles.
std::shared_ptr<BaseDecoder> ZelAudioIO::decoderForExtension(const std::string& extension) const {
    if (decoders_.empty()) throw std::runtime_error("No available decoders.");
    auto it = decoders_.find(extension);
    return it == decoders_.end() ? nullptr : it->second;
}

bool ZelAudioIO::isSupported(const std::string& path) const {
    return decoders_.count(extensionOf(path)) != 0;
}

bool ZelAudioIO::Load(AudioData* data, const std::string& path, const int* sampleType) {
    if (!isSupported(path)) {
        MP3_LOG("ZelAudioIO::Load") << "Not support file extention";
        return false;
    }
    if (decoders_.empty()) {
        MP3_LOG("ZelAudioIO::Load") << "No available decoders.";
        return false;
    }
    try {
        // isSupported has already found the extension, so the decoder returned here is not null.
        decoderForExtension(extensionOf(path))->loadFromPath(data, path, sampleType);
        return true;
    } catch (const std::exception& e) {
        MP3_LOG("ZelAudioIO::Load") << "decoder load Caught internal exception: " << e.what();
        return false;
    }
}

bool AudioFile::loadFile(std::string path, int sampleType) {
    const std::size_t dot = path.rfind('.');
    // Without a dot the whole path is compared, unlike extensionOf, which would give an empty
    // string; either way only a path ending in "mp3" goes on.
    const std::string ext = dot == std::string::npos ? path : path.substr(dot + 1);
    if (ext != "mp3") {
        MP3_LOG("AudioFile::loadFile") << "AUDIO FILE NOT SUPPORT :" << path;
        return false;
    }
    auto data = std::make_shared<AudioData>();
    {
        // A fresh ZelAudioIO for each load; it is destroyed before samples_ is filled.
        ZelAudioIO io;
        if (!io.Load(data.get(), path, &sampleType)) {
            MP3_LOG("AudioFile::loadFile") << "LOAD FILE FAIL :" << path;
            return false;
        }
    }
    // rate_ and channels_ change only after a successful load; a failed load leaves the previous
    // file's values.
    rate_ = data->rate;
    channels_ = data->channels;
    samples_.clear();
    if (channels_ == 1) {
        if (sampleType == kSampleTypeFloat32) {
            // Mono is duplicated into two interleaved channels: N samples become 2N, each copied
            // to both positions.
            samples_.resize(data->floatSamples.size() * 2);
            for (std::size_t i = 0; i < data->floatSamples.size(); ++i)
                samples_[2 * i] = samples_[2 * i + 1] = data->floatSamples[i];
        } else if (sampleType == kSampleTypePcm16) {
            samples_.resize(data->pcm16Samples.size() * 2);
            for (std::size_t i = 0; i < data->pcm16Samples.size(); ++i)
                samples_[2 * i] = samples_[2 * i + 1] = data->pcm16Samples[i] / 32768.0f;
        } else {
            // An unknown sample type leaves samples_ empty after the clear above.
            MP3_LOG("AudioFile::loadFile") << "unspport sampletype:" << sampleType;
        }
    } else if (sampleType == kSampleTypeFloat32) {
        // Moved without a copy; the samples are already interleaved by the decoder.
        samples_ = std::move(data->floatSamples);
    } else if (sampleType == kSampleTypePcm16) {
        // Converted one value at a time with the same scale as the mono path.
        samples_.resize(data->pcm16Samples.size());
        for (std::size_t i = 0; i < data->pcm16Samples.size(); ++i)
            samples_[i] = data->pcm16Samples[i] / 32768.0f;
    }
    data->floatSamples = {};
    data->pcm16Samples = {};
    return true;
}

}  // namespace zelAudio
