/*
 * Keeps a list of owned server entries and a second list of the entries marked used, and picks the
 * next server to try. Entries come in through add or append and are marked or unmarked through
 * setUsed. remove, clear and the destructor delete them. getUnused filters the main list by bit
 * flags. It returns the first match, the last match, or a draw weighted by available load from the
 * replaceable random source. The used list feeds the filter that keeps groups apart.
 */
#include "protocol/srvaddr/proto_ip_mgr.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>

#include "protocol/common/proto_log.h"

namespace {
// glibc's RAND_MAX is 2^31-1; the draw below assumes 0 to 32767.
int rand15() {
    return std::rand() & 0x7FFF;
}
}  // namespace

ProtoIPMgr::ProtoIPMgr(unsigned int isp, unsigned int area)
    : ispType(isp), areaType(area), random_(rand15) {}

ProtoIPMgr::~ProtoIPMgr() {
    clear();
}

void ProtoIPMgr::setRandomSource(RandomSource source) {
    // A null source restores rand15, so weightedChoice always has a source to call.
    random_ = source ? source : rand15;
}

void ProtoIPMgr::add(ProtoIPInfo* info) {
    if (!info) return;
    // An entry with the same address and transport is not stored twice. The present entry is reset
    // instead, and `info` is neither stored nor deleted here.
    if (ProtoIPInfo* present = find(info->getIP(), info->isTcp())) {
        present->reset();
        return;
    }
    mIPInfos.push_back(info);
}

void ProtoIPMgr::append(ProtoIPInfo* info) {
    // Unlike add, this does no duplicate check. The same address and transport can appear twice,
    // and find then returns the earlier entry.
    if (info) mIPInfos.push_back(info);
}

ProtoIPInfo* ProtoIPMgr::find(unsigned int ip, bool tcp) {
    for (ProtoIPInfo* e : mIPInfos)
        if (e && e->getIP() == ip && e->isTcp() == tcp) return e;
    return nullptr;
}

ProtoIPInfo* ProtoIPMgr::find(ProtoIPInfo* info) {
    return info ? find(info->getIP(), info->isTcp()) : nullptr;
}

unsigned int ProtoIPMgr::getGroup(unsigned int ip, bool tcp) {
    ProtoIPInfo* e = find(ip, tcp);
    return e ? e->getGroup() : 0;
}

void ProtoIPMgr::incRetryTimes(ProtoIPInfo* info) {
    if (ProtoIPInfo* e = find(info)) e->incRetryTimes();
}

void ProtoIPMgr::clearRetryTimes(ProtoIPInfo* info) {
    if (ProtoIPInfo* e = find(info)) e->clearRetryTimes();
}

void ProtoIPMgr::setUsed(ProtoIPInfo* info, bool used) {
    ProtoIPInfo* e = find(info);
    if (!e) return;
    e->setUsed(used);
    if (used) {
        mUsedIPInfos.push_back(e);
        return;
    }
    // Unmarking removes one used-list entry with the same address, whatever its transport.
    const unsigned int ip = info->getIP();
    auto it = std::find_if(mUsedIPInfos.begin(), mUsedIPInfos.end(),
                           [ip](ProtoIPInfo* u) { return u && u->getIP() == ip; });
    if (it != mUsedIPInfos.end()) mUsedIPInfos.erase(it);
}

// Scans the main list rather than the used list, so the first used entry in insertion order is
// returned.
ProtoIPInfo* ProtoIPMgr::getUsed() {
    for (ProtoIPInfo* e : mIPInfos)
        if (e && e->getUsed()) return e;
    return nullptr;
}

ProtoIPInfo* ProtoIPMgr::getUnused() {
    return getUnused(true);
}

ProtoIPInfo* ProtoIPMgr::getUnused(bool tcp) {
    // Relax the area, then the ISP, then the group condition.
    for (int flags : {0x200, 0x204, 0x206, 0x216})
        if (ProtoIPInfo* e = getUnused(tcp, flags)) return e;
    return nullptr;
}

