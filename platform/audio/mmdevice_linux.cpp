/*
 * Implements MMDeviceEnumerator on Linux from one process-wide Hub. The hub keeps each sound card
 * by its sysfs device path, with its PCM nodes per direction and its jack values. settle turns
 * these into an endpoint state and compares it with the state each endpoint last had. The first
 * registered client starts the watch: a silent sysfs scan, a uevent subscription feeding onUevent,
 * and an AlsaJacks thread polling the cards' control devices. The last client unregistered from
 * outside a notification stops the watch and forgets the card state. Changes reach clients through
 * deliver, under the notify mutex, which is always taken before state.
 */
#include "platform/audio/mmdevice.h"

#include <alsa/asoundlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "platform/win/msgloop.h"
#include "platform/win/strings.h"
#include "platform/win/thread_name.h"
#include "platform/win/uevent.h"

namespace win {

namespace {

// Each byte is XORed in and the 64-bit product wraps; the seed lets one text give two unrelated
// values.
std::uint64_t fnv1a(const std::string& text, std::uint64_t seed) {
    std::uint64_t h = seed;
    for (unsigned char c : text) {
        h ^= c;
        h *= 0x100000001B3ull;
    }
    return h;
}

// The card's place on the bus: its device path without "/sound/cardN".
std::string busPathOf(const std::string& cardDevpath) {
    // The card number is dropped: "/devices/x/usb1/1-2/sound/card1" gives "/devices/x/usb1/1-2",
    // so a card renumbered in the same port keeps its ids.
    const std::size_t p = cardDevpath.rfind("/sound/");
    return p == std::string::npos ? cardDevpath : cardDevpath.substr(0, p);
}

std::string parentOf(const std::string& path) {
    // A PCM node's path such as ".../sound/card1/pcmC1D0p" gives the card's path
    // ".../sound/card1", the key of Hub::cards.
    const std::size_t p = path.rfind('/');
    return p == std::string::npos ? std::string() : path.substr(0, p);
}

// "snd/pcmC1D0p", "snd/controlC1"; the card's own node has no name.
enum class Node { none, pcm, control };
Node nodeOf(const std::string& devname, int* card, EDataFlow* flow) {
    int c = -1, d = -1;
    char dir = 0;
    int used = 0;
    // %n must equal the length, so trailing text fails: "snd/pcmC1D0p" is card 1 render, while
    // "snd/pcmC1D0p2" is none. The outputs are written only on a match.
    if (std::sscanf(devname.c_str(), "snd/pcmC%dD%d%c%n", &c, &d, &dir, &used) == 3 &&
        static_cast<std::size_t>(used) == devname.size() && (dir == 'p' || dir == 'c')) {
        *card = c;
        *flow = dir == 'p' ? eRender : eCapture;
        return Node::pcm;
    }
    // "snd/controlC1" gives card 1.
    if (std::sscanf(devname.c_str(), "snd/controlC%d%n", &c, &used) == 1 &&
        static_cast<std::size_t>(used) == devname.size()) {
        *card = c;
        return Node::control;
    }
    return Node::none;
}

// Microphone and line-in jacks belong to capture, the rest to render.
EDataFlow flowOfJack(const std::string& name) {
    // "Mic Jack" and "Line Jack" go to capture; "Line Out Jack" and "Headphone Jack" go to render.
    if (name.find("Mic") != std::string::npos) return eCapture;
    if (name.find("Line") != std::string::npos && name.find("Out") == std::string::npos)
        return eCapture;
    return eRender;
}

bool isJack(const std::string& name) {
    // The name must be longer than " Jack" and end with it, so " Jack" alone is not a jack.
    return name.size() > 5 && name.compare(name.size() - 5, 5, " Jack") == 0;
}

struct Card {
    int index = -1;
    std::string name;  // the card's id ("PCH", "Device")
    // Node names indexed by EDataFlow: [0] render, [1] capture.
    std::set<std::string> pcms[2];
    // Jack control name to plugged, as last read.
    std::map<std::string, bool> jacks;
};

// 0 when the card has no endpoint of that direction.
std::uint32_t stateOf(const Card& card, EDataFlow flow) {
    // A render side with "Headphone Jack" empty and "Speaker Jack" plugged is active. With both
    // empty it is unplugged, and with no render jacks at all it is active.
    if (card.pcms[flow].empty()) return 0;
    bool anyJack = false;
    for (const auto& [name, plugged] : card.jacks) {
        if (flowOfJack(name) != flow) continue;
        if (plugged) return DEVICE_STATE_ACTIVE;
        anyJack = true;
    }
    return anyJack ? DEVICE_STATE_UNPLUGGED : DEVICE_STATE_ACTIVE;
}

using Changes = std::vector<std::pair<std::u16string, std::uint32_t>>;

class AlsaJacks;

struct Hub {
    std::mutex life;  // serialises starting and stopping the watchers
    // Guards the clients; held while they are notified, and taken before
    // `state` wherever both are held, so notifications keep their order.
    std::recursive_mutex notify;
    // The thread inside deliver, read without a lock to tell whether a call comes from inside a
    // notification.
    std::atomic<std::thread::id> notifier{};
    std::vector<std::pair<const MMDeviceEnumerator*, IMMNotificationClient*>> clients;

