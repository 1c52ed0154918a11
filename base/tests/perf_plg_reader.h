/*
 * Parses .plg bytes back into a header view and a list of sections, so tests can check what a
 * writer produced. readPlg reads the fixed 48-byte header, then walks sections that each start
 * with a 4-byte kind and a 4-byte size, where the size counts those 8 bytes too. The remaining
 * bytes of each section are kept as its body. kinds and find then let a test check section order
 * or pick one section out.
 */
#pragma once
// A small reader of .plg bytes for the tests: header and sections as listed.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

struct PlgSectionView {
    std::uint32_t kind = 0;
    std::uint32_t size = 0;
    std::string body;  // after kind and size
};

struct PlgView {
    std::uint32_t magic = 0, version = 0, pid = 0, reserved = 0;
    std::uint64_t frequency = 0, start = 0, end = 0;
    std::uint32_t startTick = 0, total = 0;
    std::vector<PlgSectionView> sections;
    bool ok = false;

    std::vector<std::uint32_t> kinds() const {
        std::vector<std::uint32_t> k;
        for (const auto& s : sections) k.push_back(s.kind);
        return k;
    }
    const PlgSectionView* find(std::uint32_t kind) const {
        for (const auto& s : sections)
            if (s.kind == kind) return &s;
        return nullptr;
    }
};

inline std::uint32_t rd32(const std::string& b, std::size_t off) {
    std::uint32_t v = 0;
    // Builds the value from the highest byte down, so the bytes are read little-endian; at()
    // throws std::out_of_range past the end instead of reading beyond it.
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b.at(off + i));
    return v;
}
inline std::uint16_t rd16(const std::string& b, std::size_t off) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(b.at(off)) |
                                      (static_cast<unsigned char>(b.at(off + 1)) << 8));
}
inline std::uint64_t rd64(const std::string& b, std::size_t off) {
    return rd32(b, off) | (static_cast<std::uint64_t>(rd32(b, off + 4)) << 32);
}

// Fails (ok false) when a section size runs past the end or the total is wrong.
inline PlgView readPlg(const std::string& b) {
    PlgView v;
    if (b.size() < 48) return v;
    v.magic = rd32(b, 0);
    v.version = rd32(b, 4);
    v.pid = rd32(b, 8);
    v.reserved = rd32(b, 12);
    v.frequency = rd64(b, 16);
    v.start = rd64(b, 24);
    v.end = rd64(b, 32);
    v.startTick = rd32(b, 40);
    v.total = rd32(b, 44);
    std::size_t off = 48;
    while (off < b.size()) {
        if (b.size() - off < 8) return v;
        PlgSectionView s;
        s.kind = rd32(b, off);
        s.size = rd32(b, off + 4);
        // A size below 8 cannot cover its own kind and size, and would stop the walk from moving
        // forward; returning here leaves ok false.
        if (s.size < 8 || s.size > b.size() - off) return v;
        s.body = b.substr(off + 8, s.size - 8);
        v.sections.push_back(std::move(s));
        off += v.sections.back().size;
    }
    // ok is set only when every section fit and the header's total equals the bytes after the
    // header; for example, a 60-byte file needs a total of 12.
    v.ok = v.total == b.size() - 48;
    return v;
}
