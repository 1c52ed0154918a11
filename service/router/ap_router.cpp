/*
 * Implements the sox encoding of the access-point router envelope. PAPRouter writes its context,
 * URI, resource code and body with a 32-bit length, then the header block. vsMarshal writes each
 * set record as a TLV item through pushTlv, in ascending tag order, and closes with the end word.
 * vsUnmarshal calls popTlv once per known tag in that same order, then skips to the end word.
 * ApRouterEnvelope::wrap marshals the inner message into its own buffer and points the router's
 * body view and header members at records it holds.
 */
#include "service/router/ap_router.h"

namespace protocol {
namespace {

// Which "too big" a Varstr field says depends on the field's type, not on the
// packer that writes it.
constexpr const char* kSoxVarstrTooBig = "push_varstr: sox::Varstr too big";
constexpr const char* kVarstrTooBig = "push_varstr: varstr too big";

// Writes a 16-bit length, then the bytes. The limit is what that length can hold, so a 65536-byte
// string throws tooBig instead of wrapping.
void pushVarstr(sox::Pack& p, const std::string& s, const char* tooBig) {
    if (s.size() > 0xFFFF) throw sox::PackError(tooBig);
    p.push_uint16(static_cast<std::uint16_t>(s.size()));
    p.push(s.data(), s.size());
}

constexpr std::uint32_t kLengthMask = 0x00FFFFFFu;
constexpr std::uint32_t kEndMarker = 0x787878u;
constexpr std::uint8_t kEndTag = 0xFF;

void pushTlv(sox::VSPack& p, std::uint8_t tag, const sox::Marshallable& rec) {
    sox::Buffer& buf = p.buffer();
    const std::size_t pos = buf.size();
    // A placeholder header, because the item length is known only after the record is written;
    // replace_uint32 then patches it at pos.
    p.push_uint32(0);
    rec.marshal(p);
    // The length counts the 4-byte header too: a record that writes 4 bytes under tag 5 gives
    // length 8 and header 0x05000008.
    const std::size_t length = buf.size() - pos;
    if (length > kLengthMask) throw sox::PackError("push_TLV: value too big");
    p.replace_uint32(pos,
                     (static_cast<std::uint32_t>(tag) << 24) | static_cast<std::uint32_t>(length));
}

// The next item header of the block, not consumed.
std::uint32_t peekItem(const sox::VSUnpack& up) {
    if (up.size() < 4) throw sox::UnpackError("peek_uint32: not enough data");
    return up.peek_uint32();
}

void checkItem(const sox::VSUnpack& up, std::uint32_t length) {
    if (up.size() < length) throw sox::UnpackError("TLV: not enough data");
    // A length under 4 cannot even cover the header. A zero length would also leave the skip loops
    // peeking the same item forever.
    if (length < 4) throw sox::UnpackError("TLV: corrupted");
}

}  // namespace

void CRoutingKey::marshal(sox::Pack& p) const {
    p << key;
}
void CRoutingKey::unmarshal(const sox::Unpack& up) {
    up >> key;
}

void CAppUID::marshal(sox::Pack& p) const {
    p << appId << uid;
}
void CAppUID::unmarshal(const sox::Unpack& up) {
    up >> appId >> uid;
}

void CRouteStackInfo::marshal(sox::Pack& p) const {
    p << first << second;
}
void CRouteStackInfo::unmarshal(const sox::Unpack& up) {
    up >> first >> second;
}

void CCompressionInfo::marshal(sox::Pack& p) const {
    p << value;
}
void CCompressionInfo::unmarshal(const sox::Unpack& up) {
    up >> value;
}

void CClientInfo::marshal(sox::Pack& p) const {
    p << word1 << short1 << word2;
    pushVarstr(p, text, kSoxVarstrTooBig);
}
void CClientInfo::unmarshal(const sox::Unpack& up) {
    up >> word1 >> short1 >> word2 >> text;
}

void CExtentProp::marshal(sox::Pack& p) const {
    p.push_uint32(static_cast<std::uint32_t>(props.size()));
    for (const auto& [k, v] : props) {
        p << k;
        pushVarstr(p, v, kSoxVarstrTooBig);
    }
}
void CExtentProp::unmarshal(const sox::Unpack& up) {
    up >> props;
}

void CClientContext::marshal(sox::Pack& p) const {
    pushVarstr(p, context, kVarstrTooBig);
}
void CClientContext::unmarshal(const sox::Unpack& up) {
    up >> context;
}

PAPRouterHeaders::~PAPRouterHeaders() = default;

void PAPRouterHeaders::vsMarshal(sox::VSPack& p) const {
    // Ascending tag order is required, because the reader skips any item whose tag is below the
    // one it is looking for.
    if (routingKey) pushTlv(p, CRoutingKey::kTag, *routingKey);
    if (appUid) pushTlv(p, CAppUID::kTag, *appUid);
    if (routeStack) pushTlv(p, CRouteStackInfo::kTag, *routeStack);
    if (compression) pushTlv(p, CCompressionInfo::kTag, *compression);
    if (clientInfo) pushTlv(p, CClientInfo::kTag, *clientInfo);
    if (extentProp) pushTlv(p, CExtentProp::kTag, *extentProp);
    if (clientContext) pushTlv(p, CClientContext::kTag, *clientContext);
    p.push_uint32(kEndWord);
}

template <class R>
void PAPRouterHeaders::popTlv(const sox::VSUnpack& up, R*& member, std::optional<R>& storage) {
    std::uint32_t h = peekItem(up);
    // Items with smaller tags are skipped whole. For example, when looking for tag 5, the header
    // 0x02000010 skips 16 bytes and peeks again.
    while ((h >> 24) < R::kTag) {
        checkItem(up, h & kLengthMask);
        up.pop_fetch_ptr(h & kLengthMask);
        h = peekItem(up);
    }
    if ((h >> 24) != R::kTag) return;  // absent: the end word or a later tag
    const std::uint32_t length = h & kLengthMask;
    checkItem(up, length);
    // The whole reader's count, which the body view's size() leaves out.
    const std::size_t countAfter = static_cast<const sox::Unpack&>(up).size() - length;
    // end and countAfter fix where the item stops before its header is popped, so the reset below
    // lands there however much the record consumes.
    const char* end = up.data() + length;
    up.pop_uint32();
    // A member that already points at a record is read into in place; only a null member takes the
    // block's own storage.
    if (!member) member = &storage.emplace();
    member->unmarshal(up);
    // Whatever the record read, go on after its item.
    up.reset(end, countAfter);
    remaining = static_cast<std::uint32_t>(up.size());
}

void PAPRouterHeaders::vsUnmarshal(const sox::VSUnpack& up) {
    // These calls follow ascending tag order. Moving one ahead of a smaller tag would make that
    // call skip the smaller item, and the item would be lost.
    popTlv(up, routingKey, ownRoutingKey_);
    popTlv(up, appUid, ownAppUid_);
    popTlv(up, routeStack, ownRouteStack_);
    popTlv(up, compression, ownCompression_);
    popTlv(up, clientInfo, ownClientInfo_);
    popTlv(up, extentProp, ownExtentProp_);
    popTlv(up, clientContext, ownClientContext_);
    // TLV_finish: skip what is left up to the end word and check it.
    std::uint32_t h = peekItem(up);
    // Any item left with a tag below 0xFF is skipped. Only the end word's 0xFF tag stops the loop,
    // and its low 24 bits must then be the marker.
    while ((h >> 24) < kEndTag) {
        checkItem(up, h & kLengthMask);
        up.pop_fetch_ptr(h & kLengthMask);
        h = peekItem(up);
    }
    if ((h & kLengthMask) != kEndMarker) throw sox::UnpackError("TLV_finish: not end properly");
}

void PAPRouter::marshal(sox::Pack& p) const {
    pushVarstr(p, context, kSoxVarstrTooBig);
    p << uri << resCode;
    const std::string_view b = bodyBytes();
    p.push_varstr32(b.data(), b.size());
    headers.marshal(p);
}

void PAPRouter::unmarshal(const sox::Unpack& up) {
    up >> context >> uri >> resCode;
    const std::uint32_t n = up.pop_uint32();
    // The body is not copied: bodyView points into the received buffer, so the router must not be
    // used after those bytes are gone.
    bodyView = up.pop_fetch_ptr(n);
    bodyViewLen = n;
    headers.unmarshal(up);
}

ApRouterEnvelope::ApRouterEnvelope(std::uint32_t innerUri, const sox::Marshallable& msg,
                                   std::uint64_t uid) {
    wrap(innerUri, msg, uid);
}

ApRouterEnvelope::ApRouterEnvelope(std::uint32_t innerUri, const sox::Marshallable& msg,
                                   std::uint64_t uid, std::uint16_t serviceType,
                                   std::uint64_t sequence) {
    wrap(innerUri, msg, uid, serviceType, sequence);
}

void ApRouterEnvelope::wrap(std::uint32_t innerUri, const sox::Marshallable& msg,
                            std::uint64_t uid) {
    router.uri = innerUri;
    router.resCode = 200;
    // ProtoHelper::ApProtoToString's bytes, without a copy into a string.
    body_.resize(0);
    sox::Pack p(body_);
    msg.marshal(p);
    // The view is taken after marshal, because the buffer may reallocate while the message is
    // written.
    router.bodyView = body_.data();
    router.bodyViewLen = static_cast<std::uint32_t>(body_.size());
    routingKey_.key = innerUri;
    appUid_.appId = kAppId;
    appUid_.uid = uid;
    router.headers.version = 0;
    router.headers.routingKey = &routingKey_;
    router.headers.appUid = &appUid_;
    // Cleared so that a plain wrap after a service wrap does not send the previous extent
    // properties.
    router.headers.extentProp = nullptr;
}

void ApRouterEnvelope::wrap(std::uint32_t innerUri, const sox::Marshallable& msg, std::uint64_t uid,
                            std::uint16_t serviceType, std::uint64_t sequence) {
    wrap(innerUri, msg, uid);
    extentProp_.props[CExtentProp::kServiceTypeKey] = std::to_string(serviceType);
    extentProp_.props[CExtentProp::kSequenceKey] = std::to_string(sequence);
    router.headers.extentProp = &extentProp_;
}

}  // namespace protocol