    std::mutex state;
    std::map<std::string, Card> cards;  // by the card's device path
    // Friendly names by endpoint id; stopWatch keeps them, so ids seen before still resolve.
    std::map<std::u16string, std::u16string> names;
    std::map<std::u16string, std::uint32_t> last;  // the state each endpoint last had

    // running, ueventSub and alsa change under life; alsa also changes under notify, because
    // onUevent reads it there.
    bool running = false;
    std::uint64_t ueventSub = 0;
    AlsaJacks* alsa = nullptr;

    std::atomic<HRESULT> createResult{S_OK};
    // Read once per start of the watch.
    std::atomic<bool> scan{true};
};

// Never destroyed: watcher threads may still run while the process exits.
Hub& hub() {
    static Hub* h = new Hub;
    return *h;
}

// Under h.state. Records the card's endpoint states; what changed goes to
// `out` unless `silent` (the first look at the machine).
void settle(Hub& h, const std::string& devpath, const Card& card, Changes* out, bool silent) {
    for (EDataFlow flow : {eRender, eCapture}) {
        const std::u16string id = endpointIdOf(devpath, flow);
        const std::uint32_t now = stateOf(card, flow);
        auto it = h.last.find(id);
        const std::uint32_t before = it == h.last.end() ? 0 : it->second;
        std::uint32_t next = now;
        // With no endpoint now, the state becomes NOTPRESENT only if it was live: ACTIVE to
        // nothing gives NOTPRESENT, while NOTPRESENT or never-seen to nothing gives no change.
        if (now == 0) {
            if (before == 0 || before == DEVICE_STATE_NOTPRESENT) continue;
            next = DEVICE_STATE_NOTPRESENT;
        }
        if (next == before) continue;
        h.last[id] = next;
        // The name is rewritten on each state change, e.g. "Speakers (PCH)" for the render
        // endpoint of card id PCH.
        h.names[id] =
            utf8ToUtf16((flow == eRender ? "Speakers (" : "Microphone (") + card.name + ")");
        // Silent still records the state, so later changes are measured from the first scan
        // without that scan being reported.
        if (!silent) out->emplace_back(id, next);
    }
}

// Under h.notify.
void deliver(Hub& h, const Changes& changes) {
    if (changes.empty()) return;
    // The previous notifier is restored afterwards, so a delivery nested on the same thread
    // through the recursive mutex leaves the outer one marked.
    const std::thread::id before = h.notifier.exchange(std::this_thread::get_id());
    for (const auto& [id, state] : changes) {
        // Each change goes to a copy of the clients, and each client is rechecked against the live
        // list, so one unregistered by an earlier call is not called.
        const auto now = h.clients;
        for (const auto& entry : now) {
            if (std::find(h.clients.begin(), h.clients.end(), entry) == h.clients.end()) continue;
            entry.second->OnDeviceStateChanged(id.c_str(), state);
        }
    }
    h.notifier.store(before);
}

std::string readCardName(const std::string& devpath, int index) {
    // The first line of the card's sysfs "id" file; a missing or empty file gives "cardN".
    std::ifstream in("/sys" + devpath + "/id");
    std::string name;
    std::getline(in, name);
    return name.empty() ? "card" + std::to_string(index) : name;
}

// Under h.state.
void addPcm(Hub& h, const std::string& cardPath, int index, EDataFlow flow, const std::string& node,
            Changes* out, bool silent) {
    Card& card = h.cards[cardPath];
    // Re-read on first sight, or when the same path shows a new index because the card was
    // renumbered.
    if (card.index != index || card.name.empty()) {
        card.index = index;
        card.name = readCardName(cardPath, index);
    }
    card.pcms[flow].insert(node);
    settle(h, cardPath, card, out, silent);
}

// Opens the control devices of the known cards and follows their jacks.
class AlsaJacks {
public:
    AlsaJacks()
        : stopFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
          wakeFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~AlsaJacks() {
        // A watcher never started has no thread to stop; the controls are closed only after the
        // thread that owns them is gone.
        if (thread_.joinable()) {
            signal(stopFd_);
            thread_.join();
        }
        for (auto& [card, ctl] : ctls_) snd_ctl_close(ctl);
        ::close(stopFd_);
        ::close(wakeFd_);
    }
    AlsaJacks(const AlsaJacks&) = delete;
    AlsaJacks& operator=(const AlsaJacks&) = delete;

