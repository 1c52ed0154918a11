/*
 * Checks the framework's implicitly shared containers: QvList for ordered edits and iterators that
 * run both ways, QvVector for capacity growth and inserts, and QvMap against std::map under a
 * seeded random workload. Copies of each container are expected to share storage, as isSharedWith
 * reports, until a non-const operation detaches them. After that, element strings still share
 * their bodies. isSound is the map's own consistency check and is called after runs of edits.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <vector>

#include "installer/qvui/core/qvlist.h"
#include "installer/qvui/core/qvmap.h"
#include "installer/qvui/core/qvstring.h"
#include "installer/qvui/core/qvvector.h"

namespace {

// Collects elements through const iterators, so the read never detaches, into a std::vector that
// gtest can compare and print.
template <typename C>
std::vector<int> items(const C& c) {
    std::vector<int> out;
    for (auto it = c.constBegin(); it != c.constEnd(); ++it) out.push_back(*it);
    return out;
}

TEST(QvList, OrderAndEdits) {
    QvList<int> l;
    EXPECT_TRUE(l.isEmpty());
    EXPECT_EQ(items(l), std::vector<int>{});
    EXPECT_TRUE(l.begin() == l.end());
    l.insert(l.end(), 2);
    l.append(3);
    l.prepend(1);
    EXPECT_EQ(items(l), (std::vector<int>{1, 2, 3}));
    auto it = l.begin();
    ++it;
    // insert puts the value before the iterator and returns an iterator to the new element; erase
    // returns the iterator to the element that followed.
    it = l.insert(it, 9);  // before 2
    EXPECT_EQ(*it, 9);
    EXPECT_EQ(items(l), (std::vector<int>{1, 9, 2, 3}));
    it = l.erase(it);
    EXPECT_EQ(*it, 2);
    l.append(2);
    // removeAll returns how many it removed: the 2 from the first build plus the one just
    // appended.
    EXPECT_EQ(l.removeAll(2), 2);
    EXPECT_EQ(items(l), (std::vector<int>{1, 3}));
    EXPECT_EQ(l.first(), 1);
    EXPECT_EQ(l.last(), 3);
    EXPECT_EQ(l.takeFirst(), 1);
    l.removeLast();
    EXPECT_TRUE(l.isEmpty());
    EXPECT_EQ(l.size(), 0);

    // Backwards from the end.
    const QvList<int> c{4, 5, 6};
    std::vector<int> back;
    // Pre-decrementing end() must reach the last element, so a list's end() has to be
    // decrementable.
    for (auto b = c.end(); b != c.begin();) back.push_back(*--b);
    EXPECT_EQ(back, (std::vector<int>{6, 5, 4}));
}

TEST(QvList, CopiesShareUntilWritten) {
    QvList<QvString> a{QvString(u"x"), QvString(u"y")};
    QvList<QvString> b = a;
    EXPECT_TRUE(a.isSharedWith(b));
    b.append(QvString(u"z"));
    EXPECT_FALSE(a.isSharedWith(b));
    EXPECT_EQ(a.size(), 2);
    EXPECT_EQ(b.size(), 3);
    // The clone's strings share their bodies with the original's.
    EXPECT_EQ(a.constBegin()->utf16(), b.constBegin()->utf16());

    QvList<QvString> c = a;
    // first() on a non-const list detaches c before the assignment, so a still reads "x".
    c.first() = QvString(u"changed");  // non-const access detaches
    EXPECT_TRUE(a.first() == u"x");
    c.clear();
    EXPECT_TRUE(c.isEmpty());
    EXPECT_EQ(a.size(), 2);

    QvList<int> self{1, 2};
    // The argument is a reference into the list itself. removeAll must keep comparing against 1
    // while removing that very element, which leaves only 2.
    self.removeAll(self.first());
    EXPECT_EQ(items(self), std::vector<int>{2});
}

TEST(QvVector, GrowthInsertAndRemove) {
    QvVector<int> v;
    std::vector<int> caps;
    for (int i = 0; i < 9; ++i) {
        v.append(i);
        caps.push_back(v.capacity());
    }
    // Capacity starts at 1 and doubles each time the vector is full: 1, 2, 4, 8, 16. The ninth
    // append is the one that grows it from 8 to 16.
    EXPECT_EQ(caps, (std::vector<int>{1, 2, 4, 4, 8, 8, 8, 8, 16}));
    v.insert(0, -1);
    v.insert(5, 100);
    // Inserting at size() appends.
    v.insert(v.size(), 200);
    EXPECT_EQ(items(v), (std::vector<int>{-1, 0, 1, 2, 3, 100, 4, 5, 6, 7, 8, 200}));
    v.remove(5);
    v.remove(0);
    v.removeLast();
    EXPECT_EQ(items(v), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(v.indexOf(4), 4);
    EXPECT_FALSE(v.contains(100));

    // An element inserted into its own vector, full or not.
    QvVector<QvString> s{QvString(u"a")};
    // Both inserts pass a reference into s itself. The value must stay valid while elements shift
    // or storage is reallocated, giving three copies of "a".
    s.insert(0, s.at(0));
    s.insert(0, s.at(1));
    ASSERT_EQ(s.size(), 3);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(s.at(i) == u"a");
}

TEST(QvVector, CopiesShareUntilWritten) {
    QvVector<QvString> a{QvString(u"one"), QvString(u"two")};
    QvVector<QvString> b = a;
    EXPECT_TRUE(a.isSharedWith(b));
    EXPECT_TRUE(b[0] == u"one");  // const read: still shared
    b[1] = QvString(u"deux");
    EXPECT_FALSE(a.isSharedWith(b));
    // After the write detaches b, its new storage holds exactly the two elements, with no spare
    // room.
    EXPECT_EQ(b.capacity(), 2);
    EXPECT_TRUE(a.at(1) == u"two");
    EXPECT_TRUE(b.at(1) == u"deux");
    // The unchanged element still shares its string body between the two vectors.
    EXPECT_EQ(a.at(0).utf16(), b.at(0).utf16());
}

TEST(QvMap, MatchesAnOrderedReference) {
    // The fixed seed makes the 4000 steps repeat on every run. Keys drawn from 0 to 499 often hit
    // existing entries, which exercises replacement and removal.
    std::mt19937 rng(1234);
    QvMap<int, int> m;
    std::map<int, int> ref;
    for (int i = 0; i < 4000; ++i) {
        const int key = static_cast<int>(rng() % 500);
        // Half the steps insert, a quarter remove and a quarter insert with a hint.
        switch (rng() % 4) {
            case 0:
            case 1:
                m.insert(key, i);
                ref[key] = i;
                break;
            case 2:
                // remove returns the number of entries removed, 0 or 1, the same as
                // std::map::erase.
                EXPECT_EQ(m.remove(key), static_cast<int>(ref.erase(key)));
                break;
            case 3: {
                // A hint that is right, or one that is not.
                auto hint = m.lowerBound(static_cast<int>(rng() % 500));
                m.insert(hint, key, -i);
                ref[key] = -i;
                break;
            }
        }
        // Checks soundness every 500 steps, so a broken invariant is caught close to where it
        // happened.
        if (i % 500 == 0) {
            ASSERT_TRUE(m.isSound()) << i;
        }
    }
    ASSERT_TRUE(m.isSound());
    ASSERT_EQ(m.size(), static_cast<int>(ref.size()));
    auto r = ref.begin();
    // Walks both maps in step, comparing order and values; the size check above keeps r in range.
    for (auto it = m.constBegin(); it != m.constEnd(); ++it, ++r) {
        EXPECT_EQ(it.key(), r->first);
        EXPECT_EQ(it.value(), r->second);
    }
    // Erasing while walking.
    for (auto it = m.begin(); it != m.end();) {
        // erase returns the iterator after the removed node, so the walk goes on without using an
        // invalidated iterator.
        if (it.key() % 2)
            it = m.erase(it);
        else
            ++it;
    }
    EXPECT_TRUE(m.isSound());
    for (auto it = m.constBegin(); it != m.constEnd(); ++it) EXPECT_EQ(it.key() % 2, 0);
    for (auto it = ref.begin(); it != ref.end(); ++it)
        EXPECT_EQ(m.contains(it->first), it->first % 2 == 0);
}

TEST(QvMap, StringKeysAndCopies) {
    QvMap<QvString, int> m;
    m.insert(QvString(u"beta"), 2);
    m.insert(QvString(u"alpha"), 1);
    m.insert(QvString(u"b"), 3);
    m[QvString(u"gamma")] = 4;
    m.insert(QvString(u"alpha"), 10);  // replaces
    std::vector<std::u16string> keys;
    for (auto it = m.constBegin(); it != m.constEnd(); ++it) keys.emplace_back(it.key().utf16());
    // A prefix sorts before its extensions, so "b" comes before "beta".
    EXPECT_EQ(keys, (std::vector<std::u16string>{u"alpha", u"b", u"beta", u"gamma"}));
    EXPECT_EQ(m.value(QvString(u"alpha")), 10);
    EXPECT_EQ(m.value(QvString(u"none"), -1), -1);

    const QvMap<QvString, int> copy = m;
    EXPECT_TRUE(copy.isSharedWith(m));
    EXPECT_EQ(copy.value(QvString(u"b")), 3);
    // value() on the const copy reads without detaching either side.
    EXPECT_TRUE(copy.isSharedWith(m));  // reads never detach
    m.remove(QvString(u"b"));
    m[QvString(u"beta")] = 20;
    // The remove and operator[] detach m; copy keeps the four original entries, with beta still 2.
    EXPECT_FALSE(copy.isSharedWith(m));
    EXPECT_TRUE(copy.isSound());
    EXPECT_TRUE(m.isSound());
    EXPECT_EQ(copy.size(), 4);
    EXPECT_EQ(copy.value(QvString(u"beta")), 2);
    EXPECT_EQ(m.size(), 3);
    EXPECT_EQ(m.value(QvString(u"beta")), 20);

    // The other key kinds the framework uses.
    QvMap<std::uint16_t, int> small;
    small.insert(65535, 1);
    small.insert(0, 2);
    // 0 comes first although 65535 was inserted first, so the keys are ordered by value.
    EXPECT_EQ(small.constBegin().key(), 0);
    int a = 0, b = 0;
    using AddressMap = QvMap<const void*, int>;
    AddressMap byAddress;
    // Pointer keys, ordered by address.
    byAddress.insert(&a, 1);
    byAddress.insert(&b, 2);
    EXPECT_EQ(byAddress.value(&b), 2);
    EXPECT_TRUE(byAddress.isSound());
}

}  // namespace
