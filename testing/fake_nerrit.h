#pragma once
// A recording stand-in for the network module's connection calls, for link
// tests that must decide when (and whether) each connection connects, fails
// or breaks. It takes the place of libnerrit.so's functions in any test
// executable that links orvtest_fake_nerrit; while it is off, every call goes
// on to the real library.
//
//   rec() = {};  rec().on = true;           // a fresh recorder, fake network
//   link.connect(ip, {80, 443});            // recorded in rec().created
//   fake_nerrit::deliver(rec().created.back().id, Nerrit::CNetEvent::EV_CONNECTED);
//   ...
//   rec().on = false;                       // real network again
//
// Nothing is sent anywhere: ConnCreate hands out ids from nextId, ConnSend and
// ConnClose are recorded. Events are delivered on the caller's thread, so a
// test on the core thread sees them exactly where it asks for them. The
// recorder is not locked: in fake mode, drive it from one thread.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/nerrit/nerrit.h"

namespace fake_nerrit {

struct Created {
    std::uint32_t id;
    Nerrit::ConnAttr attr;        // remote end, handler
    std::vector<int> kinds;       // attribute kinds in slot order
    Nerrit::ConnAttrEncrypt enc;  // when kind 2 is present
    Nerrit::ConnAttrProxy proxy;  // when kind 1 is present
};

// Read by every Conn* call, also from the real network threads while the fake
// is off; set by the test.
class Switch {
public:
    Switch(bool v = false) : v_(v) {}
    Switch(const Switch& o) : v_(o.v_.load()) {}
    Switch& operator=(const Switch& o) {
        v_ = o.v_.load();
        return *this;
    }
    Switch& operator=(bool v) {
        v_ = v;
        return *this;
    }
    operator bool() const { return v_; }

private:
    std::atomic<bool> v_;
};

struct Recorder {
    Switch on;
    std::uint32_t nextId = 100;
    int connectResult = 0;
    std::uint32_t localIp = 0x0100007F;  // what ConnGetLocalAddr answers (127.0.0.1)
    std::vector<Created> created;
    std::vector<std::uint32_t> connects;
    std::vector<std::pair<std::uint32_t, std::string>> sends;
    std::vector<std::uint32_t> closes;
    std::vector<std::pair<std::uint32_t, bool>> nodelays;
};

Recorder& rec();

// Delivers an event to the handler of a created connection.
void deliver(const Created& c, std::int32_t type, Nerrit::Packet* packet = nullptr);
// The same by id; false when no connection of that id was created.
bool deliver(std::uint32_t id, std::int32_t type);
// One received frame (whole packet bytes) as a data event; UDP connections get
// it as a datagram.
bool deliverData(std::uint32_t id, const std::string& frame);

// The created connection of that id, or null. Valid until the next ConnCreate.
const Created* find(std::uint32_t id);
bool closed(std::uint32_t id);
// Ids created and not closed, in creation order.
std::vector<std::uint32_t> openIds();
// What was sent on one connection, in order.
std::vector<std::string> sentOn(std::uint32_t id);

}  // namespace fake_nerrit
