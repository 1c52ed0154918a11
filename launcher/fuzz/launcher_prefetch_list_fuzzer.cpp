// The prefetch list comes from another program. Any bytes must be taken
// whole or refused whole without a crash; a list taken must account for
// every byte, agree with the header name it carries, and come back the same
// when its entries are written out again. Inputs over 256 KiB are skipped.
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "launcher/prefetch_list.h"
#include "platform/win/hresult.h"

namespace {

void check(bool ok) {
    if (!ok) __builtin_trap();
}

std::uint32_t le32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
           std::uint32_t{p[3]} << 24;
}

void put32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>(v >> (8 * i));
}

// The list of these entries, with the header of `original` and every byte the
// launcher does not interpret left zero.
std::string writeList(const std::uint8_t* original, const std::vector<PrefetchEntry>& entries) {
    std::string out(reinterpret_cast<const char*>(original), 56);
    put32(out, static_cast<std::uint32_t>(entries.size()));
    for (const PrefetchEntry& e : entries) {
        put32(out, e.kind);
        put32(out, 0);
        std::string path = e.path;
        path.resize(260, '\0');
        out += path;
        out.append(4 + 16 * 24, '\0');
        put32(out, static_cast<std::uint32_t>(e.ranges.size()));
        for (const PrefetchRange& r : e.ranges) {
            put32(out, r.imageOffset);
            put32(out, r.fileOffset);
            put32(out, r.length);
        }
    }
    put32(out, static_cast<std::uint32_t>(
                   ::crc32(0, reinterpret_cast<const Bytef*>(out.data()), out.size())));
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 262144) return 0;
    std::vector<PrefetchEntry> entries;
    const std::uint32_t rc = parsePrefetchList(data, size, {}, entries);
    check(rc == 0 || rc == ERROR_INVALID_DATA);
    if (rc != 0) {
        check(entries.empty());
        return 0;
    }
    check(!entries.empty() && entries.size() == le32(data + 56));
    std::size_t bytes = 60 + 4;
    for (const PrefetchEntry& e : entries) {
        check(e.path.size() < 260 && e.path.find('\0') == std::string::npos);
        bytes += 660 + 12 * e.ranges.size();
    }
    check(bytes == size);

    // The header name it carries is accepted, and a different one refused.
    std::u16string name;
    for (std::size_t i = 0; i < 20; ++i) {
        const char16_t c = static_cast<char16_t>(data[16 + 2 * i] | data[17 + 2 * i] << 8);
        if (c == 0) break;
        name += c;
    }
    std::vector<PrefetchEntry> again;
    if (!name.empty()) {
        check(parsePrefetchList(data, size, name, again) == 0 && again == entries);
    }
    check(parsePrefetchList(data, size, name + u"x", again) == ERROR_INVALID_DATA && again.empty());

    const std::string copy = writeList(data, entries);
    check(parsePrefetchList(reinterpret_cast<const unsigned char*>(copy.data()), copy.size(), {},
                            again) == 0);
    check(again == entries);
    return 0;
}
