// MP3 playback: decoding a 5-minute stereo file whole (time and peak memory,
// each run in a child process so its peak is its own) against mpg123 decoding
// the same file to raw PCM, and the playback callback's cost per buffer.
// The file is made once with sox and lame (ORV_MP3_BENCH_FILE names another).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "media/audio/audio_file.h"
#include "media/audio/playback.h"
#include "platform/audio/audio_output.h"

namespace {

const std::string& benchFile() {
    // The path is worked out once: the environment variable wins, else the file is made only if it
    // is not already readable; a failed sox or lame pipeline caches an empty string, so generation
    // is not retried within the process.
    static const std::string path = [] {
        if (const char* p = std::getenv("ORV_MP3_BENCH_FILE")) return std::string(p);
        const std::string out = "/tmp/orv_bench_5min_stereo.mp3";
        if (::access(out.c_str(), R_OK) != 0) {
            // 300 seconds of 44.1 kHz 16-bit stereo noise plus a tone, encoded at 128 kbit/s.
            const std::string cmd =
                "sox -n -r 44100 -c 2 -b 16 -t wav - synth 300 pinknoise sine 440 gain -8 "
                "2>/dev/null | lame --quiet -b 128 - " +
                out;
            if (std::system(cmd.c_str()) != 0) return std::string();
        }
        return out;
    }();
    return path;
}

struct ChildRun {
    double seconds = 0;
    double peakMb = 0;
    bool ok = false;
};

// Runs body in a child; its wall time and peak resident memory.
template <typename Body>
ChildRun inChild(Body body) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    // The child leaves through _exit, skipping atexit handlers and the flushing of stdio state
    // copied from the parent; status 0 means body returned true.
    if (pid == 0) ::_exit(body() ? 0 : 1);
    int status = 0;
    rusage ru{};
    ::wait4(pid, &status, 0, &ru);
    ChildRun r;
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.peakMb = ru.ru_maxrss / 1024.0;
    r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return r;
}

void report(benchmark::State& state, ChildRun r) {
    // A failed child still reports its time, but the run is marked skipped.
    if (!r.ok) state.SkipWithError("decode failed (sox, lame or mpg123 missing?)");
    state.SetIterationTime(r.seconds);
    state.counters["peak_MB"] = r.peakMb;
}

void BM_DecodeWholeFile(benchmark::State& state) {
    const std::string file = benchFile();
    for (auto _ : state) {
        report(state, inChild([&] {
                   zelAudio::AudioFile f;
                   return f.loadFile(file, zelAudio::kSampleTypeFloat32);
               }));
    }
}
BENCHMARK(BM_DecodeWholeFile)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Mpg123ToRawPcm(benchmark::State& state) {
    const std::string file = benchFile();
    for (auto _ : state) {
        report(state, inChild([&] {
                   // Standard output goes to /dev/null so writing the PCM costs no terminal work;
                   // return false is reached only if execlp fails, making the child exit with 1.
                   const int null = ::open("/dev/null", O_WRONLY);
                   ::dup2(null, 1);
                   ::execlp("mpg123", "mpg123", "-q", "-s", file.c_str(), nullptr);
                   return false;
               }));
    }
}
BENCHMARK(BM_Mpg123ToRawPcm)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PlaybackCallbackPerBuffer(benchmark::State& state) {
    audio::setOutputFactory([] {
        return std::make_unique<audio::NullOutput>(audio::NullOutput::Options{false, 0, {}, {}});
    });
    zelAudio::Playback pb;
    // Ten seconds of interleaved stereo at 44.1 kHz, 882000 floats, filled as a sawtooth from -1
    // to 0.99 every 200 samples; looping keeps the callback from running out.
    std::vector<float> samples(44100 * 2 * 10);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = (i % 200) / 100.0f - 1.0f;
    pb.setSamples(std::move(samples));
    pb.setLoop(true);
    std::uint64_t bytes = 0;
    // The sink only tallies bytes, reported as sink_MB, which shows how much the buffers
    // forwarded.
    pb.setSink([&bytes](const char*, unsigned len, unsigned, unsigned, unsigned, unsigned) {
        bytes += len;
    });
    if (!pb.openStream(44100, 2, 2, -1)) state.SkipWithError("open failed");
    std::vector<float> out(zelAudio::Playback::kBufferFrames * 2);
    for (auto _ : state) {
        pb.callBack(out.data(), zelAudio::Playback::kBufferFrames, false);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["sink_MB"] = bytes / 1e6;
    audio::setOutputFactory(nullptr);
}
BENCHMARK(BM_PlaybackCallbackPerBuffer);

}  // namespace

BENCHMARK_MAIN();
