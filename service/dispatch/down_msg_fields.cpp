/*
 * Reads a serialised PBServiceDownMsg straight from its wire bytes into a DownMsgFields of numbers
 * and views, accepting only the plain form. readPlainDownMsg clears the record and lets readFields
 * walk it tag by tag with the small varint, length and ASCII readers. On any failure it clears the
 * record again, so the caller can fall back to a protobuf parse and downMsgFields. The views point
 * into the body or the parsed message and stay valid only as long as it does.
 */
#include "service/dispatch/down_msg_fields.h"

#include <cstdint>

#include "protocol/packet/proto_packet.h"
#include "service/schema/base.pb.h"

namespace {

// A varint of at most `maxBytes` bytes; false when it runs on or past the end.
bool readVarint(const unsigned char*& p, const unsigned char* end, int maxBytes,
                std::uint64_t* value) {
    // Seven bits per byte, lowest first, until a byte below 0x80 ends the value: bytes 0xAC 0x02
    // give 0x2C plus 2 shifted left by 7, that is 300. Running out of bytes, or reaching maxBytes
    // with the high bit still set, returns false with p already moved on.
    std::uint64_t v = 0;
    for (int i = 0; i < maxBytes && p < end; ++i) {
        const unsigned char b = *p++;
        v |= static_cast<std::uint64_t>(b & 0x7F) << (7 * i);
        if (b < 0x80) {
            *value = v;
            return true;
        }
    }
    return false;
}

// Five bytes at most and no bits beyond 32: the value a 32-bit field keeps
// without any narrowing.
bool readVarint32(const unsigned char*& p, const unsigned char* end, std::uint32_t* value) {
    std::uint64_t v = 0;
    // Five bytes can carry up to 35 bits, so a value over UINT32_MAX is refused rather than cut
    // down.
    if (!readVarint(p, end, 5, &v) || v > UINT32_MAX) return false;
    *value = static_cast<std::uint32_t>(v);
    return true;
}

// Nine bytes at most: 63 bits, none dropped.
bool readVarint64(const unsigned char*& p, const unsigned char* end, std::uint64_t* value) {
    // A value with bit 63 set needs a tenth byte and so fails here.
    return readVarint(p, end, 9, value);
}

bool readBytes(const unsigned char*& p, const unsigned char* end, std::string_view* value) {
    std::uint64_t n = 0;
    // The length varint takes at most four bytes and must not exceed the bytes left: a length of 5
    // with 3 bytes remaining fails. The view borrows the body's bytes.
    if (!readVarint(p, end, 4, &n) || n > static_cast<std::uint64_t>(end - p)) return false;
    *value = std::string_view(reinterpret_cast<const char*>(p), static_cast<std::size_t>(n));
    p += n;
    return true;
}

// Text in ASCII only: valid UTF-8 by any reading.
bool readAscii(const unsigned char*& p, const unsigned char* end, std::string_view* value) {
    if (!readBytes(p, end, value)) return false;
    for (const char c : *value)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

constexpr unsigned tag(unsigned field, unsigned wireType) {
    return (field << 3) | wireType;
}
constexpr unsigned kVarint = 0;
constexpr unsigned kLength = 2;

// Every field is a one-byte tag followed by its value; tag(3, kLength) is 3 << 3 | 2 = 26. Since
// ok starts false, any tag not listed, including a first byte of 0x80 or above, ends the read with
// false. A field seen twice keeps its last value. An empty range succeeds with nothing set.
bool readFields(const unsigned char* p, const unsigned char* end, DownMsgFields* f) {
    while (p < end) {
        const unsigned t = *p++;
        std::uint64_t v = 0;
        bool ok = false;
        switch (t) {
            case tag(1, kVarint):
                ok = readVarint32(p, end, &f->appid);
                break;
            case tag(2, kVarint):
                ok = readVarint32(p, end, &f->uid);
                break;
            case tag(3, kLength):
                ok = readBytes(p, end, &f->msg);
                break;
            case tag(4, kVarint):
                ok = readVarint64(p, end, &f->suid);
                break;
            case tag(5, kVarint):
                ok = readVarint64(p, end, &f->seqid);
                break;
            case tag(6, kVarint):
                ok = readVarint32(p, end, &f->topsid);
                break;
            case tag(8, kVarint):
                ok = readVarint32(p, end, &f->errcode);
                break;
            case tag(9, kLength):
                ok = readAscii(p, end, &f->traceId);
                break;
            case tag(10, kLength):
                ok = readAscii(p, end, &f->spanId);
                break;
            case tag(11, kLength):
                ok = readAscii(p, end, &f->originalUri);
                break;
            case tag(12, kVarint):
                ok = readVarint64(p, end, &v);
                f->isTrace = v != 0;
                break;
            default:  // the map, unknown fields, long tags, other wire types
                break;
        }
        if (!ok) return false;
    }
    return true;
}

// Field by field: a block clear of the whole record costs as much as its
// reading on some processors.
void clear(DownMsgFields* f) {
    f->appid = 0;
    f->uid = 0;
    f->msg = {};
    f->suid = 0;
    f->seqid = 0;
    f->topsid = 0;
    f->errcode = 0;
    f->traceId = {};
    f->spanId = {};
    f->originalUri = {};
    f->isTrace = false;
}

}  // namespace

bool readPlainDownMsg(const char* body, std::size_t length, DownMsgFields* out) {
    clear(out);
    // A null body with zero length reads as an empty message and succeeds with every field
    // cleared.
    if (!body && length) return false;
    const auto* p = reinterpret_cast<const unsigned char*>(body);
    if (readFields(p, p + length, out)) return true;
    clear(out);
    return false;
}

bool readPlainDownMsg(const IProtoPacket& packet, DownMsgFields* out) {
    const int length = packet.getLength();
    // Too short to hold a header, or no bytes at all: the record is cleared and false is returned
    // without reading.
    if (length < static_cast<int>(PROTO_HEADER_SIZE) || !packet.getData()) {
        clear(out);
        return false;
    }
    return readPlainDownMsg(packet.getData() + PROTO_HEADER_SIZE,
                            static_cast<std::size_t>(length) - PROTO_HEADER_SIZE, out);
}

DownMsgFields downMsgFields(const zel::protocol::PBServiceDownMsg& m) {
    DownMsgFields f{};
    f.appid = m.appid();
    f.uid = m.uid();
    f.msg = m.msg();
    f.suid = m.suid();
    f.seqid = m.seqid();
    f.topsid = m.topsid();
    f.errcode = m.errcode();
    f.traceId = m.trace_id();
    f.spanId = m.span_id();
    f.originalUri = m.original_uri();
    f.isTrace = m.istrace();
    return f;
}
