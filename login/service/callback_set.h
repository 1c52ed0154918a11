#pragma once
// A set of plain function pointers for dispatch without a lock: changes are
// made under the owner's lock and publish a new immutable snapshot, sorted
// by pointer value; dispatch walks the snapshot it loaded, so a callback may
// register or cancel callbacks, and a change made meanwhile applies from the
// next dispatch on.
//
// Replaced snapshots are kept until the set goes, since a dispatch on another
// thread may still walk one; they are few (registrations change the set
// rarely, and a repeated registration changes nothing).
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace protocol::service {

template <class Fn>
class CallbackSet {
public:
    using Snapshot = std::vector<Fn>;

    CallbackSet() { publish(Snapshot()); }
    CallbackSet(const CallbackSet&) = delete;
    CallbackSet& operator=(const CallbackSet&) = delete;

    // The owner's lock is held for these three. False when nothing changed.
    bool insert(Fn fn) {
        const Snapshot& now = snapshot();
        const auto at = std::lower_bound(now.begin(), now.end(), fn, less);
        if (at != now.end() && *at == fn) return false;
        Snapshot next(now.begin(), at);
        next.push_back(fn);
        next.insert(next.end(), at, now.end());
        publish(std::move(next));
        return true;
    }
    bool erase(Fn fn) {
        const Snapshot& now = snapshot();
        const auto at = std::lower_bound(now.begin(), now.end(), fn, less);
        if (at == now.end() || *at != fn) return false;
        Snapshot next(now.begin(), at);
        next.insert(next.end(), at + 1, now.end());
        publish(std::move(next));
        return true;
    }
    void clear() {
        if (!snapshot().empty()) publish(Snapshot());
    }

    // Any thread, no lock; valid while the set lives.
    const Snapshot& snapshot() const { return *current_.load(std::memory_order_acquire); }

private:
    static bool less(Fn a, Fn b) {
        return reinterpret_cast<std::uintptr_t>(a) < reinterpret_cast<std::uintptr_t>(b);
    }
    void publish(Snapshot s) {
        all_.push_back(std::make_unique<const Snapshot>(std::move(s)));
        current_.store(all_.back().get(), std::memory_order_release);
    }

    std::atomic<const Snapshot*> current_{nullptr};
    std::vector<std::unique_ptr<const Snapshot>> all_;
};

}  // namespace protocol::service
