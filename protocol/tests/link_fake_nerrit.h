#pragma once
// A recording stand-in for the network module's connection calls. It takes
// the place of libnerrit.so's functions in the test executable; while it is
// off, every call goes on to the real library.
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

struct Recorder {
    bool on = false;
    std::uint32_t nextId = 100;
    int connectResult = 0;
    std::vector<Created> created;
    std::vector<std::uint32_t> connects;
    std::vector<std::pair<std::uint32_t, std::string>> sends;
    std::vector<std::uint32_t> closes;
    std::vector<std::pair<std::uint32_t, bool>> nodelays;
};

Recorder& rec();

// Delivers an event to the handler of a created connection.
void deliver(const Created& c, std::int32_t type, Nerrit::Packet* packet = nullptr);

}  // namespace fake_nerrit
