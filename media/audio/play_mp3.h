#pragma once
// MP3 playback for the engine binding: play a file (decoded whole), hand its
// PCM to the binding's sink while it plays, stop it, set its volume. Called on
// the SDK main thread; the end of a file comes back there as a posted task.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "media/audio/playback.h"
#include "media/audio/volume_controller.h"
#include "media/mediora_api.h"

namespace zelAudio {

class MEDIORA_API PlayMp3 {
public:
    struct PlaybackCtx {
        Playback* playback = nullptr;  // owned by the map entry's stop
        std::string path;
    };

    PlayMp3();
    // Stops every playback first, so that no stream or end task reaches the
    // player afterwards.
    ~PlayMp3();
    PlayMp3(const PlayMp3&) = delete;
    PlayMp3& operator=(const PlayMp3&) = delete;

    // The playback id, or 0 when the file could not be loaded or the stream
    // could not be opened or started.
    std::uint64_t play(const std::string& path, bool loop, PcmSink sink);
    // reason 0 asked by the application, 1 end of file. 0 stopped, -1 nothing.
    int simpleStop(std::uint64_t id, int reason);
    // 0 to 100; -1 for anything else.
    int setVolume(int volume);
    void onPlayEnd(std::uint64_t id);
    static int VolumeCallback(const win::AUDIO_VOLUME_NOTIFICATION_DATA* data, void* user);

    // Tests: the playback of an id (null when none).
    Playback* playbackOf(std::uint64_t id);

private:
    struct Alive {
        std::mutex m;
        PlayMp3* player = nullptr;
    };

    std::mutex mapLock_;
    std::mutex stopLock_;
    CPGVolumeController volume_;
    std::map<std::uint64_t, std::shared_ptr<PlaybackCtx>> playbacks_;
    std::shared_ptr<Alive> alive_;
};

}  // namespace zelAudio
