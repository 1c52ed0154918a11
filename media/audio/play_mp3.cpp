/*
 * Starts, tracks and stops MP3 playbacks, each a heap Playback kept in a map under an id from a
 * counter that starts at 1, so 0 can mean failure. End of file reaches the player as a task on the
 * main thread that goes through a shared Alive block, whose mutex and player pointer let the
 * destructor cut off tasks still queued. mapLock_ guards the map; stopLock_ serializes the
 * deleting of playbacks in simpleStop.
 */
#include "media/audio/play_mp3.h"

#include <algorithm>
#include <vector>

#include "media/audio/audio_file.h"
#include "media/audio/audio_volume.h"
#include "media/core/media_log.h"

#define MP3_LOG(function) MLOG("MP3", "play_mp3", "PlayMp3::" function)

namespace zelAudio {

namespace {

// The mutex and counter are shared by every PlayMp3, so ids never repeat across players; the mutex
// is never deleted, so it stays usable during static destruction.
std::mutex& idLock() {
    static auto* m = new std::mutex;
    return *m;
}
std::uint64_t nextId = 1;  // under idLock()

}  // namespace

PlayMp3::PlayMp3() : alive_(std::make_shared<Alive>()) {
    alive_->player = this;
    const HRESULT hr = volume_.init(0, &PlayMp3::VolumeCallback, nullptr);
    if (FAILED(hr)) MP3_LOG("PlayMp3") << "volume watch off: " << static_cast<unsigned>(hr);
}

// The map is swapped out under mapLock_ and its playbacks deleted outside the lock; deleting a
// Playback stops and closes its stream.
PlayMp3::~PlayMp3() {
    {
        // An end task running now finishes first; later ones find no player.
        std::lock_guard<std::mutex> g(alive_->m);
        alive_->player = nullptr;
    }
    std::map<std::uint64_t, std::shared_ptr<PlaybackCtx>> left;
    {
        std::lock_guard<std::mutex> g(mapLock_);
        left.swap(playbacks_);
    }
    for (auto& [id, ctx] : left) delete ctx->playback;
}

// The map entry exists before the stream starts, so an end task can find it. The decoded vector is
// moved out of the AudioFile, and the stream asks for two output channels on the default device
// (-1).
std::uint64_t PlayMp3::play(const std::string& path, bool loop, PcmSink sink) {
    // File names are UTF-8 bytes here: the path is used as given.
    auto file = std::make_unique<AudioFile>();
    if (!file->loadFile(path, kSampleTypeFloat32)) return 0;

    auto* playback = new Playback;
    std::uint64_t id;
    {
        std::lock_guard<std::mutex> g(mapLock_);
        {
            std::lock_guard<std::mutex> i(idLock());
            id = nextId++;
        }
        auto ctx = std::make_shared<PlaybackCtx>();
        ctx->playback = playback;
        ctx->path = path;
        playbacks_.emplace(id, std::move(ctx));
    }
    playback->setOutputMode(2);
    playback->setLoop(loop);
    playback->setId(id);
    std::weak_ptr<Alive> alive = alive_;
    // The handler holds only a weak reference: once the player is gone the lock fails, and during
    // destruction alive_->m makes the task wait and then find a null player.
    playback->setEndHandler([alive](std::uint64_t endId) {
        auto a = alive.lock();
        if (!a) return;
        std::lock_guard<std::mutex> g(a->m);
        if (a->player) a->player->onPlayEnd(endId);
    });
    playback->setSink(std::move(sink));
    playback->stopStream();
    playback->setSamples(std::move(file->samples()));
    const bool opened = playback->openStream(static_cast<unsigned>(file->sampleRate()),
                                             static_cast<unsigned>(file->channelCount()), 2, -1);
    file.reset();
    if (!opened || !playback->playStream()) {
        // Nothing would ever play or end: the caller learns it now.
        std::lock_guard<std::mutex> g(mapLock_);
        playbacks_.erase(id);
        delete playback;
        return 0;
    }
    return id;
}

// An unknown or already stopped id returns -1. A successful stop also swaps out the whole map and
// deletes every other playback, so stopping one id ends all playbacks of this player.
int PlayMp3::simpleStop(std::uint64_t id, int reason) {
    std::shared_ptr<PlaybackCtx> ctx;
    {
        std::lock_guard<std::mutex> g(mapLock_);
        auto it = playbacks_.find(id);
        if (it != playbacks_.end()) {
            ctx = it->second;
            playbacks_.erase(it);
        }
    }
    int result = -1;
    {
        std::lock_guard<std::mutex> s(stopLock_);
        if (ctx) {
            if (reason == 1) MP3_LOG("simpleStop") << "EOF " << ctx->path << " stop it";
            if (ctx->playback) {
                delete ctx->playback;
                ctx->playback = nullptr;
                result = 0;
            } else {
                MP3_LOG("simpleStop") << reason << "(0 app 1 eof)"
                                      << " stop: got pp but playback ptr is null ";
            }
        }
    }
    if (result == 0) {
        MP3_LOG("simpleStop") << reason << "(0 app 1 eof)"
                              << " stop play ok";
        std::map<std::uint64_t, std::shared_ptr<PlaybackCtx>> others;
        {
            std::lock_guard<std::mutex> g(mapLock_);
            others.swap(playbacks_);
        }
        for (auto& [otherId, other] : others) delete other->playback;
    }
    return result;
}

int PlayMp3::setVolume(int volume) {
    if (volume < 0 || volume > 100) return -1;
    AudioVolume& v = AudioVolume::instance();
    // The index works out to volume * unityIndex / 100: 100 gives 182 (unity), 50 gives 91 (about
    // -15 dB), 0 gives 0 (silence), so this path never reaches the gains above unity.
    const int offset = (volume * v.unityIndex()) / 100 - v.unityIndex();
    v.setCurrentIndex(v.unityIndex() + offset);
    return 0;
}

void PlayMp3::onPlayEnd(std::uint64_t id) {
    simpleStop(id, 1);
}

int PlayMp3::VolumeCallback(const win::AUDIO_VOLUME_NOTIFICATION_DATA* data, void*) {
    if (!data) return 0;
    // The master volume is shown as a rounded percentage, 0.5 giving 50; nothing else is done with
    // the change.
    MP3_LOG("VolumeCallback") << "VolumeCallback volume "
                              << static_cast<int>(data->fMasterVolume * 100 + 0.5f) << " muted "
                              << (data->bMuted != 0);
    return 0;
}

// The returned pointer stays valid only until a stop or the destructor deletes that playback.
Playback* PlayMp3::playbackOf(std::uint64_t id) {
    std::lock_guard<std::mutex> g(mapLock_);
    auto it = playbacks_.find(id);
    return it == playbacks_.end() ? nullptr : it->second->playback;
}

}  // namespace zelAudio
