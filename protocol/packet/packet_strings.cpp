// The packet-string and header functions of ProtoHelper.
#include <cstring>

#include "protocol/common/proto_helper.h"
#include "protocol/common/proto_log.h"
#include "protocol/packet/audio_packet.h"

namespace {

// Each byte passes through unsigned char so that a byte with its top bit set is not sign-extended
// into the higher bits; le16 does the same.
std::uint32_t le32(const char* p) {
    return std::uint32_t(static_cast<unsigned char>(p[0])) |
           std::uint32_t(static_cast<unsigned char>(p[1])) << 8 |
           std::uint32_t(static_cast<unsigned char>(p[2])) << 16 |
           std::uint32_t(static_cast<unsigned char>(p[3])) << 24;
}
std::uint16_t le16(const char* p) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(p[0]) |
                                      static_cast<unsigned char>(p[1]) << 8);
}
// Low byte first, the mirror of le32: put32 of 0x0102 gives the bytes 02 01 00 00.
void put32(char* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<char>(v >> (8 * i));
}
void put16(char* p, std::uint16_t v) {
    p[0] = static_cast<char>(v);
    p[1] = static_cast<char>(v >> 8);
}

}  // namespace

std::string ProtoHelper::ProtoToString(unsigned uri, const sox::Marshallable& msg) {
    sox::Buffer buf;
    ProtoToBuffer(uri, msg, buf);
    return std::string(buf.data(), buf.size());
}

// The two resizes drop whatever buf held and leave 10 zero bytes as a placeholder for the header,
// with the body appended after them. The length field is the final buffer size, so it counts the
// header: a 6-byte body gives a length of 16. With an empty body the replace takes its
// truncate-and-append path and still yields exactly 10 bytes.
void ProtoHelper::ProtoToBuffer(unsigned uri, const sox::Marshallable& msg, sox::Buffer& buf) {
    buf.resize(0);
    buf.resize(PROTO_HEADER_SIZE);
    sox::Pack pk(buf, PROTO_HEADER_SIZE);
    msg.marshal(pk);
    char head[PROTO_HEADER_SIZE];
    put32(head, static_cast<std::uint32_t>(buf.size()));
    put32(head + 4, uri);
    put16(head + 8, PROTO_RES_OK);
    buf.replace_or_throw(0, head, PROTO_HEADER_SIZE);
}

// The URI is ignored and only the body is written, with no header; data() can be null when nothing
// was pushed, hence the "" fallback.
std::string ProtoHelper::ApProtoToString(unsigned, const sox::Marshallable& msg) {
    sox::Buffer buf;
    sox::Pack pk(buf);
    msg.marshal(pk);
    return std::string(buf.data() ? buf.data() : "", buf.size());
}

std::string ProtoHelper::AudioProtoToString(unsigned uri, const sox::Marshallable& msg) {
    sox::Buffer buf;
    buf.resize(AUDIO_HEADER_SIZE);
    sox::Pack pk(buf, AUDIO_HEADER_SIZE);
    msg.marshal(pk);
    const std::size_t total = buf.size();
    if (total > AUDIO_MAX_PACKET) {
        PLOG("ProtoHelper::AudioProtoToString, too large for an audio packet, uri/len=", uri,
             static_cast<unsigned>(total));
        return std::string();
    }
    char head[AUDIO_HEADER_SIZE];
    // Low 4 bits hold the URI and the higher bits the total size: URI 3 with a total of 40 gives 3
    // | 40<<4 = 0x0283. A URI above 15 keeps only its low 4 bits, so 18 is stored as 2.
    put16(head, static_cast<std::uint16_t>((uri & 0xF) | (total << 4)));
    buf.replace_or_throw(0, head, AUDIO_HEADER_SIZE);
    return std::string(buf.data(), buf.size());
}

// Audio packets are told apart by the top bit of byte 3; input shorter than 4 bytes never counts
// as audio.
bool ProtoHelper::isAudioProto(const char* p, int len) {
    return p && len >= 4 && (static_cast<unsigned char>(p[3]) & 0x80);
}

// Returns 0 for null input, for fewer than 4 bytes, and for a non-audio packet shorter than its
// header.
unsigned ProtoHelper::getUri(const char* p, int len) {
    if (!p || len < 4) return 0;
    if (isAudioProto(p, len)) return le16(p) & 0xF;
    if (len >= PROTO_HEADER_SIZE) return le32(p + 4);
    return 0;
}

unsigned short ProtoHelper::getResCode(const char* p, int len) {
    // 404 marks a buffer too short to hold a header; otherwise the code is bytes 8 and 9.
    if (!p || len < PROTO_HEADER_SIZE) return 404;
    return le16(p + 8);
}

std::string ProtoHelper::getProtoData(const char* p, int len) {
    if (!p || len < PROTO_HEADER_SIZE) return std::string();
    return std::string(p + PROTO_HEADER_SIZE, len - PROTO_HEADER_SIZE);
}

bool ProtoHelper::isValidAudioProto(const char* p, int len) {
    // The valid case is an exact match only: head 0x0283 states 40, so only len 40 passes. Null or
    // 1-byte input gives -1, which is always refused and logged.
    const int stated = (p && len >= 2) ? (le16(p) >> 4) : -1;
    if (stated >= 0 && len == stated) return true;
    PLOG("invalid audio proto packet, real len = ", len, ",unpack len = ", stated);
    return false;
}

void ProtoHelper::unpack(const char* p, int len, sox::Marshallable& msg) {
    // Short input is skipped silently; the header is not checked, and the record's reader may
    // throw sox::UnpackError.
    if (!p || len < PROTO_HEADER_SIZE) return;
    sox::Unpack up(p + PROTO_HEADER_SIZE, len - PROTO_HEADER_SIZE);
    msg.unmarshal(up);
}

void ProtoHelper::unpackAudio(const char* p, int len, sox::Marshallable& msg) {
    if (!p || len < AUDIO_HEADER_SIZE) return;
    sox::Unpack up(p + AUDIO_HEADER_SIZE, len - AUDIO_HEADER_SIZE);
    msg.unmarshal(up);
}

void ProtoHelper::unmarshall(const char* p, int len, sox::Marshallable& msg) {
    // A null or negative-length input becomes an empty reader, so the record's first read throws
    // sox::UnpackError instead of touching memory.
    sox::Unpack up(p, (!p || len < 0) ? 0 : len);
    msg.unmarshal(up);
}
