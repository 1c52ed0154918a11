#pragma once
// The playback test's sound, compiled in (a RIFF/WAVE file's bytes).
#include <cstddef>

extern const unsigned char kSoundTestWav[];
extern const std::size_t kSoundTestWavSize;
