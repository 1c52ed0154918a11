#pragma once
// The MP3 player the maker's binding plays sound files with: it decodes a
// file and hands the PCM blocks back (on its own thread), which the binding
// feeds to the engine as an external audio source. The library's audio
// player is adapted to this.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "media/mediora_api.h"

// (data, length, sample rate, channels, bits per sample, time stamp)
using ZQPcmCallback = std::function<void(const void*, int, int, int, int, unsigned int)>;

class MEDIORA_API ZQMp3Player {
public:
    virtual ~ZQMp3Player();
    // A play id, 0 on failure.
    virtual std::uint64_t play(const std::string& path, bool loop, ZQPcmCallback pcm) = 0;
    // 0 when stopped.
    virtual int simpleStop(std::uint64_t playId, int flag) = 0;
    // 0, or -1 outside 0 to 100.
    virtual int volume(int value) = 0;
};

// A player that plays nothing.
MEDIORA_API std::unique_ptr<ZQMp3Player> makeSilentMp3Player();
// The library's MP3 playback: the binding's player unless a test installs another.
MEDIORA_API std::unique_ptr<ZQMp3Player> makeAudioMp3Player();
