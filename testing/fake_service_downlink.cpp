/*
 * Builds the downlink frames by hand and plays the access point's side of them against a client
 * under test. Small helpers write protobuf fields and read little-endian fields. The downlink
 * functions lay out each message's body and wrap it with frame. FakeDownlink pushes frames through
 * the fake server and feeds packets through its ring encoder as the next compressed blocks. It
 * keeps every numbered unicast packet so a later retrieve request can be answered. It also scans
 * the router frames the server received for retrieve requests.
 */
#include "testing/fake_service_downlink.h"

#include <stdexcept>

#include "testing/frame_server.h"
#include "testing/lz4_ring_encoder.h"

namespace orvtest {

namespace {

// Protobuf fields by hand: a varint, or bytes with their length.
void pbVarint(std::string& s, std::uint64_t v) {
    // Seven bits per byte, low group first, with the high bit set while more follow: 300 becomes
    // 0xAC 0x02.
    while (v >= 0x80) {
        s.push_back(static_cast<char>((v & 0x7F) | 0x80));
        v >>= 7;
    }
    s.push_back(static_cast<char>(v));
}
void pbField(std::string& s, int field, std::uint64_t v) {
    // The key is the field number shifted by three with wire type 0, the varint type.
    pbVarint(s, static_cast<std::uint64_t>(field) << 3);
    pbVarint(s, v);
}
void pbField(std::string& s, int field, const std::string& bytes) {
    // Wire type 2 is length-delimited, so the byte count comes before the bytes.
    pbVarint(s, (static_cast<std::uint64_t>(field) << 3) | 2);
    pbVarint(s, bytes.size());
    s += bytes;
}

// Little-endian reads from a string; throw std::out_of_range when short.
class Cursor {
public:
    explicit Cursor(const std::string& s, std::size_t at = 0) : s_(s), at_(at) {}
    // Reads n bytes with the first one lowest: the bytes 01 02 give 0x0201, which is 513. The
    // check comes before the read, so a short read moves nothing.
    std::uint64_t le(int n) {
        need(static_cast<std::size_t>(n));
        std::uint64_t v = 0;
        for (int i = 0; i < n; ++i)
            v |= static_cast<std::uint64_t>(static_cast<unsigned char>(s_[at_ + i])) << (8 * i);
        at_ += static_cast<std::size_t>(n);
        return v;
    }
    std::string bytes(std::size_t n) {
        need(n);
        std::string out = s_.substr(at_, n);
        at_ += n;
        return out;
    }
    bool done() const { return at_ >= s_.size(); }

private:
    void need(std::size_t n) const {
        if (at_ + n > s_.size()) throw std::out_of_range("downlink: short record");
    }
    // Only a reference is held, so the string must outlive the cursor; in retrieveOf each inner
    // string is a local that does.
    const std::string& s_;
    std::size_t at_;
};

// The retrieve request inside one received router envelope, if it holds one.
bool retrieveOf(const std::string& envelopeBody, RetrieveRequest& out) {
    // Every field is read before the URI is checked, so a short envelope throws even when it holds
    // some other message; retrieves catches that throw.
    Cursor env(envelopeBody);
    env.bytes(env.le(2));  // context
    const auto innerUri = static_cast<std::uint32_t>(env.le(4));
    env.le(2);  // resCode
    const std::string inner = env.bytes(env.le(4));
    if (innerUri != downlink::kUlServiceMsgUri) return false;
    Cursor ul(inner);
    ul.le(2);  // serviceType
    ul.le(4);  // topSid
    ul.le(4);  // uid
    const std::string packet = ul.bytes(ul.le(4));
    Cursor p(packet);
    // The packet starts with a 4-byte length and then its 4-byte URI.
    p.le(4);  // length
    if (p.le(4) != downlink::kRetrieveReqUri) return false;
    p.le(2);  // resCode
    out.uid = p.le(8);
    out.fromSeq = p.le(8);
    out.groupType = p.le(8);
    out.groupId = p.le(8);
    // Each trailing field is read only while bytes remain, so a shorter packet leaves it at 0. A
    // toSeq of 0 means no upper end in resendUnicast. A partial trailing field still throws.
    if (!p.done()) out.outageSeconds = static_cast<std::uint32_t>(p.le(4));
    if (!p.done()) out.toSeq = p.le(8);
    if (!p.done()) out.kind = static_cast<std::uint32_t>(p.le(4));
    return true;
}

}  // namespace

namespace downlink {

std::string bySidFrame(std::uint16_t svcType, const std::string& data) {
    return frame(kBySidUri, wire::Writer().u16(svcType).u32(0).varstr(data).str());
}

std::string reliableUnicastFrame(std::uint64_t seq, const std::string& packet) {
    return frame(
        kReliableUnicastUri,
        wire::Writer().u64(seq).u32(static_cast<std::uint32_t>(packet.size())).bytes(packet).str());
}

std::string reliableGroupFrame(std::uint64_t seq, std::uint64_t groupType, std::uint64_t groupId,
                               std::uint32_t svcType, const std::string& data) {
    return frame(kReliableGroupUri, wire::Writer()
                                        .u64(seq)
                                        .u64(groupType)
                                        .u64(groupId)
                                        .u32(svcType)
                                        .u32(static_cast<std::uint32_t>(data.size()))
                                        .bytes(data)
                                        .u64(0)
                                        .u64(0)
                                        .str());
}

std::string retrieveAckFrame(std::uint64_t groupType, std::uint64_t groupId, std::uint8_t ackType,
                             std::uint64_t kind) {
    return frame(kRetrieveAckUri,
                 wire::Writer().u64(groupType).u64(groupId).u8(ackType).u64(0).u64(kind).str());
}

std::string broLz4Frame(std::uint32_t innerUri, const std::string& block) {
    std::string body;
    pbField(body, 1, innerUri);
    pbField(body, 2, block);
    // Field 3 is the length of the block as given, that is, after encoding.
    pbField(body, 3, block.size());
    return frame(kBroLz4Uri, body);
}

}  // namespace downlink

FakeDownlink::FakeDownlink(FakeServiceServer& ap) : ap_(ap), encoder_(new RingEncoder) {}
// Defaulted here, where RingEncoder is complete, because unique_ptr needs the full type to delete
// it.
FakeDownlink::~FakeDownlink() = default;

void FakeDownlink::push(const std::string& frame) {
    ap_.push(frame);
}

void FakeDownlink::pushCompressed(const std::string& packet) {
    // The packet's URI sits at bytes 4 to 7, after its length. A packet under 8 bytes throws here,
    // before the encoder sees it.
    const std::uint32_t innerUri = static_cast<std::uint32_t>(Cursor(packet, 4).le(4));
    push(downlink::broLz4Frame(innerUri, encoder_->block(packet)));
}

void FakeDownlink::restartStream() {
    encoder_->restart();
}

std::uint64_t FakeDownlink::pushUnicast(const std::string& packet) {
    // Numbering goes through loseUnicast, so a sent packet is also kept for a later resend.
    const std::uint64_t seq = loseUnicast(packet);
    push(downlink::reliableUnicastFrame(seq, packet));
    return seq;
}

std::uint64_t FakeDownlink::loseUnicast(const std::string& packet) {
    // Pre-increment makes the first number 1, so a fromSeq of 0 covers every stored packet.
    unicast_[++lastUnicast_] = packet;
    return lastUnicast_;
}

void FakeDownlink::resendUnicast(const RetrieveRequest& req) {
    // upper_bound skips fromSeq itself, and toSeq is exclusive. With 1 to 5 stored, fromSeq 2 and
    // toSeq 5 resend 3 and 4.
    for (auto it = unicast_.upper_bound(req.fromSeq);
         it != unicast_.end() && (req.toSeq == 0 || it->first < req.toSeq); ++it)
        push(downlink::reliableUnicastFrame(it->first, it->second));
    push(downlink::retrieveAckFrame(0, 0, 2, 1));
}

std::vector<RetrieveRequest> FakeDownlink::retrieves() {
    std::vector<RetrieveRequest> out;
    // Every call scans all router frames received so far, so earlier requests come back again on
    // each call.
    for (const auto& r : ap_.received(downlink::kRouterUri)) {
        RetrieveRequest req;
        // The try wraps each frame on its own, so one malformed envelope is skipped without ending
        // the scan.
        try {
            if (retrieveOf(r.body, req)) out.push_back(req);
        } catch (const std::out_of_range&) {
            // not an envelope around an uplink service message
        }
    }
    return out;
}

}  // namespace orvtest
