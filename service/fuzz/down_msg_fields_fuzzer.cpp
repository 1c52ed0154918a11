// Service downlink message bodies read field by field without the protobuf
// library. Whatever that read accepts, the library must parse too, to the
// same field values; whatever it refuses leaves its fields at their
// defaults. Inputs over 64 KiB are skipped.
#include <cstddef>
#include <cstdint>

#include "service/dispatch/down_msg_fields.h"
#include "service/schema/base.pb.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 65536) return 0;
    const char* body = reinterpret_cast<const char*>(data);
    DownMsgFields fast;
    const bool plain = readPlainDownMsg(body, size, &fast);
    if (!plain) {
        if (fast.appid || fast.uid || fast.suid || fast.seqid || fast.topsid || fast.errcode ||
            fast.isTrace || !fast.msg.empty() || !fast.traceId.empty() || !fast.spanId.empty() ||
            !fast.originalUri.empty())
            __builtin_trap();
        return 0;
    }
    zel::protocol::PBServiceDownMsg m;
    if (!m.ParseFromArray(body, static_cast<int>(size))) __builtin_trap();
    const DownMsgFields f = downMsgFields(m);
    if (f.appid != fast.appid || f.uid != fast.uid || f.msg != fast.msg || f.suid != fast.suid ||
        f.seqid != fast.seqid || f.topsid != fast.topsid || f.errcode != fast.errcode ||
        f.traceId != fast.traceId || f.spanId != fast.spanId || f.originalUri != fast.originalUri ||
        f.isTrace != fast.isTrace)
        __builtin_trap();
    // Nothing the library keeps beyond the fields read.
    if (m.key2exstr_size() != 0) __builtin_trap();
    return 0;
}
