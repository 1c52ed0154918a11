/*
 * Stores ids in a deque, so both ends grow cheaply and fetch can cut a batch off the front. find
 * and remove scan linearly, and sort puts the whole list in ascending order.
 */
#include "protocol/datastore/proto_ulist.h"

#include <algorithm>

ProtoUList::ProtoUList() = default;
ProtoUList::~ProtoUList() = default;
ProtoUList::ProtoUList(const ProtoUList& o) = default;
ProtoUList::ProtoUList(ProtoUList&& o) noexcept = default;
ProtoUList& ProtoUList::operator=(const ProtoUList& o) = default;
ProtoUList& ProtoUList::operator=(ProtoUList&& o) noexcept = default;

void ProtoUList::add(unsigned int id) {
    mIds.push_back(id);
}
void ProtoUList::add(const std::vector<unsigned int>& ids) {
    mIds.insert(mIds.end(), ids.begin(), ids.end());
}
void ProtoUList::add(const std::set<unsigned int>& ids) {
    mIds.insert(mIds.end(), ids.begin(), ids.end());
}

void ProtoUList::add_front(unsigned int id) {
    mIds.push_front(id);
}
void ProtoUList::add_front(const std::vector<unsigned int>& ids) {
    // Example: adding [1,2,3] to the front of [9] gives [3,2,1,9].
    for (unsigned int id : ids) mIds.push_front(id);
}
void ProtoUList::add_front(const std::set<unsigned int>& ids) {
    for (unsigned int id : ids) mIds.push_front(id);
}

void ProtoUList::fetch(std::vector<unsigned int>& out, unsigned int count) {
    out.clear();
    // The min keeps the cut inside the list: a count above size takes everything, and a count of 0
    // leaves out empty and the list as it was.
    const auto n = static_cast<std::ptrdiff_t>(std::min<std::size_t>(count, mIds.size()));
    out.assign(mIds.begin(), mIds.begin() + n);
    mIds.erase(mIds.begin(), mIds.begin() + n);
}

void ProtoUList::remove(unsigned int id) {
    auto it = std::find(mIds.begin(), mIds.end(), id);
    // Only the first match is removed, so other copies of a duplicated id remain.
    if (it != mIds.end()) mIds.erase(it);
}

bool ProtoUList::find(unsigned int id) const {
    return std::find(mIds.begin(), mIds.end(), id) != mIds.end();
}

void ProtoUList::sort() {
    std::sort(mIds.begin(), mIds.end());
}

unsigned int ProtoUList::size() const {
    return static_cast<unsigned int>(mIds.size());
}

void ProtoUList::clear() {
    mIds.clear();
}
