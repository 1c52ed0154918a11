/*
 * Tests MP3 decoding, the volume gain table, float-to-short conversion, and the PlayMp3 player
 * with its output and PCM sink. Decoded files are compared against the soxi and mpg123 tools when
 * they are installed. Player tests install a NullOutput through audio::setOutputFactory; an
 * unpaced output advances one buffer per explicit tick(), so every buffer given to the output and
 * the sink can be checked. Tasks the player posts to the main thread run only when
 * mediatest::drain or pumpUntil runs, which lets tests see the state both before and after them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "media/audio/audio_file.h"
#include "media/audio/audio_volume.h"
#include "media/audio/play_mp3.h"
#include "media/tests/media_test_util.h"
#include "platform/audio/audio_output.h"
#include "platform/audio/endpoint_volume.h"
#include "testing/test_paths.h"

namespace {

using mediatest::LogCapture;
using zelAudio::AudioFile;
using zelAudio::AudioVolume;
using zelAudio::PlayMp3;

std::string fixture(const std::string& name) {
    return orvtest::sourceDir() + "/media/tests/data/mp3/" + name;
}

// Output of a command; empty when it cannot run.
std::string run(const std::string& command) {
    // A failed popen and a command that prints nothing both give an empty string, which the caller
    // treats as a missing tool.
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) return out;
    char buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
    return out;
}

struct Fixture {
    const char* name;
    int channels;
    int rate;
};

class DecodeTest : public ::testing::TestWithParam<Fixture> {};

TEST_P(DecodeTest, MatchesTheReferenceDecoder) {
    const Fixture f = GetParam();
    const std::string path = fixture(f.name);
    AudioFile file;
    ASSERT_TRUE(file.loadFile(path, zelAudio::kSampleTypeFloat32));
    EXPECT_EQ(file.channelCount(), f.channels);
    EXPECT_EQ(file.sampleRate(), f.rate);
    // The decoder delivers interleaved stereo even for mono files, so a mono file has its single
    // channel in both slots of each frame.
    const std::size_t frames = file.samples().size() / 2;  // always stereo here
    ASSERT_EQ(file.samples().size() % 2, 0u);
    if (f.channels == 1) {
        for (std::size_t i = 0; i < frames; ++i)
            ASSERT_EQ(file.samples()[2 * i], file.samples()[2 * i + 1]) << i;
    }

    const std::string soxChannels = run("soxi -c '" + path + "' 2>/dev/null");
    const std::string soxRate = run("soxi -r '" + path + "' 2>/dev/null");
    const std::string pcm = run("mpg123 -q -s '" + path + "' 2>/dev/null");
    // Only the reference comparison is skipped; the checks on our own decode above have already
    // run.
    if (soxChannels.empty() || pcm.empty()) GTEST_SKIP() << "soxi or mpg123 missing";
    EXPECT_EQ(std::stoi(soxChannels), f.channels);
    EXPECT_EQ(std::stoi(soxRate), f.rate);
    // Gapless handling differs: the encoder's delay and padding may stay in
    // ours, up to about two MP3 frames.
    const std::size_t refFrames = pcm.size() / 2 / static_cast<std::size_t>(f.channels);
    EXPECT_GE(frames, refFrames);
    // The tolerance is 2 × 1152 + 576 = 2880 frames beyond the reference length.
    EXPECT_LE(frames, refFrames + 2 * 1152 + 576) << f.name;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, DecodeTest,
                         ::testing::Values(Fixture{"mono_44k.mp3", 1, 44100},
                                           Fixture{"stereo_48k.mp3", 2, 48000},
                                           Fixture{"short_44k.mp3", 2, 44100}));

TEST(AudioFile, RefusalsAndTheirLogLines) {
    struct Case {
        std::string path;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {fixture("upper.MP3"), {"AUDIO FILE NOT SUPPORT :" + fixture("upper.MP3")}},
        {"/no/dot/here", {"AUDIO FILE NOT SUPPORT :/no/dot/here"}},
        {fixture("tiny63.mp3"),
         {"decoder load Caught internal exception: error reading file or file too small",
          "LOAD FILE FAIL :" + fixture("tiny63.mp3")}},
        {fixture("missing.mp3"),
         {"decoder load Caught internal exception: file not found",
          "LOAD FILE FAIL :" + fixture("missing.mp3")}},
    };
    for (const Case& c : cases) {
        LogCapture log;
        AudioFile file;
        EXPECT_FALSE(file.loadFile(c.path, zelAudio::kSampleTypeFloat32)) << c.path;
        EXPECT_TRUE(file.samples().empty());
        // Each case must log each of its lines exactly once, under the MP3 tag.
        for (const std::string& line : c.lines) EXPECT_EQ(log.count("MP3", line), 1) << line;
    }
}

TEST(AudioFile, BytesThatAreNoMp3) {
    zelAudio::Mp3Decoder decoder;
    zelAudio::AudioData data;
    const int type = zelAudio::kSampleTypeFloat32;
    const std::vector<std::uint8_t> zeros(4096, 0);
    try {
        // A buffer of 4096 zero bytes holds no MP3 frames, so loading throws runtime_error rather
        // than returning empty data.
        decoder.loadFromBuffer(&data, zeros, &type);
        FAIL() << "no throw";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "mp3: read data err");
    }
}

TEST(AudioIO, DecoderTable) {
    zelAudio::ZelAudioIO io;
    EXPECT_TRUE(io.isSupported("a.mp3"));
    EXPECT_FALSE(io.isSupported("a.MP3"));
    // An mp3 decoder is already registered, so adding a second one for the same extension throws.
    EXPECT_THROW(io.addDecoder(std::make_shared<zelAudio::Mp3Decoder>()), std::runtime_error);
    EXPECT_NE(io.decoderForExtension("mp3"), nullptr);
    // Only the text after the last dot counts as the extension.
    EXPECT_EQ(zelAudio::extensionOf("x.tar.mp3"), "mp3");
    EXPECT_EQ(zelAudio::extensionOf("noext"), "");
    LogCapture log;
    zelAudio::AudioData data;
    const int type = 2;
    // Loading a file whose extension has no decoder returns false and logs the refusal.
    EXPECT_FALSE(io.Load(&data, "song.wav", &type));
    EXPECT_EQ(log.count("MP3", "Not support file extention"), 1);
}

TEST(AudioVolume, TableComputedIndependently) {
    const AudioVolume& v = AudioVolume::instance();
    EXPECT_EQ(v.unityIndex(), 182);
    // Index 0 is pinned to a gain of 0, so the lowest volume is silence rather than -30 dB.
    EXPECT_EQ(v.gainAt(0), 0);
    // The unity index is pinned to exactly 16384, although the formula gives -30 + 42 × 182 / 256
    // ≈ -0.14 dB there, which is why the loop skips it.
    EXPECT_EQ(v.gainAt(182), 16384);
    for (int i = 1; i < 256; ++i) {
        if (i == 182) continue;
        // Each other index i maps linearly onto -30 to +12 dB in steps of 42/256 dB, and the gain
        // is 16384 × 10^(dB/20), rounded down.
        const double db = -30.0 + 42.0 * i / 256.0;
        EXPECT_EQ(v.gainAt(i), static_cast<int>(std::floor(16384.0 * std::pow(10.0, db / 20.0))))
            << i;
    }
    EXPECT_EQ(v.gainAt(255), 64005);  // +11.84 dB, from Python
}

TEST(AudioVolume, FloatToShort) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<std::pair<float, int>> table = {
        {1.0f, 32767}, {-1.0f, -32768}, {0.5f, 16384}, {0.0f, 0},          {-0.5f, -16384},
        {2.0f, 32767}, {-2.0f, -32768}, {nan, 0},      {-1000.0f, -32768}, {1e9f, 32767},
    };
    for (const auto& [in, out] : table) EXPECT_EQ(AudioVolume::toShort(in), out) << in;
}

TEST(AudioVolume, SetVolumeMovesTheGain) {
    PlayMp3 player;
    AudioVolume& v = AudioVolume::instance();
    const float in[3] = {1.0f, -1.0f, 0.5f};
    std::int16_t out[3];
    ASSERT_EQ(player.setVolume(100), 0);
    // float2short returns the number of samples it converted.
    ASSERT_EQ(v.float2short(in, out, 3), 3u);
    // At volume 100, full-scale input keeps its full-scale output, so the gain there is unity.
    EXPECT_EQ(out[0], 32767);
    EXPECT_EQ(out[1], -32768);
    EXPECT_EQ(out[2], 16384);
    ASSERT_EQ(player.setVolume(0), 0);
    v.float2short(in, out, 3);
    // Volume 0 selects gain 0 and silences every sample.
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 0);
    ASSERT_EQ(player.setVolume(50), 0);
    // 91 is half of the unity index 182.
    EXPECT_EQ(v.currentIndex(), 91);
    EXPECT_EQ(player.setVolume(101), -1);
    EXPECT_EQ(player.setVolume(-1), -1);
    // Out-of-range volumes return -1 and leave the current index unchanged.
    EXPECT_EQ(v.currentIndex(), 91);
    std::int16_t loud = 30000;
    // At the top gain, 30000 × 64005 / 16384 ≈ 117000 exceeds the short range and is clamped to
    // 32767.
    EXPECT_TRUE(v.scale(&loud, v.gainAt(255)));
    EXPECT_EQ(loud, 32767);
    // Restores unity because AudioVolume is a shared instance that later tests also read.
    ASSERT_EQ(player.setVolume(100), 0);
}

// Sink calls, any thread.
struct SinkLog {
    struct Call {
        std::vector<std::int16_t> pcm;
        unsigned rate, channels, bits;
    };
    std::mutex m;
    std::vector<Call> calls;
    zelAudio::PcmSink sink() {
        return [this](const char* pcm, unsigned len, unsigned rate, unsigned ch, unsigned bits,
                      unsigned) {
            Call c{{}, rate, ch, bits};
            // len is in bytes and samples are 16-bit, so len / 2 samples are copied; the copy is
            // made before taking the lock to keep the lock short.
            c.pcm.resize(len / 2);
            std::memcpy(c.pcm.data(), pcm, len);
            std::lock_guard<std::mutex> g(m);
            calls.push_back(std::move(c));
        };
    }
    std::vector<Call> take() {
        std::lock_guard<std::mutex> g(m);
        // Hands over all recorded calls and leaves the list empty for the next check.
        return std::exchange(calls, {});
    }
};

class PlayMp3Test : public ::testing::Test {
protected:
    void useOutput(audio::NullOutput::Options options) {
        // Forces unpaced output so that playback moves only when a test calls tick().
        options.paced = false;
        audio::setOutputFactory([options] { return std::make_unique<audio::NullOutput>(options); });
    }
    void SetUp() override { useOutput({}); }
    void TearDown() override {
        // Runs pending main-thread tasks before removing the factory, so tasks posted by a
        // playback execute while the test output is still installed.
        mediatest::drain();
        audio::setOutputFactory(nullptr);
    }
    static audio::NullOutput* outputOf(PlayMp3& p, std::uint64_t id) {
        zelAudio::Playback* pb = p.playbackOf(id);
        // Returns nullptr once the playback has ended or been stopped.
        return pb ? static_cast<audio::NullOutput*>(pb->output()) : nullptr;
    }
    SinkLog sinks;
};

TEST_F(PlayMp3Test, SinkGetsTheFilesRateAndTheSamplesAsPlayed) {
    PlayMp3 player;
    const std::uint64_t id = player.play(fixture("stereo_48k.mp3"), false, sinks.sink());
    ASSERT_NE(id, 0u);
    audio::NullOutput* out = outputOf(player, id);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->rate(), 48000u);
    EXPECT_EQ(out->channels(), 2u);
    // A 2048-frame stereo buffer means 4096 interleaved samples per tick.
    EXPECT_EQ(out->bufferFrames(), 2048u);
    ASSERT_TRUE(out->tick());
    const auto calls = sinks.take();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].rate, 48000u);
    EXPECT_EQ(calls[0].channels, 2u);
    EXPECT_EQ(calls[0].bits, 16u);
    ASSERT_EQ(calls[0].pcm.size(), 4096u);
    const auto played = out->lastBuffer();
    for (std::size_t i = 0; i < 4096; ++i)
        ASSERT_EQ(calls[0].pcm[i], AudioVolume::toShort(played[i])) << i;
    EXPECT_EQ(player.simpleStop(id, 0), 0);
    // A second stop of the same id finds nothing and returns -1.
    EXPECT_EQ(player.simpleStop(id, 0), -1);
}

TEST_F(PlayMp3Test, TheNegotiatedBufferSizeIsUsed) {
    // A 4096-frame buffer gives 4096 × 2 = 8192 samples per tick.
    useOutput({false, 4096, {}, {}});
    PlayMp3 player;
    const std::uint64_t id = player.play(fixture("stereo_48k.mp3"), false, sinks.sink());
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(outputOf(player, id)->tick());
    const auto calls = sinks.take();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].pcm.size(), 8192u);
}

TEST_F(PlayMp3Test, EndOfFileZeroFillsAndStopsOnceOnTheMainThread) {
    PlayMp3 player;
    AudioFile ref;
    ASSERT_TRUE(ref.loadFile(fixture("short_44k.mp3"), 2));
    const std::size_t n = ref.samples().size();
    // The whole file fits in one 2048-frame stereo buffer, so the first tick already reaches the
    // end.
    ASSERT_LT(n, 4096u);
    const std::uint64_t id = player.play(fixture("short_44k.mp3"), false, sinks.sink());
    ASSERT_NE(id, 0u);
    LogCapture log;
    std::vector<float> played;
    // Two buffers past the end before the first end task can run.
    mediatest::onMain([&] {
        audio::NullOutput* out = outputOf(player, id);
        out->tick();
        played = out->lastBuffer();
        out->tick();
    });
    ASSERT_EQ(played.size(), 4096u);
    for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(played[i], ref.samples()[i]);
    // Past the end of the file, the buffer is filled with zeros.
    for (std::size_t i = n; i < 4096; ++i) ASSERT_EQ(played[i], 0.0f);
    const auto calls = sinks.take();
    ASSERT_EQ(calls.size(), 1u);  // the rest of the file only, then nothing
    // The sink receives only the real samples; neither the zero fill nor the second tick reach it.
    EXPECT_EQ(calls[0].pcm.size(), n);
    mediatest::drain();
    // Once the end task has run, the playback is gone and the stop is logged exactly once.
    EXPECT_EQ(player.playbackOf(id), nullptr);
    EXPECT_EQ(log.count("MP3", "EOF " + fixture("short_44k.mp3") + " stop it"), 1);
    EXPECT_EQ(log.count("MP3", "1(0 app 1 eof) stop play ok"), 1);
}

TEST_F(PlayMp3Test, LoopingShortFileWrapsWithoutEnding) {
    PlayMp3 player;
    AudioFile ref;
    ASSERT_TRUE(ref.loadFile(fixture("short_44k.mp3"), 2));
    const auto& s = ref.samples();
    const std::uint64_t id = player.play(fixture("short_44k.mp3"), true, sinks.sink());
    ASSERT_NE(id, 0u);
    audio::NullOutput* out = outputOf(player, id);
    std::size_t pos = 0;
    for (int t = 0; t < 3; ++t) {
        ASSERT_TRUE(out->tick());
        const auto played = out->lastBuffer();
        // pos wraps modulo the file length, so a short file repeats seamlessly across and within
        // buffers.
        for (std::size_t i = 0; i < played.size(); ++i, pos = (pos + 1) % s.size())
            ASSERT_EQ(played[i], s[pos]) << t << " " << i;
    }
    EXPECT_EQ(sinks.take().size(), 3u);
    mediatest::drain();
    // A looping playback never ends by itself, so no end task removes it.
    EXPECT_NE(player.playbackOf(id), nullptr);  // no end task
}

TEST_F(PlayMp3Test, StoppingOneStopsAll) {
    PlayMp3 player;
    const std::uint64_t a = player.play(fixture("mono_44k.mp3"), false, nullptr);
    const std::uint64_t b = player.play(fixture("stereo_48k.mp3"), true, nullptr);
    ASSERT_NE(a, 0u);
    // Ids grow with each play call.
    ASSERT_GT(b, a);
    EXPECT_EQ(player.simpleStop(a, 0), 0);
    // Stopping a removes every playback, so b is gone and stopping it afterwards fails.
    EXPECT_EQ(player.playbackOf(b), nullptr);
    EXPECT_EQ(player.simpleStop(b, 0), -1);
    EXPECT_EQ(player.simpleStop(12345, 0), -1);
}

TEST_F(PlayMp3Test, FailuresGiveIdZero) {
    PlayMp3 player;
    // A file that fails to load yields id 0.
    EXPECT_EQ(player.play(fixture("tiny63.mp3"), false, nullptr), 0u);
    {
        LogCapture log;
        useOutput({false, 0, "device busy", {}});
        EXPECT_EQ(player.play(fixture("mono_44k.mp3"), false, nullptr), 0u);
        // An error from opening the stream is logged and yields id 0, as does a failure to start
        // it below.
        EXPECT_EQ(log.countContaining("openStream EXCEPTION device busy"), 1);
    }
    useOutput({false, 0, {}, "cannot start"});
    EXPECT_EQ(player.play(fixture("mono_44k.mp3"), false, nullptr), 0u);
}

TEST_F(PlayMp3Test, PacedNullOutputRunsUntilStopped) {
    // The default NullOutput options pace the output, so it delivers buffers without any tick()
    // calls.
    audio::setOutputFactory([] { return std::make_unique<audio::NullOutput>(); });
    PlayMp3 player;
    const std::uint64_t id = player.play(fixture("stereo_48k.mp3"), true, sinks.sink());
    ASSERT_NE(id, 0u);
    ASSERT_TRUE(mediatest::pumpUntil([&] {
        // Takes the sink's lock because the paced output writes calls from another thread.
        std::lock_guard<std::mutex> g(sinks.m);
        return sinks.calls.size() >= 3;
    }));
    EXPECT_EQ(player.simpleStop(id, 0), 0);
}

TEST(VolumeWatch, LogsChangesOfOthersOnly) {
    LogCapture log;
    win::setEndpointVolumeActivateResult(S_OK);
    {
        PlayMp3 player;
        // The notification arrives while the player is alive, so it is logged, with 0.42 shown as
        // 42.
        win::injectVolumeChange(win::GUID{1, 2, 3, {4}}, true, 0.42f);
    }
    EXPECT_EQ(log.count("MP3", "VolumeCallback volume 42 muted true"), 1);
    // The player has been destroyed, so nothing logs this change.
    win::injectVolumeChange(win::GUID{1, 2, 3, {4}}, false, 0.5f);  // player gone: nobody
    EXPECT_EQ(log.countContaining("VolumeCallback volume 50"), 0);
    win::setEndpointVolumeActivateResult(E_FAIL);
    { PlayMp3 player; }
    win::setEndpointVolumeActivateResult(S_OK);
}

TEST(VolumeWatch, CallbackInterface) {
    CAudioEndpointVolumeCallback cb;
    void* p = nullptr;
    // Only the callback interface is exposed; any other IID gives E_NOINTERFACE and clears the
    // output pointer.
    EXPECT_EQ(cb.QueryInterface(win::IID_IAudioEndpointVolumeCallback, &p), S_OK);
    EXPECT_EQ(p, static_cast<win::IAudioEndpointVolumeCallback*>(&cb));
    EXPECT_EQ(cb.QueryInterface(win::IID_IMMNotificationClient, &p), E_NOINTERFACE);
    EXPECT_EQ(p, nullptr);
    // A null output pointer or notification is rejected with E_INVALIDARG.
    EXPECT_EQ(cb.QueryInterface(win::IID_IUnknown, nullptr), E_INVALIDARG);
    EXPECT_EQ(cb.OnNotify(nullptr), E_INVALIDARG);
}

}  // namespace
