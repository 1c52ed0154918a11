/*
 * Backs AudioEndpointVolume with one process-wide registry of (control, callback) pairs. Changes
 * reach the callbacks through notifyAll. They come either from injectVolumeChange on the caller's
 * thread or, when settings ask for volume_watch=alsa, from a MixerWatch thread that follows the
 * default card's "Master" element. Registering a callback opens the watch if none runs. Once the
 * list is empty, the watch is deleted by an unregistration or a control's destructor running on a
 * thread other than its own. Callbacks run under the registry's recursive mutex, one notification
 * at a time.
 */
#include "platform/audio/endpoint_volume.h"

#include <alsa/asoundlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/win/msgloop.h"
#include "platform/win/settings.h"
#include "platform/win/thread_name.h"

namespace win {

namespace {

class MixerWatch;

struct Registry {
    // Recursive so that a callback may register or unregister on the same thread while a
    // notification holds it.
    std::recursive_mutex m;  // held while callbacks run
    std::vector<std::pair<const AudioEndpointVolume*, IAudioEndpointVolumeCallback*>> callbacks;
    std::atomic<HRESULT> activateResult{S_OK};
    MixerWatch* mixer = nullptr;  // under m, while anyone is registered
};

Registry& registry() {
    // Never deleted, so it stays valid for any thread still using it during exit.
    static auto* r = new Registry;
    return *r;
}

void notifyAll(const GUID& context, bool muted, float master);

// The default card's "Master" playback control, when settings.ini asks for
//   [plataudio]
//   volume_watch=alsa
// Its changes come with an empty event context (nobody's own).
class MixerWatch {
public:
    static MixerWatch* open() {
        snd_mixer_t* mixer = nullptr;
        // Any failure closes what was opened and yields null; the element must be named "Master"
        // and have a playback volume.
        if (snd_mixer_open(&mixer, 0) < 0) return nullptr;
        if (snd_mixer_attach(mixer, "default") < 0 ||
            snd_mixer_selem_register(mixer, nullptr, nullptr) < 0 || snd_mixer_load(mixer) < 0) {
            snd_mixer_close(mixer);
            return nullptr;
        }
        snd_mixer_selem_id_t* sid = nullptr;
        snd_mixer_selem_id_malloc(&sid);
        snd_mixer_selem_id_set_name(sid, "Master");
        snd_mixer_elem_t* elem = snd_mixer_find_selem(mixer, sid);
        snd_mixer_selem_id_free(sid);
        if (!elem || !snd_mixer_selem_has_playback_volume(elem)) {
            snd_mixer_close(mixer);
            return nullptr;
        }
        return new MixerWatch(mixer, elem);
    }
    ~MixerWatch() {
        const std::uint64_t one = 1;
        (void)!::write(stopFd_, &one, sizeof one);
        if (thread_.joinable()) thread_.join();
        snd_mixer_close(mixer_);
        ::close(stopFd_);
    }

    bool isWatchThread() const { return thread_.get_id() == std::this_thread::get_id(); }

private:
    MixerWatch(snd_mixer_t* mixer, snd_mixer_elem_t* elem)
        : mixer_(mixer), elem_(elem), stopFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
        thread_ = std::thread([this] { run(); });
    }
    void run() {
        setThreadName(currentThreadId(), "alsa-volume");
        for (;;) {
            const int n = snd_mixer_poll_descriptors_count(mixer_);
            // Rebuilt each pass because the mixer's descriptor count may change; slot 0 is always
            // the stop eventfd.
            std::vector<pollfd> fds(static_cast<std::size_t>(std::max(n, 0)) + 1);
            fds[0] = {stopFd_, POLLIN, 0};
            if (n > 0) snd_mixer_poll_descriptors(mixer_, fds.data() + 1, n);
            if (::poll(fds.data(), fds.size(), -1) < 0) {
                // A signal that interrupts poll just retries; any other poll or event error ends
                // the thread without notifying.
                if (errno == EINTR) continue;
                return;
            }
            if (fds[0].revents) return;
            if (snd_mixer_handle_events(mixer_) < 0) return;
            long min = 0, max = 0, value = 0;
            int on = 1;
            snd_mixer_selem_get_playback_volume_range(elem_, &min, &max);
            // Only the front-left channel is read, for both volume and mute.
            snd_mixer_selem_get_playback_volume(elem_, SND_MIXER_SCHN_FRONT_LEFT, &value);
            if (snd_mixer_selem_has_playback_switch(elem_))
                snd_mixer_selem_get_playback_switch(elem_, SND_MIXER_SCHN_FRONT_LEFT, &on);
            // Scaled into the range: min 0, max 100 and value 40 give 0.4; an empty range gives 0.
            const float master = max > min ? static_cast<float>(value - min) / (max - min) : 0.0f;
            const bool muted = on == 0;
            // lastMaster_ starts at -1, so the first event always notifies; later events that
            // leave both values unchanged are dropped.
            if (master != lastMaster_ || muted != lastMuted_) {
                lastMaster_ = master;
                lastMuted_ = muted;
                notifyAll(GUID{}, muted, master);
            }
        }
    }
    snd_mixer_t* mixer_;
    snd_mixer_elem_t* elem_;
    int stopFd_;
    float lastMaster_ = -1.0f;
    bool lastMuted_ = false;
    std::thread thread_;
};

// Under r.m.
void updateMixer(Registry& r) {
    // A failed open leaves mixer null, so the next registration tries again.
    if (!r.callbacks.empty() && !r.mixer &&
        settingString("plataudio", "volume_watch", "none") == "alsa")
        r.mixer = MixerWatch::open();
}

// Not under r.m: the watch's thread takes it to notify. Never from that thread.
void stopMixerIfIdle(Registry& r) {
    MixerWatch* m = nullptr;
    {
        std::lock_guard<std::recursive_mutex> g(r.m);
        // When the watch's own thread unregisters inside OnNotify, the watch keeps running; a
        // later call from another thread ends it.
        if (!r.callbacks.empty() || !r.mixer || r.mixer->isWatchThread()) return;
        m = std::exchange(r.mixer, nullptr);
    }
    // Deleted outside r.m because the destructor joins a thread that may be waiting for r.m in
    // notifyAll.
    delete m;
}

HRESULT unregisterOne(Registry& r, const AudioEndpointVolume* owner,
                      IAudioEndpointVolumeCallback* callback);

}  // namespace

