/*
 * Checks NullOutput, an audio output without a device, through the open, start, tick, stop and
 * close calls. Unpaced, the callback runs only when tick is called between start and stop, and the
 * configured buffer size replaces the one the caller asked for. The third and fourth config fields
 * script errors for open and start. Paced, the output calls the callback by itself at the stream
 * rate.
 */
#include "platform/audio/audio_output.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

TEST(NullOutput, TicksOnlyWhileRunningAndTakesItsOwnBufferSize) {
    // Unpaced with 512 frames, so the 2048 requested below is expected to come back as 512.
    audio::NullOutput out({/*paced=*/false, /*bufferFrames=*/512, {}, {}});
    std::atomic<unsigned> seen{0};
    unsigned frames = 2048;
    std::string error;
    // Before open there is no stream, so tick is expected to report no buffer.
    EXPECT_FALSE(out.tick());
    ASSERT_TRUE(out.open(
        0, 2, 48000, &frames,
        [&](float* buf, unsigned n, bool) {
            seen = n;
            for (unsigned i = 0; i < n * 2; ++i) buf[i] = 0.25f;
            return 0;
        },
        &error));
    EXPECT_EQ(frames, 512u);
    EXPECT_FALSE(out.tick());  // opened, not started
    ASSERT_TRUE(out.start(&error));
    EXPECT_FALSE(out.start(&error));
    EXPECT_TRUE(out.tick());
    EXPECT_EQ(seen.load(), 512u);
    const auto buf = out.lastBuffer();
    // 512 frames of 2 channels give 1024 interleaved floats, each set to 0.25 by the callback.
    ASSERT_EQ(buf.size(), 1024u);
    EXPECT_EQ(buf[1023], 0.25f);
    EXPECT_TRUE(out.stop());
    EXPECT_FALSE(out.stop());
    EXPECT_FALSE(out.tick());
    out.close();
    EXPECT_FALSE(out.isOpen());
}

TEST(NullOutput, FailuresAsScripted) {
    unsigned frames = 256;
    std::string error;
    audio::NullOutput bad({false, 0, "no device", {}});
    EXPECT_FALSE(bad.open(
        0, 2, 44100, &frames, [](float*, unsigned, bool) { return 0; }, &error));
    EXPECT_EQ(error, "no device");
    // No error is scripted here; the zero sample rate alone is expected to make open fail.
    audio::NullOutput zero({false, 0, {}, {}});
    EXPECT_FALSE(zero.open(
        0, 2, 0, &frames, [](float*, unsigned, bool) { return 0; }, &error));
    audio::NullOutput noStart({false, 0, {}, "busy"});
    ASSERT_TRUE(noStart.open(
        0, 2, 44100, &frames, [](float*, unsigned, bool) { return 0; }, &error));
    EXPECT_FALSE(noStart.start(&error));
    EXPECT_EQ(error, "busy");
}

TEST(NullOutput, PacedRunsAtTheStreamsRateUntilStopped) {
    audio::NullOutput out;  // paced
    std::atomic<int> calls{0};
    unsigned frames = 480;  // 10 ms at 48 kHz
    std::string error;
    ASSERT_TRUE(out.open(
        0, 2, 48000, &frames,
        [&](float*, unsigned, bool) {
            ++calls;
            return 0;
        },
        &error));
    ASSERT_TRUE(out.start(&error));
    // Three 10 ms callbacks need about 30 ms; the 20 s deadline only keeps a loaded machine from
    // hanging the test.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (calls < 3 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_GE(calls.load(), 3);
    EXPECT_TRUE(out.stop());
    EXPECT_FALSE(out.isRunning());
}

}  // namespace
