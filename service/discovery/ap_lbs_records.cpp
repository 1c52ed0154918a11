/*
 * Each marshal writes every field. Each unmarshal of the query and its answer first resets the
 * record to its defaults, then reads later groups only while bytes remain, so a short packet keeps
 * values such as word2 0xFFFFFFFF or word6 and word7 at 2.
 */
#include "service/discovery/ap_lbs_records.h"

#include "protocol/sox/pack.h"

namespace protocol::service {

void CAPInfo::marshal(sox::Pack& p) const {
    p << ip << groupId << ports;
}

void CAPInfo::unmarshal(const sox::Unpack& up) {
    ports.clear();
    up >> ip >> groupId >> ports;
}

void PCS_GetAPInfo::marshal(sox::Pack& p) const {
    p << uid << apType << tryCount;
    p << text1 << word1 << text2 << text3 << text4 << idList;
    // The pair list is written by hand as a u32 count, then key and text for each entry, and
    // unmarshal reads it back the same way.
    p.push_uint32(static_cast<std::uint32_t>(pairList.size()));
    for (const auto& [n, s] : pairList) p << n << s;
    p << word2 << word3 << text5;
}

void PCS_GetAPInfo::unmarshal(const sox::Unpack& up) {
    *this = PCS_GetAPInfo{};
    up >> uid >> apType >> tryCount;
    if (up.empty()) return;
    up >> text1 >> word1 >> text2 >> text3 >> text4 >> idList;
    if (up.empty()) return;
    for (std::uint32_t n = up.pop_uint32(); n > 0; --n) {
        // The key is popped into its own variable first because the two arguments of emplace_back
        // may be evaluated in either order.
        std::uint32_t key = up.pop_uint32();
        pairList.emplace_back(key, up.pop_varstr());
    }
    if (up.empty()) return;
    up >> word2;
    if (up.empty()) return;
    up >> word3;
    if (up.empty()) return;
    up >> text5;
}

void PCS_GetAPInfoRes::marshal(sox::Pack& p) const {
    p << word1 << word2 << short1 << apList;
    p << apType << word3 << text1 << word4 << word5 << text2 << word6 << word7;
}

void PCS_GetAPInfoRes::unmarshal(const sox::Unpack& up) {
    *this = PCS_GetAPInfoRes{};
    up >> word1 >> word2 >> short1 >> apList;
    // The groups after apList are apType, then word3 with text1, then each later field on its own.
    if (up.empty()) return;
    up >> apType;
    if (up.empty()) return;
    up >> word3 >> text1;
    if (up.empty()) return;
    up >> word4;
    if (up.empty()) return;
    up >> word5;
    if (up.empty()) return;
    up >> text2;
    if (up.empty()) return;
    up >> word6;
    if (up.empty()) return;
    up >> word7;
}

}  // namespace protocol::service