HRESULT AudioEndpointVolume::activateDefault(EDataFlow, ERole,
                                             std::unique_ptr<AudioEndpointVolume>* out) {
    if (!out) return E_POINTER;
    const HRESULT hr = registry().activateResult.load();
    if (FAILED(hr)) return hr;
    out->reset(new AudioEndpointVolume);
    return S_OK;
}

AudioEndpointVolume::~AudioEndpointVolume() {
    Registry& r = registry();
    {
        std::lock_guard<std::recursive_mutex> g(r.m);
        // Every pair owned by this control goes, whatever its callback.
        std::erase_if(r.callbacks, [this](const auto& e) { return e.first == this; });
    }
    stopMixerIfIdle(r);
}

HRESULT AudioEndpointVolume::RegisterControlChangeNotify(IAudioEndpointVolumeCallback* callback) {
    if (!callback) return E_POINTER;
    Registry& r = registry();
    std::lock_guard<std::recursive_mutex> g(r.m);
    const std::pair<const AudioEndpointVolume*, IAudioEndpointVolumeCallback*> entry{this,
                                                                                     callback};
    // Each pair is unique, but one callback may be registered on two controls as two pairs.
    if (std::find(r.callbacks.begin(), r.callbacks.end(), entry) != r.callbacks.end())
        return E_INVALIDARG;
    r.callbacks.push_back(entry);
    updateMixer(r);
    return S_OK;
}

HRESULT AudioEndpointVolume::UnregisterControlChangeNotify(IAudioEndpointVolumeCallback* callback) {
    Registry& r = registry();
    const HRESULT hr = unregisterOne(r, this, callback);
    stopMixerIfIdle(r);
    return hr;
}

namespace {

HRESULT unregisterOne(Registry& r, const AudioEndpointVolume* owner,
                      IAudioEndpointVolumeCallback* callback) {
    std::lock_guard<std::recursive_mutex> g(r.m);
    const AudioEndpointVolume* self = owner;
    const std::pair<const AudioEndpointVolume*, IAudioEndpointVolumeCallback*> entry{self,
                                                                                     callback};
    auto it = std::find(r.callbacks.begin(), r.callbacks.end(), entry);
    // Null finds nothing, since registration refuses null.
    if (it == r.callbacks.end()) return E_NOTFOUND;
    r.callbacks.erase(it);
    return S_OK;
}

}  // namespace

void setEndpointVolumeActivateResult(HRESULT hr) {
    registry().activateResult.store(hr);
}

void injectVolumeChange(const GUID& eventContext, bool muted, float masterVolume) {
    notifyAll(eventContext, muted, masterVolume);
}

namespace {

void notifyAll(const GUID& eventContext, bool muted, float masterVolume) {
    Registry& r = registry();
    std::lock_guard<std::recursive_mutex> g(r.m);
    // One channel, whose volume is the master volume.
    AUDIO_VOLUME_NOTIFICATION_DATA data{
        eventContext, muted ? 1 : 0, masterVolume, 1, {masterVolume}};
    // The loop walks a copy so that callbacks may unregister during it. Each pair is checked
    // against the live list first, so a removed pair is skipped. A pair added during the loop
    // waits for the next notification.
    const auto now = r.callbacks;
    for (const auto& e : now)
        if (std::find(r.callbacks.begin(), r.callbacks.end(), e) != r.callbacks.end())
            e.second->OnNotify(&data);
}

}  // namespace

}  // namespace win