    // On the starting thread, before start(): the jacks as they are now.
    void openKnownSilently() { reconcile(true); }
    // openKnownSilently must come first, because ctls_ belongs to the thread once it starts.
    void start() {
        thread_ = std::thread([this] { run(); });
    }
    // Any thread: the set of cards changed.
    void wake() { signal(wakeFd_); }

private:
    static void signal(int fd) {
        const std::uint64_t one = 1;
        (void)!::write(fd, &one, sizeof one);
    }
    static void drainFd(int fd) {
        std::uint64_t v;
        (void)!::read(fd, &v, sizeof v);
    }

    void run() {
        setThreadName(currentThreadId(), "alsa-jacks");
        for (;;) {
            // Rebuilt each pass, since reconcile and errors change ctls_; spans remember where
            // each card's descriptors begin.
            std::vector<pollfd> fds{{stopFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
            std::vector<std::pair<int, std::size_t>> spans;  // card, first descriptor
            for (auto& [card, ctl] : ctls_) {
                const int n = snd_ctl_poll_descriptors_count(ctl);
                if (n <= 0) continue;
                const std::size_t first = fds.size();
                fds.resize(first + n);
                snd_ctl_poll_descriptors(ctl, fds.data() + first, n);
                spans.emplace_back(card, first);
            }
            if (::poll(fds.data(), fds.size(), -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (fds[0].revents) return;
            // The wake wins over control events in the same pass; those events stay pending, and
            // poll reports them again on the next pass.
            if (fds[1].revents) {
                drainFd(wakeFd_);
                reconcile(false);
                continue;
            }
            for (const auto& [card, first] : spans) {
                auto it = ctls_.find(card);
                if (it == ctls_.end()) continue;
                const int n = snd_ctl_poll_descriptors_count(it->second);
                unsigned short revents = 0;
                snd_ctl_poll_descriptors_revents(it->second, fds.data() + first, n, &revents);
                // An error or hangup, as when the card goes away, drops its control; a later
                // reconcile reopens it if the card is still known.
                if (revents & (POLLERR | POLLHUP | POLLNVAL)) {
                    snd_ctl_close(it->second);
                    ctls_.erase(it);
                } else if (revents & POLLIN) {
                    readEvents(card, it->second);
                }
            }
        }
    }

    void reconcile(bool silent) {
        Hub& h = hub();
        // The wanted card indices are copied under state, and the lock is released before any
        // device is opened.
        std::set<int> wanted;
        {
            std::lock_guard<std::mutex> g(h.state);
            for (const auto& [path, card] : h.cards)
                if (card.index >= 0) wanted.insert(card.index);
        }
        for (auto it = ctls_.begin(); it != ctls_.end();) {
            if (wanted.count(it->first)) {
                ++it;
                continue;
            }
            snd_ctl_close(it->second);
            it = ctls_.erase(it);
        }
        for (int card : wanted) {
            if (ctls_.count(card)) continue;
            snd_ctl_t* ctl = nullptr;
            const std::string name = "hw:" + std::to_string(card);
            // An open or subscribe failure skips the card until the next reconcile.
            if (snd_ctl_open(&ctl, name.c_str(), SND_CTL_NONBLOCK) < 0) continue;
            if (snd_ctl_subscribe_events(ctl, 1) < 0) {
                snd_ctl_close(ctl);
                continue;
            }
            ctls_[card] = ctl;
            // The jacks are read after subscribing, so a change that comes after the subscription
            // still arrives as an event.
            readAllJacks(card, ctl, silent);
        }
    }

    void readAllJacks(int card, snd_ctl_t* ctl, bool silent) {
        snd_ctl_elem_list_t* list = nullptr;
        snd_ctl_elem_list_malloc(&list);
        // The first call counts the elements; the second fills the ids into the space allocated
        // for that count.
        if (snd_ctl_elem_list(ctl, list) == 0 &&
            snd_ctl_elem_list_alloc_space(list, snd_ctl_elem_list_get_count(list)) == 0 &&
            snd_ctl_elem_list(ctl, list) == 0) {
            snd_ctl_elem_id_t* id = nullptr;
            snd_ctl_elem_id_malloc(&id);
            const unsigned n = snd_ctl_elem_list_get_used(list);
            for (unsigned i = 0; i < n; ++i) {
                snd_ctl_elem_list_get_id(list, i, id);
                readJack(card, ctl, id, silent);
            }
            snd_ctl_elem_id_free(id);
            snd_ctl_elem_list_free_space(list);
        }
        snd_ctl_elem_list_free(list);
    }

    static void readJack(int card, snd_ctl_t* ctl, snd_ctl_elem_id_t* id, bool silent) {
        // Only card-interface elements named "... Jack" count, read as a boolean at index 0.
        if (snd_ctl_elem_id_get_interface(id) != SND_CTL_ELEM_IFACE_CARD) return;
        const std::string name = snd_ctl_elem_id_get_name(id);
        if (!isJack(name)) return;
        snd_ctl_elem_value_t* value = nullptr;
        snd_ctl_elem_value_malloc(&value);
        snd_ctl_elem_value_set_id(value, id);
        if (snd_ctl_elem_read(ctl, value) == 0)
            applyJack(card, name, snd_ctl_elem_value_get_boolean(value, 0) != 0, silent);
        snd_ctl_elem_value_free(value);
    }

    void readEvents(int card, snd_ctl_t* ctl) {
        snd_ctl_event_t* ev = nullptr;
        snd_ctl_event_malloc(&ev);
        snd_ctl_elem_id_t* id = nullptr;
        snd_ctl_elem_id_malloc(&id);
        // Reads until the non-blocking device has no more events.
        while (snd_ctl_read(ctl, ev) > 0) {
            if (snd_ctl_event_get_type(ev) != SND_CTL_EVENT_ELEM) continue;
            const unsigned mask = snd_ctl_event_elem_get_mask(ev);
            // An element that was only removed is skipped; value changes and added elements are
            // read again.
            if (mask == SND_CTL_EVENT_MASK_REMOVE) continue;
            if (!(mask & (SND_CTL_EVENT_MASK_VALUE | SND_CTL_EVENT_MASK_ADD))) continue;
            snd_ctl_event_elem_get_id(ev, id);
            readJack(card, ctl, id, false);
        }
        snd_ctl_elem_id_free(id);
        snd_ctl_event_free(ev);
    }

public:
    static void applyJack(int card, const std::string& name, bool plugged, bool silent) {
        Hub& h = hub();
        // notify is taken before state, as everywhere, so changes go out in the order they were
        // made.
        std::lock_guard<std::recursive_mutex> n(h.notify);
        Changes changes;
        {
            std::lock_guard<std::mutex> g(h.state);
            // Every card record with that index is updated; an index that no card has changes
            // nothing.
            for (auto& [path, c] : h.cards) {
                if (c.index != card) continue;
                c.jacks[name] = plugged;
                settle(h, path, c, &changes, silent);
            }
        }
        deliver(h, changes);
    }

private:
    int stopFd_;
    int wakeFd_;
    std::map<int, snd_ctl_t*> ctls_;  // by card index; the watcher's thread only, once started
    std::thread thread_;
};

void onUevent(const Uevent& ev) {
    if (ev.subsystem != "sound") return;
    // Only additions and removals in the sound subsystem matter.
    const bool add = ev.action == "add";
    const bool remove = ev.action == "remove";
    if (!add && !remove) return;
    Hub& h = hub();
    int index = -1;
    EDataFlow flow = eRender;
    const Node node = nodeOf(ev.devname, &index, &flow);
    bool cardsChanged = false;
    std::lock_guard<std::recursive_mutex> n(h.notify);
    Changes changes;
    {
        std::lock_guard<std::mutex> g(h.state);
        if (node == Node::pcm) {
            const std::string cardPath = parentOf(ev.devpath);
            if (add) {
                // A PCM of a card not yet known means that card's control must be opened too.
                cardsChanged = !h.cards.count(cardPath);
                addPcm(h, cardPath, index, flow, ev.devname, &changes, false);
            } else if (auto it = h.cards.find(cardPath); it != h.cards.end()) {
                it->second.pcms[flow].erase(ev.devname);
                settle(h, cardPath, it->second, &changes, false);
            }
        } else if (node == Node::control) {
            // Control nodes change no state here, but they make AlsaJacks open or drop the card's
            // control.
            cardsChanged = true;
        } else if (node == Node::none && ev.devname.empty() && remove) {
            // The card itself: whatever it still had is gone with it.
            if (auto it = h.cards.find(ev.devpath); it != h.cards.end()) {
                // Clearing both sides lets settle report NOTPRESENT for each endpoint that was
                // live, before the record goes.
                it->second.pcms[eRender].clear();
                it->second.pcms[eCapture].clear();
                settle(h, ev.devpath, it->second, &changes, false);
                h.cards.erase(it);
                cardsChanged = true;
            }
        }
    }
    deliver(h, changes);
    // The wake comes after delivery and still under notify, which guards alsa.
    if (cardsChanged && h.alsa) h.alsa->wake();
}

// Under h.state. The playback and capture devices present now.
void scanSysfs(Hub& h) {
    std::error_code ec;
    // The error_code form yields no entries, not an exception, when the class directory is
    // missing.
    for (const auto& entry : std::filesystem::directory_iterator("/sys/class/sound", ec)) {
        const std::string devname = "snd/" + entry.path().filename().string();
        int index = -1;
        EDataFlow flow = eRender;
        if (nodeOf(devname, &index, &flow) != Node::pcm) continue;
        std::error_code rc;
        // The class entry resolves to the device path; stripping "/sys" gives the form that
        // uevents use, and its parent is the card.
        const std::string real = std::filesystem::canonical(entry.path(), rc).string();
        if (rc || real.compare(0, 4, "/sys") != 0) continue;
        addPcm(h, parentOf(real.substr(4)), index, flow, devname, nullptr, true);
    }
}

// Under h.life.
void startWatch(Hub& h) {
    if (h.running) return;
    h.running = true;
    // Read once, so setSoundCardScanEnabled takes effect at the next start.
    const bool scan = h.scan.load();
    if (scan) {
        std::lock_guard<std::mutex> g(h.state);
        // The scan comes before the subscription and is silent, so clients hear only later
        // changes.
        scanSysfs(h);
    }
    h.ueventSub = subscribeUevents(onUevent);
    if (scan) {
        auto* alsa = new AlsaJacks;
        // The jacks are read silently on this thread before the poll thread starts; alsa is then
        // published under notify for onUevent.
        alsa->openKnownSilently();
        alsa->start();
        std::lock_guard<std::recursive_mutex> n(h.notify);
        h.alsa = alsa;
    }
}

// Under h.life, not under h.notify.
void stopWatch(Hub& h) {
    if (!h.running) return;
    unsubscribeUevents(h.ueventSub);
    h.ueventSub = 0;
    AlsaJacks* alsa;
    {
        std::lock_guard<std::recursive_mutex> n(h.notify);
        alsa = std::exchange(h.alsa, nullptr);
    }
    // Deleted outside notify because its destructor joins a thread that may be waiting for notify
    // in applyJack.
    delete alsa;
    std::lock_guard<std::mutex> g(h.state);
    // Card states and last states are forgotten, so a restart reports from a fresh silent scan;
    // the names stay.
    h.cards.clear();
    h.last.clear();
    h.running = false;
}

std::string guidText(std::uint64_t a, std::uint64_t b) {
    char buf[40];
    // a = 0x0123456789ABCDEF and b = 0xFEDCBA9876543210 give
    // "{01234567-89AB-CDEF-FEDC-BA9876543210}", 38 characters plus the terminator.
    std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%04X-%012llX}", static_cast<unsigned>(a >> 32),
                  static_cast<unsigned>((a >> 16) & 0xFFFF), static_cast<unsigned>(a & 0xFFFF),
                  static_cast<unsigned>(b >> 48),
                  static_cast<unsigned long long>(b & 0xFFFFFFFFFFFFull));
    return buf;
}

}  // namespace

std::u16string endpointIdOf(const std::string& cardDevpath, EDataFlow flow) {
    // The key is the bus path plus the direction, e.g. ".../1-2|render"; two seeds fill the GUID's
    // 128 bits from it.
    const std::string key = busPathOf(cardDevpath) + (flow == eCapture ? "|capture" : "|render");
    const std::string guid =
        guidText(fnv1a(key, 0xCBF29CE484222325ull), fnv1a(key, 0x84222325CBF29CE4ull));
    return utf8ToUtf16((flow == eCapture ? "{0.0.1.00000000}." : "{0.0.0.00000000}.") + guid);
}

HRESULT MMDeviceEnumerator::create(std::unique_ptr<MMDeviceEnumerator>* out) {
    if (!out) return E_POINTER;
    const HRESULT hr = hub().createResult.load();
    if (FAILED(hr)) return hr;
    out->reset(new MMDeviceEnumerator);
    return S_OK;
}

MMDeviceEnumerator::~MMDeviceEnumerator() {
    // Clients are collected under notify and unregistered afterwards, outside it, so the last one
    // may stop the watch.
    std::vector<IMMNotificationClient*> mine;
    {
        Hub& h = hub();
        std::lock_guard<std::recursive_mutex> n(h.notify);
        for (const auto& [owner, client] : h.clients)
            if (owner == this) mine.push_back(client);
    }
    for (IMMNotificationClient* c : mine) UnregisterEndpointNotificationCallback(c);
}

HRESULT MMDeviceEnumerator::RegisterEndpointNotificationCallback(IMMNotificationClient* client) {
    if (!client) return E_POINTER;
    Hub& h = hub();
    // life makes the registration and startWatch one step against a concurrent stop.
    std::lock_guard<std::mutex> life(h.life);
    {
        std::lock_guard<std::recursive_mutex> n(h.notify);
        const std::pair<const MMDeviceEnumerator*, IMMNotificationClient*> entry{this, client};
        if (std::find(h.clients.begin(), h.clients.end(), entry) != h.clients.end())
            return E_INVALIDARG;
        h.clients.push_back(entry);
    }
    startWatch(h);
    return S_OK;
}

HRESULT MMDeviceEnumerator::UnregisterEndpointNotificationCallback(IMMNotificationClient* client) {
    Hub& h = hub();
    const bool inside = h.notifier.load() == std::this_thread::get_id();
    std::unique_lock<std::mutex> life(h.life, std::defer_lock);
    // From inside a notification, life is not taken, because stopWatch may hold it while deleting
    // the watcher whose thread is delivering.
    if (!inside) life.lock();
    bool empty;
    {
        std::lock_guard<std::recursive_mutex> n(h.notify);
        const std::pair<const MMDeviceEnumerator*, IMMNotificationClient*> entry{this, client};
        auto it = std::find(h.clients.begin(), h.clients.end(), entry);
        if (it == h.clients.end()) return E_NOTFOUND;
        h.clients.erase(it);
        empty = h.clients.empty();
    }
    // A watcher cannot be stopped from inside its own notification; the next
    // unregistration from outside stops it.
    if (empty && !inside) stopWatch(h);
    return S_OK;
}

HRESULT MMDeviceEnumerator::GetFriendlyName(const char16_t* endpointId, std::u16string* name) {
    if (!endpointId || !name) return E_POINTER;
    Hub& h = hub();
    std::lock_guard<std::mutex> g(h.state);
    auto it = h.names.find(endpointId);
    if (it == h.names.end()) return E_NOTFOUND;
    *name = it->second;
    return S_OK;
}

void setEnumeratorCreateResult(HRESULT hr) {
    hub().createResult.store(hr);
}

void injectEndpointState(const std::u16string& endpointId, std::uint32_t state,
                         const std::u16string& friendlyName) {
    Hub& h = hub();
    std::lock_guard<std::recursive_mutex> n(h.notify);
    {
        std::lock_guard<std::mutex> g(h.state);
        // An injected state is not recorded in last, so the watcher's own comparisons stay as they
        // were.
        if (!friendlyName.empty()) h.names[endpointId] = friendlyName;
    }
    deliver(h, {{endpointId, state}});
}

void injectJackState(int card, const std::string& jackName, bool plugged) {
    // Goes through the same path as the jack thread, and is reported rather than silent.
    AlsaJacks::applyJack(card, jackName, plugged, false);
}

void setSoundCardScanEnabled(bool on) {
    hub().scan.store(on);
}

}  // namespace win
