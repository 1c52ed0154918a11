/*
 * Keeps three user and channel indexes in pooled maps: ProtoUSMap from uid to channel, ProtoSUMap
 * from channel to a set of uids, and ProtoSUVecMap from channel to an ordered list of uids. The
 * add overloads that take a whole map of the same type use insert, so keys already present keep
 * what they hold, while the single-channel adds merge into the existing entry. Each fetch removes
 * what it hands out, which lets a caller drain a channel's users batch by batch.
 */
#include "protocol/datastore/proto_su_map.h"

#include <algorithm>
#include <iterator>

// ---- ProtoUSMap ----

ProtoUSMap::ProtoUSMap() = default;
ProtoUSMap::~ProtoUSMap() = default;
ProtoUSMap::ProtoUSMap(const ProtoUSMap& o) = default;
ProtoUSMap& ProtoUSMap::operator=(const ProtoUSMap& o) = default;

void ProtoUSMap::add(const std::map<unsigned int, unsigned int>& uidToSid) {
    mMap.insert(uidToSid.begin(), uidToSid.end());
}

void ProtoUSMap::add(unsigned int uid, unsigned int sid) {
    // operator[] creates the entry or overwrites it, which is why change can simply forward here.
    mMap[uid] = sid;
}

void ProtoUSMap::change(unsigned int uid, unsigned int sid) {
    add(uid, sid);
}

void ProtoUSMap::remove(unsigned int uid) {
    mMap.erase(uid);
}

unsigned int ProtoUSMap::getPid(unsigned int uid) {
    auto it = mMap.find(uid);
    // A user recorded in channel 0 reads the same as an unknown one.
    return it == mMap.end() ? 0 : it->second;
}

unsigned int ProtoUSMap::fetch(std::vector<unsigned int>& out, unsigned int count) {
    unsigned int moved = 0;
    // moved is counted in the loop header while erase returns the next node: with {3:1, 5:2, 9:1}
    // and count 2, out gets 3 and 5, the map keeps {9:1} and the call returns 2.
    for (auto it = mMap.begin(); it != mMap.end() && moved < count; ++moved) {
        out.push_back(it->first);
        it = mMap.erase(it);
    }
    return moved;
}

ProtoUSMap::Map& ProtoUSMap::getMap() {
    return mMap;
}

unsigned int ProtoUSMap::size() {
    return static_cast<unsigned int>(mMap.size());
}

void ProtoUSMap::clear() {
    mMap.clear();
}

// ---- ProtoSUMap ----

ProtoSUMap::ProtoSUMap() = default;
ProtoSUMap::~ProtoSUMap() = default;
ProtoSUMap::ProtoSUMap(const ProtoSUMap& o) = default;
ProtoSUMap& ProtoSUMap::operator=(const ProtoSUMap& o) = default;

void ProtoSUMap::add(const Map& sidToUids) {
    mMap.insert(sidToUids.begin(), sidToUids.end());
}

void ProtoSUMap::add(const std::map<unsigned int, unsigned int>& uidToSid) {
    // Inverts the map: each uid joins the set of the channel it points to, and that channel's set
    // is created when needed.
    for (const auto& [uid, sid] : uidToSid) add(sid, uid);
}

void ProtoSUMap::add(const std::map<unsigned int, std::vector<unsigned int>>& sidToUids) {
    for (const auto& [sid, uids] : sidToUids) add(sid, uids);
}

void ProtoSUMap::add(unsigned int sid, const std::set<unsigned int>& uids) {
    mMap[sid].insert(uids.begin(), uids.end());
}

void ProtoSUMap::add(unsigned int sid, const std::vector<unsigned int>& uids) {
    mMap[sid].insert(uids.begin(), uids.end());
}

void ProtoSUMap::add(unsigned int sid, unsigned int uid) {
    mMap[sid].insert(uid);
}

bool ProtoSUMap::find(unsigned int sid, unsigned int uid) {
    auto it = mMap.find(sid);
    return it != mMap.end() && it->second.count(uid) != 0;
}

void ProtoSUMap::remove(unsigned int sid, unsigned int uid) {
    auto it = mMap.find(sid);
    if (it != mMap.end()) it->second.erase(uid);
}

