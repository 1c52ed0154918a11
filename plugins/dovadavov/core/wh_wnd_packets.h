#pragma once
// The host's window packets, after the host link's type word:
//   u32 length (not used), u32 uri, body (no result code)
// texts as text8 (u16 byte count, bytes) and wtext (u32 byte count, UTF-16LE).
#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "plugins/dovadavov/whiteboard/zq_pack.h"

inline constexpr std::uint32_t kPuCreateUrlWndUri = 0x80003;
inline constexpr std::uint32_t kPuSizeWndUri = 0x80004;
inline constexpr std::uint32_t kPuShowWndUri = 0x80005;
inline constexpr std::uint32_t kPuHideWndUri = 0x80006;

// A record with the trace of the packet records.
class PuRecord : public Marshallable {
public:
    virtual void trace(std::ostream& os) const { os << "trace Marshallable [ not immplement ]"; }
};

// The window record of the show, size and create packets.
struct PuWndInfo : PuRecord {
    std::string tag;
    std::uint32_t value1 = 0;
    std::uint32_t value2 = 0;
    std::uint32_t handle = 0;
    std::uint64_t parent = 0;  // the host's value for its window; a key, never an address
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint8_t visible = 0;

    void marshal(ZQPack& p) const override;
    void unmarshal(ZQUnPack& up) override;
};

// The URL part of the create packet; read and not used.
struct PuUrlInfo : PuRecord {
    std::uint32_t kind = 1;
    std::u16string text1;
    std::u16string text2;
    std::vector<std::pair<std::string, std::u16string>> params;

    void marshal(ZQPack& p) const override;
    void unmarshal(ZQUnPack& up) override;
};

struct PuShowWndPacket : PuRecord {
    PuWndInfo wnd;
    void marshal(ZQPack& p) const override { wnd.marshal(p); }
    void unmarshal(ZQUnPack& up) override { wnd.unmarshal(up); }
};

struct PuSizeWndPacket : PuRecord {
    PuWndInfo wnd;
    void marshal(ZQPack& p) const override { wnd.marshal(p); }
    void unmarshal(ZQUnPack& up) override { wnd.unmarshal(up); }
};

struct PuCreateUrlWndPacket : PuRecord {
    PuWndInfo wnd;
    PuUrlInfo url;
    void marshal(ZQPack& p) const override {
        wnd.marshal(p);
        url.marshal(p);
    }
    void unmarshal(ZQUnPack& up) override {
        wnd.unmarshal(up);
        url.unmarshal(up);
    }
};

struct PuHideWndPacket : PuRecord {
    std::string tag;
    void marshal(ZQPack& p) const override { p.pushVarstr(tag); }
    void unmarshal(ZQUnPack& up) override { up.popVarstr(tag); }
};
