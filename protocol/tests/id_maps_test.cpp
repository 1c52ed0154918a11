/*
 * Exercises the data store's id containers and the user record. ProtoUList hands out ids from its
 * front and removes them, and ProtoSList keeps duplicates. ProtoUSMap maps a uid to one value,
 * ProtoSUMap maps a channel to a set of uids and ProtoSUVecMap maps one to a list. The tests pin
 * down whether each fetch clears or appends to the caller's vector and what a batch add does to
 * keys already present. ProtoUInfo is checked for its defaults, reset and copies.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <vector>

#include "protocol/datastore/proto_su_map.h"
#include "protocol/datastore/proto_uinfo.h"
#include "protocol/datastore/proto_ulist.h"

using Ids = std::vector<unsigned>;

namespace {

Ids drain(ProtoUList& l) {
    Ids out;
    l.fetch(out, l.size());
    return out;
}

TEST(UList, FrontBackAndFetch) {
    ProtoUList l;
    l.add(9);
    // Each id goes to the front in turn, so 1, 2, 3 end up reversed ahead of 9; draining the copy
    // leaves l untouched.
    l.add_front(Ids{1, 2, 3});
    ProtoUList copy(l);
    EXPECT_EQ(drain(copy), (Ids{3, 2, 1, 9}));
    // A set iterates in ascending order, so {5, 4} pushed to the front gives 5, 4 and {8, 7}
    // appended gives 7, 8: l is 5 4 3 2 1 9 7 8 9.
    l.add_front(std::set<unsigned>{5, 4});
    l.add(std::set<unsigned>{8, 7});
    l.add(Ids{9});

    Ids out{42};
    // fetch clears out first, even when it takes nothing.
    l.fetch(out, 0);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(l.size(), 9u);
    l.fetch(out, 3);
    EXPECT_EQ(out, (Ids{5, 4, 3}));
    l.remove(9);  // the first one only
    EXPECT_TRUE(l.find(9));
    // After the fetch and the remove, l is 2 1 7 8 9.
    l.sort();
    EXPECT_EQ(drain(l), (Ids{1, 2, 7, 8, 9}));
    l.fetch(out, 5);
    EXPECT_TRUE(out.empty());
}

TEST(SList, KeepsDuplicatesAndSorts) {
    ProtoSList s;
    s.add(Ids{7, 3, 7});
    s.add(std::set<unsigned>{1});
    ProtoSList moved(std::move(s));
    EXPECT_EQ(moved.size(), 4u);
    moved.remove(7);
    EXPECT_TRUE(moved.find(7));
    moved.remove(7);
    EXPECT_FALSE(moved.find(7));
    moved.sort();
    moved.clear();
    EXPECT_EQ(moved.size(), 0u);
}

TEST(USMap, AddReplacesButABatchDoesNot) {
    ProtoUSMap m;
    m.add(1, 10);
    m.add(1, 11);
    // The batch leaves uid 1 at 11 and only adds the new keys; an unknown uid gives 0.
    m.add(std::map<unsigned, unsigned>{{1, 12}, {2, 20}, {3, 30}});
    EXPECT_EQ(m.getPid(1), 11u);
    EXPECT_EQ(m.getPid(2), 20u);
    EXPECT_EQ(m.getPid(4), 0u);
    m.change(3, 31);
    EXPECT_EQ(m.getMap().at(3), 31u);

    Ids out{99};
    // Unlike the lists, fetch appends to out, takes ids in key order, removes them and returns how
    // many it took.
    EXPECT_EQ(m.fetch(out, 0), 0u);
    EXPECT_EQ(m.fetch(out, 2), 2u);
    EXPECT_EQ(out, (Ids{99, 1, 2}));
    EXPECT_EQ(m.fetch(out, 5), 1u);
    EXPECT_EQ(m.size(), 0u);
}

TEST(SUMap, FetchTakesFromTheChannelThenTheSmallest) {
    ProtoSUMap m;
    m.add(5, Ids{2, 1, 2});
    m.add(9, std::set<unsigned>{4, 6, 8});
    Ids out{77};
    // A present channel clears out, gives its own ids in ascending order, then fills the rest from
    // other channels, removing all it hands out.
    m.fetch(5, out, 3);
    EXPECT_EQ(out, (Ids{1, 2, 4}));
    EXPECT_FALSE(m.find(5, 1));
    EXPECT_FALSE(m.find(9, 4));
    EXPECT_TRUE(m.find(9, 6));

    // 5 -> {1, 2} with count 2: 5 stays with an empty set. An empty channel
    // still present clears out on the next fetch, which an absent one would not.
    m.add(5, 1u);
    m.add(5, 2u);
    m.fetch(5, out, 2);
    EXPECT_EQ(out, (Ids{1, 2}));
    out = {100};
    m.fetch(5, out, 1);
    EXPECT_EQ(out, (Ids{6})) << "5 was still there";
    out = {100};
    m.fetch(5, out, 1);
    EXPECT_EQ(out, (Ids{100})) << "5 is gone now; out counts towards count";
    out = {100};
    m.fetch(3, out, 4);  // absent channel: from the smallest, until the map is empty
    EXPECT_EQ(out, (Ids{100, 8}));
}

TEST(SUMap, BatchesAndRemove) {
    ProtoSUMap m;
    // The uid-to-channel batch puts 1 and 2 under 5 and 3 under 9; the vector batch adds 4 to the
    // existing 9 and creates 6 empty.
    m.add(std::map<unsigned, unsigned>{{1, 5}, {2, 5}, {3, 9}});
    m.add(std::map<unsigned, std::vector<unsigned>>{{9, {4}}, {6, {}}});
    ProtoSUMap::Map other;
    other[5] = {100};
    other[7] = {70};
    m.add(other);  // 5 keeps its set
    EXPECT_FALSE(m.find(5, 100));
    EXPECT_TRUE(m.find(7, 70));
    m.remove(7, 70);
    Ids out;
    // Channel 0 is absent, so fetch drains the channels in turn.
    m.fetch(0, out, 10);
    EXPECT_EQ(out, (Ids{1, 2, 3, 4})) << "6 and 7 stay as empty sets until taken";
    m.clear();
    out.clear();
    m.fetch(0, out, 10);
    EXPECT_TRUE(out.empty());
}

TEST(SUVecMap, OrderFetchAndRemove) {
    ProtoSUVecMap m;
    // Each add puts its list in front of the current one, giving 1 3 4 1 2; try_fetch copies
    // without removing.
    m.add(5, Ids{1, 2});
    m.add(5, Ids{3, 4});
    m.add(5, Ids{1});
    Ids out;
    EXPECT_TRUE(m.try_fetch(5, out));
    EXPECT_EQ(out, (Ids{1, 3, 4, 1, 2}));
    // remove drops every copy of the id.
    m.remove(5, 1);
    EXPECT_TRUE(m.try_fetch(5, out));
    EXPECT_EQ(out, (Ids{3, 4, 2}));

    // fetch replaces out with the leading ids and removes them from the channel.
    m.fetch(5, out, 2);
    EXPECT_EQ(out, (Ids{3, 4}));
    m.fetch(5, out, 1);
    EXPECT_EQ(out, (Ids{2}));
    EXPECT_FALSE(m.try_fetch(5, out)) << "handed out whole: channel removed";
    out = {42};
    m.fetch(5, out, 3);
    EXPECT_EQ(out, (Ids{42}));

    m.add(std::map<unsigned, std::vector<unsigned>>{{6, {}}, {7, {1, 2, 3, 4}}});
    EXPECT_FALSE(m.try_fetch(6, out)) << "empty list";
    m.fetch(7, out, 4);
    EXPECT_EQ(out, (Ids{1, 2, 3, 4}));
    EXPECT_FALSE(m.find(7, 1));
    m.add(8, Ids{9});
    m.remove(8, 9);
    m.add(8, Ids{});
    EXPECT_FALSE(m.try_fetch(8, out));
    ProtoSUVecMap::Map other;
    other[8] = {1};
    other[10] = {10};
    m.add(other);
    EXPECT_FALSE(m.find(8, 1)) << "present channel keeps its list";
    EXPECT_TRUE(m.find(10, 10));
}

// With only a kxb set, getNick returns it. The speaker group is the key whose flag is 1, here 20,
// and 0 once no flag is set. reset restores the numeric defaults and clears validate but keeps the
// texts and the group map, and the copy does not follow it.
TEST(UInfo, DefaultsResetAndDerivedValues) {
    ProtoUInfo u;
    EXPECT_EQ(u.getVersion(), -1);
    EXPECT_EQ(u.getBirthday(), 19900101u);
    u.setKxb("kx");
    EXPECT_EQ(u.getNick(), "kx");
    u.setNick("nick");
    EXPECT_EQ(u.getNick(), "nick");
    u.setUid(7);
    u.setBirthday(20000101);
    u.setValidate(true);
    u.setGroupInfo({{30, 0}, {20, 1}, {10, 0}});
    EXPECT_EQ(u.getSpeakerGroupId(), 20u);
    ProtoUInfo copy(u);
    u.reset();
    EXPECT_EQ(u.getUid(), 0u);
    EXPECT_EQ(u.getBirthday(), 19900101u);
    EXPECT_FALSE(u.getValidate());
    EXPECT_EQ(u.getNick(), "nick") << "texts survive reset";
    EXPECT_EQ(u.getGroupInfo().size(), 3u);
    EXPECT_EQ(copy.getUid(), 7u);
    copy.getGroupInfo()[20] = 0;
    EXPECT_EQ(copy.getSpeakerGroupId(), 0u);
}

}  // namespace
