#pragma once
// Ordered lists of ids: ProtoUList for user ids, ProtoSList for channel ids.
// Duplicates are kept. No lock: one owner at a time.
#include <deque>
#include <set>
#include <vector>

#include "protocol/framlek_api.h"

class FRAMLEK_API ProtoUList {
public:
    ProtoUList();
    ~ProtoUList();
    ProtoUList(const ProtoUList& o);
    ProtoUList(ProtoUList&& o) noexcept;
    ProtoUList& operator=(const ProtoUList& o);
    ProtoUList& operator=(ProtoUList&& o) noexcept;

    void add(unsigned int id);
    void add(const std::vector<unsigned int>& ids);
    void add(const std::set<unsigned int>& ids);
    // Each id goes to the front in turn, so a batch ends up reversed.
    void add_front(unsigned int id);
    void add_front(const std::vector<unsigned int>& ids);
    void add_front(const std::set<unsigned int>& ids);
    // out := up to count ids taken from the front, in list order.
    void fetch(std::vector<unsigned int>& out, unsigned int count);
    // Removes the first occurrence.
    void remove(unsigned int id);
    bool find(unsigned int id) const;
    void sort();
    unsigned int size() const;
    void clear();

private:
    std::deque<unsigned int> mIds;
};

// The same list without the front operations and fetch.
class FRAMLEK_API ProtoSList : private ProtoUList {
public:
    using ProtoUList::add;
    using ProtoUList::clear;
    using ProtoUList::find;
    using ProtoUList::remove;
    using ProtoUList::size;
    using ProtoUList::sort;
};
