// Received router envelopes: the envelope's fields and its header block of
// TLV items. Whatever reads without error must write back to bytes that read
// the same. Inputs over 64 KiB are skipped.
#include <cstddef>
#include <cstdint>
#include <string>

#include "protocol/sox/sox.h"
#include "service/router/ap_router.h"

namespace {

std::string write(const protocol::PAPRouter& r) {
    sox::Buffer buf;
    sox::Pack p(buf);
    r.marshal(p);
    return std::string(buf.data(), buf.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 65536) return 0;
    protocol::PAPRouter r;
    sox::Unpack up(data, size);
    try {
        r.unmarshal(up);
    } catch (const sox::UnpackError&) {
        return 0;
    }
    if (up.size() > size) __builtin_trap();
    if (r.bodyViewLen && (r.bodyView < reinterpret_cast<const char*>(data) ||
                          r.bodyView + r.bodyViewLen > reinterpret_cast<const char*>(data) + size))
        __builtin_trap();
    // What was read writes back in the canonical form, which reads the same.
    const std::string once = write(r);
    protocol::PAPRouter again;
    sox::Unpack up2(once.data(), once.size());
    again.unmarshal(up2);
    if (!up2.empty() || write(again) != once) __builtin_trap();
    return 0;
}
