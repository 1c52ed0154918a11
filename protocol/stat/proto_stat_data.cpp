/*
 * Records per-id timestamps and integers in a two-level map (id to key to value) guarded by one
 * lock, behind a lazily created shared instance. probeTime stamps a key with the clock tick, and
 * setInt writes values only under ids that already exist. The spend-time helpers subtract two
 * stamps, or a stamp from now. A missing entry reads as 0, and a stamp of 0 makes a duration 0.
 */
#include "protocol/stat/proto_stat_data.h"

#include <map>

#include "platform/win/clock.h"
#include "protocol/common/proto_lock.h"

struct ProtoStatData::Imp {
    ProtoCritSection lock{"ProtoStatDataImp::m_critsection"};
    std::map<unsigned int, std::map<unsigned int, unsigned int>> probes;

    // Shared by getInt and getTime. Stamps and integers live in the same map, so either getter
    // reads either kind.
    unsigned int lookUp(unsigned int id, unsigned int key) {
        std::lock_guard<ProtoCritSection> g(lock);
        auto it = probes.find(id);
        if (it == probes.end()) return 0;
        auto k = it->second.find(key);
        return k == it->second.end() ? 0 : k->second;
    }
};

ProtoStatData* ProtoStatData::s_pStatData = nullptr;

namespace {
unsigned int now() {
    return win::tickCount();
}
// The difference is taken as a signed 32-bit value, so tick wraparound gives the short distance: a
// = 0xFFFFFFF0 and b = 0x10 give 32. Its magnitude is returned, so the order of the two stamps
// does not matter.
unsigned int absDiff(unsigned int a, unsigned int b) {
    const auto d = static_cast<std::int32_t>(b - a);
    return d < 0 ? static_cast<unsigned int>(-static_cast<std::int64_t>(d))
                 : static_cast<unsigned int>(d);
}
}  // namespace

ProtoStatData::ProtoStatData() : imp_(new Imp) {}
ProtoStatData::~ProtoStatData() {
    delete imp_;
}

ProtoStatData* ProtoStatData::getInstance() {
    // Created on first use and kept until release. release deletes it, and the next getInstance
    // builds a fresh, empty one.
    if (!s_pStatData) s_pStatData = new ProtoStatData;
    return s_pStatData;
}

void ProtoStatData::release() {
    delete s_pStatData;
    s_pStatData = nullptr;
}

void ProtoStatData::probeTime(unsigned int id, unsigned int key) {
    std::lock_guard<ProtoCritSection> g(imp_->lock);
    imp_->probes[id].emplace(key, now());  // an existing probe stays
}

void ProtoStatData::setInt(unsigned int id, unsigned int key, unsigned int value) {
    std::lock_guard<ProtoCritSection> g(imp_->lock);
    auto it = imp_->probes.find(id);
    // Writes only under an id that already has an entry, for example after probeTime. Otherwise
    // the value is dropped.
    if (it != imp_->probes.end()) it->second[key] = value;
}

unsigned int ProtoStatData::getInt(unsigned int id, unsigned int key) {
    return imp_->lookUp(id, key);
}

unsigned int ProtoStatData::getTime(unsigned int id, unsigned int key) {
    return imp_->lookUp(id, key);
}

bool ProtoStatData::has(unsigned int id, unsigned int key) {
    std::lock_guard<ProtoCritSection> g(imp_->lock);
    auto it = imp_->probes.find(id);
    return it != imp_->probes.end() && it->second.count(key) != 0;
}

unsigned int ProtoStatData::getSpendTime(unsigned int id, unsigned int key1, unsigned int key2) {
    const unsigned int t1 = getTime(id, key1);
    const unsigned int t2 = getTime(id, key2);
    return t1 && t2 ? absDiff(t1, t2) : 0;
}

unsigned int ProtoStatData::getSpendTimeUp2Now(unsigned int id, unsigned int key) {
    const unsigned int t = getTime(id, key);
    const unsigned int n = now();
    return t && n ? absDiff(t, n) : 0;
}

void ProtoStatData::reset(unsigned int id) {
    std::lock_guard<ProtoCritSection> g(imp_->lock);
    auto it = imp_->probes.find(id);
    // Clears the keys but keeps the id, so setInt can still write under it afterwards.
    if (it != imp_->probes.end()) it->second.clear();
}

void ProtoStatData::rebind(unsigned int newId, unsigned int oldId) {
    std::lock_guard<ProtoCritSection> g(imp_->lock);
    if (newId == oldId) return;
    auto old = imp_->probes.find(oldId);
    if (old == imp_->probes.end()) return;
    // Moves the old id's entries to newId, replacing anything newId held. The old id disappears.
    auto copy = old->second;
    imp_->probes.erase(old);
    imp_->probes[newId] = std::move(copy);
}

void ProtoStatData::setString(unsigned int, unsigned int, std::string) {}

std::string ProtoStatData::getString(unsigned int, unsigned int) {
    return {};
}