namespace {
// Appends the n smallest uids of set to out and removes them from the set.
void takeSmallest(QVSet<unsigned int>& set, std::vector<unsigned int>& out, std::size_t n) {
    // std::min keeps the advance inside the set, so an n above the set's size takes the whole set.
    auto end = std::next(set.begin(), static_cast<std::ptrdiff_t>(std::min(n, set.size())));
    out.insert(out.end(), set.begin(), end);
    set.erase(set.begin(), end);
}
}  // namespace

void ProtoSUMap::fetch(unsigned int sid, std::vector<unsigned int>& out, unsigned int count) {
    if (auto it = mMap.find(sid); it != mMap.end()) {
        out.clear();
        // Strictly fewer than count uids empties and drops the channel; exactly count goes through
        // takeSmallest and leaves an empty set behind.
        if (it->second.size() < count) {
            out.assign(it->second.begin(), it->second.end());
            mMap.erase(it);
        } else {
            takeSmallest(it->second, out, count);  // the channel stays, even emptied
        }
    }
    // Then from the channels with the smallest ids; out's earlier contents
    // count towards count when sid was absent.
    while (out.size() < count && !mMap.empty()) {
        auto first = mMap.begin();
        const std::size_t missing = count - out.size();
        // Example: count 5, sid holds 2 uids, and the next channels hold 2 and 4. The first two
        // channels are taken whole and erased, then 1 uid comes from the third channel, which
        // stays.
        if (first->second.size() < missing) {
            out.insert(out.end(), first->second.begin(), first->second.end());
            mMap.erase(first);
        } else {
            takeSmallest(first->second, out, missing);
            break;
        }
    }
}

void ProtoSUMap::clear() {
    mMap.clear();
}

// ---- ProtoSUVecMap ----

ProtoSUVecMap::ProtoSUVecMap() = default;
ProtoSUVecMap::~ProtoSUVecMap() = default;
ProtoSUVecMap::ProtoSUVecMap(const ProtoSUVecMap& o) = default;
ProtoSUVecMap& ProtoSUVecMap::operator=(const ProtoSUVecMap& o) = default;

void ProtoSUVecMap::add(const Map& sidToUids) {
    mMap.insert(sidToUids.begin(), sidToUids.end());
}

void ProtoSUVecMap::add(const std::map<unsigned int, std::vector<unsigned int>>& sidToUids) {
    for (const auto& [sid, uids] : sidToUids) add(sid, uids);
}

void ProtoSUVecMap::add(unsigned int sid, const std::vector<unsigned int>& uids) {
    QVVector<unsigned int>& list = mMap[sid];
    // Inserting at begin keeps the new batch in its own order ahead of the old list, so [4,5] plus
    // [1,2] becomes [1,2,4,5].
    list.insert(list.begin(), uids.begin(), uids.end());
}

bool ProtoSUVecMap::find(unsigned int sid, unsigned int uid) {
    auto it = mMap.find(sid);
    return it != mMap.end() &&
           std::find(it->second.begin(), it->second.end(), uid) != it->second.end();
}

void ProtoSUVecMap::remove(unsigned int sid, unsigned int uid) {
    auto it = mMap.find(sid);
    if (it == mMap.end()) return;
    std::erase(it->second, uid);
    if (it->second.empty()) mMap.erase(it);
}

void ProtoSUVecMap::fetch(unsigned int sid, std::vector<unsigned int>& out, unsigned int count) {
    auto it = mMap.find(sid);
    if (it == mMap.end()) return;
    QVVector<unsigned int>& list = it->second;
    // out is assigned, not appended to, so its earlier contents are lost. A count of 0 on a
    // non-empty list yields an empty out and changes nothing, while on an empty list it erases the
    // channel.
    if (count < list.size()) {
        out.assign(list.begin(), list.begin() + count);
        list.erase(list.begin(), list.begin() + count);
    } else {
        out.assign(list.begin(), list.end());
        mMap.erase(it);
    }
}

bool ProtoSUVecMap::try_fetch(unsigned int sid, std::vector<unsigned int>& out) {
    auto it = mMap.find(sid);
    if (it == mMap.end() || it->second.empty()) return false;
    // The list is copied and stays in the map, unlike with fetch.
    out.assign(it->second.begin(), it->second.end());
    return true;
}

void ProtoSUVecMap::clear() {
    mMap.clear();
}