// Flag bits: 0x01 returns the first match, 0x02 ignores the ISP, 0x04 ignores the area, 0x08
// allows a retry count of 9, 0x10 ignores group clashes and 0x20 allows used entries. 0x200 makes
// a weighted draw. With neither 0x01 nor 0x200, the last match is returned. A pool ISP or area of
// zero turns off that filter.
ProtoIPInfo* ProtoIPMgr::getUnused(bool tcp, int flags) {
    std::vector<ProtoIPInfo*> candidates;
    for (ProtoIPInfo* e : mIPInfos) {
        if (!e || e->isTcp() != tcp) continue;
        if (e->getUsed() && !(flags & 0x20)) continue;
        if (ispType != 0 && e->getIspType() != ispType && !(flags & 0x02)) continue;
        if (areaType != 0 && e->getAreaType() != areaType && !(flags & 0x04)) continue;
        if (e->getRetryTimes() == 9 && !(flags & 0x08)) continue;
        // An entry of group 0 never clashes. Any other entry is skipped when some used entry
        // shares its group.
        if (!mUsedIPInfos.empty() && e->getGroup() != 0 && !(flags & 0x10)) {
            const unsigned int g = e->getGroup();
            if (std::any_of(mUsedIPInfos.begin(), mUsedIPInfos.end(),
                            [g](ProtoIPInfo* u) { return u && u->getGroup() == g; }))
                continue;
        }
        if (flags & 0x01) return e;
        candidates.push_back(e);
    }
    if (candidates.empty()) return nullptr;
    if (flags & 0x200) return weightedChoice(candidates);
    return candidates.back();
}

// Picks with probability proportional to available load. Candidates are sorted by pointer value
// and running sums are built. r = random / 32768 * sum then picks the first entry whose running
// sum exceeds r. Example: loads 3 and 1 give sums 3 and 4. A draw of 16384 makes r 2 and picks the
// load-3 entry; 30000 makes r 3 and picks the other. An entry of load zero is never drawn.
ProtoIPInfo* ProtoIPMgr::weightedChoice(const std::vector<ProtoIPInfo*>& candidates) {
    // The fallback for a draw that passes every running sum. Only entries with a nonzero load
    // qualify.
    ProtoIPInfo* largest = nullptr;
    for (ProtoIPInfo* c : candidates)
        if (c->getAvailableLoads() > 0 &&
            (!largest || c->getAvailableLoads() > largest->getAvailableLoads()))
            largest = c;
    std::vector<ProtoIPInfo*> ordered = candidates;
    std::sort(ordered.begin(), ordered.end(), std::less<ProtoIPInfo*>());
    std::vector<unsigned int> running;
    unsigned int sum = 0;
    for (ProtoIPInfo* c : ordered) {
        sum += c->getAvailableLoads();  // 32-bit, may wrap as designed
        running.push_back(sum);
    }
    const auto r = static_cast<unsigned int>(static_cast<double>(random_()) / 32768.0 * sum);
    for (std::size_t i = 0; i < ordered.size(); ++i)
        if (running[i] > r) return ordered[i];
    return largest;
}

void ProtoIPMgr::remove(ProtoIPInfo* info) {
    // Takes out every entry with that address, of both transports. They are deleted only after
    // both lists have dropped them, so the used list holds no freed pointer. An address of 0 is
    // ignored.
    if (!info || info->getIP() == 0 || mIPInfos.empty()) return;
    const unsigned int ip = info->getIP();
    std::vector<ProtoIPInfo*> keep;
    std::vector<ProtoIPInfo*> drop;
    for (ProtoIPInfo* e : mIPInfos) {
        if (!e) continue;
        (e->getIP() == ip ? drop : keep).push_back(e);
    }
    mIPInfos.swap(keep);
    mUsedIPInfos.erase(std::remove_if(mUsedIPInfos.begin(), mUsedIPInfos.end(),
                                      [ip](ProtoIPInfo* u) { return !u || u->getIP() == ip; }),
                       mUsedIPInfos.end());
    for (ProtoIPInfo* e : drop) delete e;
}

void ProtoIPMgr::reset() {
    // Clears disabled flags and retry counts only; used marks and the used list stay.
    for (ProtoIPInfo* e : mIPInfos)
        if (e) e->reset();
}

void ProtoIPMgr::clear() {
    PLOG("ProtoIPMgr::clear, mUsedIPInfos.size = " + std::to_string(mUsedIPInfos.size()) +
         " mUsedIPInfos.capacity = " + std::to_string(mUsedIPInfos.capacity()));
    // The manager owns every entry in the main list, so pointers handed out by find or getUnused
    // are invalid after this.
    for (ProtoIPInfo* e : mIPInfos) delete e;
    mIPInfos.clear();
    mUsedIPInfos.clear();
}
