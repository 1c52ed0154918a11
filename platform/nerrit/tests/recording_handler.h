/*
 * Collects every event the library hands to the handler into a list guarded by a mutex, so a test
 * thread can block until enough events of one type have arrived or a time limit has passed.
 * OnEvent copies what it needs, calls the optional onEvent hook outside the lock, then appends the
 * record and wakes all waiters. The accessors take the same lock and return counts or copies.
 */
#pragma once
// Event handler that records every event for tests, with bounded waits.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/nerrit/nerrit.h"

namespace nerrit_test {

// One recorded event. state is set only for EV_CONN_STATE, and data only when a packet came with
// the event.
struct Seen {
    std::int32_t type;
    std::uint32_t connId;
    std::uint64_t result;
    std::int32_t state;
    std::string data;
};

class RecordingHandler : public Nerrit::IEventHandler {
public:
    int OnEvent(Nerrit::CNetEvent* ev, Nerrit::Packet* p) override {
        Seen s{ev->evtType, static_cast<std::uint32_t>(ev->connId), ev->retVal, 0, {}};
        if (ev->evtType == Nerrit::CNetEvent::EV_CONN_STATE)
            s.state = static_cast<Nerrit::CNetEventConnState*>(ev)->state;
        if (p) {
            // The bytes are copied before the packet is released, so the record never points into
            // the packet.
            s.data.assign(p->data, p->length);
            Nerrit::PacketRelease(p);
        }
        if (onEvent) onEvent(s);
        std::lock_guard<std::mutex> lk(m);
        seen.push_back(std::move(s));
        cv.notify_all();
        return 0;
    }

    // Waits until `n` events of `type` arrived.
    bool waitFor(std::int32_t type, std::size_t n = 1,
                 std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        std::unique_lock<std::mutex> lk(m);
        // The predicate is checked again under the lock on each wake; false means the limit passed
        // first.
        return cv.wait_for(lk, limit, [&] { return countLocked(type) >= n; });
    }
    std::size_t count(std::int32_t type) {
        std::lock_guard<std::mutex> lk(m);
        return countLocked(type);
    }
    std::vector<Seen> all() {
        std::lock_guard<std::mutex> lk(m);
        return seen;
    }
    std::vector<std::string> data() {
        std::lock_guard<std::mutex> lk(m);
        std::vector<std::string> out;
        for (const auto& s : seen)
            if (s.type == Nerrit::CNetEvent::EV_DATA || s.type == Nerrit::CNetEvent::EV_DATAGRAM)
                out.push_back(s.data);
        return out;
    }
    const Seen* last(std::int32_t type) {
        std::lock_guard<std::mutex> lk(m);
        for (auto it = seen.rbegin(); it != seen.rend(); ++it)
            if (it->type == type) return &*it;
        return nullptr;
    }

    std::function<void(const Seen&)> onEvent;

private:
    std::size_t countLocked(std::int32_t type) const {
        std::size_t n = 0;
        for (const auto& s : seen) n += s.type == type;
        return n;
    }
    std::mutex m;
    std::condition_variable cv;
    std::vector<Seen> seen;
};

}  // namespace nerrit_test
