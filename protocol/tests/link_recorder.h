/*
 * Records every link callback as a text event, and each data payload as a byte string, under one
 * mutex. It wakes all waiters after each record, so a test thread can block until enough events of
 * one kind arrive within a time limit. Callbacks may run on the link's own thread. The readers
 * return copies taken under the lock.
 */
#pragma once
// A link handler that records what the link tells it, with bounded waits.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "protocol/link/iproto_link.h"

namespace link_test {

class RecordingLinkHandler : public IProtoLinkHandler {
public:
    void onConnected() override { push("connected"); }
    void onError(std::string reason) override { push("error:" + reason); }
    // A payload also adds a plain "data" event, so waitCount("data", n) counts packets the same
    // way it counts other events.
    void onData(const char* data, int len) override {
        std::lock_guard<std::mutex> lk(m);
        packets.emplace_back(data, static_cast<std::size_t>(len));
        events.push_back("data");
        cv.notify_all();
    }
    void onConnState(ProtoLinkState* st) override {
        push("state:" + std::to_string(st->connId) + "/" + std::to_string(st->state) + "/" +
             std::to_string(st->timestamp));
    }

    // Returns false if fewer than n matching events exist when the limit runs out, 20 s by
    // default. The predicate is checked again under the lock on every notify, so a spurious wakeup
    // cannot end the wait early. Example: after onConnState with ids 1/2/3, waitCount("state:", 1)
    // matches "state:1/2/3".
    bool waitCount(const std::string& prefix, std::size_t n,
                   std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        std::unique_lock<std::mutex> lk(m);
        return cv.wait_for(lk, limit, [&] { return countLocked(prefix) >= n; });
    }
    std::vector<std::string> all() {
        std::lock_guard<std::mutex> lk(m);
        return events;
    }
    std::vector<std::string> data() {
        std::lock_guard<std::mutex> lk(m);
        return packets;
    }

private:
    void push(std::string e) {
        std::lock_guard<std::mutex> lk(m);
        events.push_back(std::move(e));
        cv.notify_all();
    }
    std::size_t countLocked(const std::string& prefix) const {
        std::size_t n = 0;
        // rfind(prefix, 0) == 0 is a starts-with test, and the bool adds 0 or 1 to the count.
        for (const auto& e : events) n += e.rfind(prefix, 0) == 0;
        return n;
    }
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::string> events;
    std::vector<std::string> packets;
};

}  // namespace link_test
