/*
 * Serializes the dispatch control records. Most marshal and unmarshal pairs mirror each other
 * field for field; PSS_GPServiceProxyAddrList3 writes every field but reads its last two groups
 * only while bytes remain, and PBroLz4Msg carries a raw byte block behind its u32 length.
 */
#include "service/dispatch/control_records.h"

#include "protocol/sox/pack.h"

namespace protocol::service {

namespace {

// A pair list travels as a u32 count followed by both words of each pair.
void putPairs(sox::Pack& p, const std::vector<PSS_GPServiceProxyAddrList3::U32Pair>& v) {
    p.push_uint32(static_cast<std::uint32_t>(v.size()));
    for (const auto& [a, b] : v) p << a << b;
}

void getPairs(const sox::Unpack& up, std::vector<PSS_GPServiceProxyAddrList3::U32Pair>& v) {
    for (std::uint32_t n = up.pop_uint32(); n > 0; --n) {
        // The first word gets its own variable so the two pops happen in wire order. getPairs
        // appends, so the caller clears the vector first.
        const std::uint32_t a = up.pop_uint32();
        v.emplace_back(a, up.pop_uint32());
    }
}

}  // namespace

void PSManagerReply::marshal(sox::Pack& p) const {
    p << first << second << packet;
}

void PSManagerReply::unmarshal(const sox::Unpack& up) {
    up >> first >> second >> packet;
}

void PServiceProxys::marshal(sox::Pack& p) const {
    p << proxies;
}

void PServiceProxys::unmarshal(const sox::Unpack& up) {
    proxies.clear();
    up >> proxies;
}

void CGroupId2SvcProxy::marshal(sox::Pack& p) const {
    p << groups;
}

void CGroupId2SvcProxy::unmarshal(const sox::Unpack& up) {
    groups.clear();
    up >> groups;
}

void PSS_GPServiceProxyAddrList3::marshal(sox::Pack& p) const {
    p << defaultIsp << flag << types << proxiesByIsp;
    p.push_uint32(static_cast<std::uint32_t>(pairsByKey.size()));
    for (const auto& [key, v] : pairsByKey) p << key << v.first << v.second;
    p << extra1 << extra2;
    putPairs(p, list1);
    putPairs(p, list2);
    p << tail1 << tail2;
}

void PSS_GPServiceProxyAddrList3::unmarshal(const sox::Unpack& up) {
    // Everything is cleared first so values from an earlier read stay out of a reused record and
    // absent trailing fields end up zero or empty.
    types.clear();
    proxiesByIsp.clear();
    pairsByKey.clear();
    list1.clear();
    list2.clear();
    extra1 = extra2 = tail1 = tail2 = 0;
    up >> defaultIsp >> flag >> types >> proxiesByIsp;
    // Each entry is a u16 key and then two u32 words, read in that order.
    for (std::uint32_t n = up.pop_uint32(); n > 0; --n) {
        const std::uint16_t key = up.pop_uint16();
        const std::uint32_t a = up.pop_uint32();
        pairsByKey.emplace(key, U32Pair(a, up.pop_uint32()));
    }
    // extra1, extra2, list1 and list2 form one optional group, tail1 and tail2 another; a packet
    // that ends early leaves them zero or empty.
    if (!up.empty()) {
        up >> extra1 >> extra2;
        getPairs(up, list1);
        getPairs(up, list2);
    }
    if (!up.empty()) up >> tail1 >> tail2;
}

void PServiceProxyDetectPing::marshal(sox::Pack& p) const {
    p << first << second << third << fourth << properties;
}

void PServiceProxyDetectPing::unmarshal(const sox::Unpack& up) {
    // Cleared so a reused record does not mix old properties with the ones read now.
    properties.clear();
    up >> first >> second >> third >> fourth >> properties;
}

void PSS_Svc2ClientACK::marshal(sox::Pack& p) const {
    p << value;
}

void PSS_Svc2ClientACK::unmarshal(const sox::Unpack& up) {
    up >> value;
}

void PExternalBroadCast::marshal(sox::Pack& p) const {
    p << value << text;
}

void PExternalBroadCast::unmarshal(const sox::Unpack& up) {
    up >> value >> text;
}

void PBroLz4Msg::marshal(sox::Pack& p) const {
    // The block goes out as first, then its u32 size, then size raw bytes from data.
    p.push_uint32(first).push_uint32(size).push(data, size);
}

void PBroLz4Msg::unmarshal(const sox::Unpack& up) {
    first = up.pop_uint32();
    const std::uint32_t n = up.pop_uint32();
    // size is set from the same count n passed to pop_fetch_ptr, so data and size always describe
    // the same block.
    data = up.pop_fetch_ptr(n);
    size = n;
}

void PChangeBroCompressMode::marshal(sox::Pack& p) const {
    p << uid << compressMode << reason;
}

void PChangeBroCompressMode::unmarshal(const sox::Unpack& up) {
    up >> uid >> compressMode >> reason;
}

}  // namespace protocol::service
