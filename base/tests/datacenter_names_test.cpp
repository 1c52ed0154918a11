/*
 * Checks the name interning in base/datacenter. insert_name_id hands out ids in insertion order
 * and returns the existing id for repeated text. query_name_id only looks names up, and
 * Data::nameText maps an id back to its text. The interned names are shared by every test in the
 * process, so each test uses its own names and compares ids with one another rather than with
 * fixed numbers. Other cases pin the bucket hash and names whose hashes agree in the low 15 bits.
 * They also cover reading back 300 names, threads interning the same names at once, and the FNV-1a
 * hash used for string keys.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "base/datacenter/name_id.h"
#include "base/datacenter/table_impl.h"

namespace {

// Gives UTF-16 literals the unsigned short pointer type that the interning functions take.
const unsigned short* U(const char16_t* s) {
    return reinterpret_cast<const unsigned short*>(s);
}
// Returns the text as a std::u16string so EXPECT_EQ compares content rather than pointers.
std::u16string text(NAME_ID id) {
    return Data::nameText(id);
}

TEST(DatacenterNames, AssignsConsecutiveIdsAndKeepsThem) {
    const NAME_ID a = insert_name_id(U(u"names.first-new"));
    const NAME_ID b = insert_name_id(U(u"names.second-new"));
    // Two names that have never been seen get adjacent ids in the order they were inserted.
    EXPECT_EQ(b.id, a.id + 1);
    // Inserting text that already has an id returns that id and uses no new one.
    EXPECT_EQ(insert_name_id(U(u"names.first-new")), a.id);
    EXPECT_EQ(text(a), u"names.first-new");
}

TEST(DatacenterNames, CaseCountsAndLookupDoesNotIntern) {
    const NAME_ID upper = insert_name_id(U(u"Uid"));
    const NAME_ID lower = insert_name_id(U(u"uid"));
    // Case matters: names that differ only in case get different ids.
    EXPECT_NE(upper.id, lower.id);

    // 0xFFFF is the answer for a name that has no id.
    EXPECT_EQ(query_name_id(U(u"names.never-interned")), 0xFFFF);
    const NAME_ID probe = insert_name_id(U(u"names.probe"));
    // Had the failed query interned this name, this insert would return that older id instead of
    // probe + 1.
    const NAME_ID next = insert_name_id(U(u"names.never-interned"));
    EXPECT_EQ(next.id, probe.id + 1);  // the lookup took no identifier
}

TEST(DatacenterNames, NullEmptyAndUnassigned) {
    EXPECT_EQ(insert_name_id(nullptr), 0xFFFF);
    EXPECT_EQ(insert_name_id(U(u"")), 0xFFFF);
    EXPECT_EQ(query_name_id(nullptr), 0xFFFF);
    EXPECT_EQ(query_name_id(U(u"")), 0xFFFF);
    // The unassigned id 0xFFFF still maps to a non-null text pointer, and that text reads as
    // empty.
    ASSERT_NE(query_name(0xFFFF), nullptr);
    EXPECT_EQ(text(NAME_ID(0xFFFF)), u"");
    const NAME_ID last = insert_name_id(U(u"names.last"));
    // An id one past the newest one has not been assigned yet, and it also reads as empty text.
    EXPECT_EQ(text(NAME_ID(static_cast<uint16_t>(last.id + 1))), u"");
}

// Values computed independently over the 16-bit units.
TEST(DatacenterNames, BucketHashValues) {
    struct Case {
        const char16_t* name;
        uint32_t hash;
    } cases[] = {
        {u"Uid", 0x1a9c5fc5u}, {u"uid", 0x1a9bc7d3u}, {u"a", 0xaef5004du}, {u"名字", 0xa4adc4b2u}};
    // A failure also prints the number of 16-bit units hashed, which helps for the two-unit name.
    for (const Case& c : cases)
        EXPECT_EQ(Data::nameHash(c.name), c.hash) << std::u16string(c.name).size();
}

TEST(DatacenterNames, NamesSharingABucketAreBothFound) {
    // Precondition: the two names must share a bucket under the 0x7FFF mask, or the test would
    // pass without testing a collision.
    ASSERT_EQ(Data::nameHash(u"col418") & 0x7FFF, Data::nameHash(u"col505") & 0x7FFF);
    const NAME_ID a = insert_name_id(U(u"col418"));
    const NAME_ID b = insert_name_id(U(u"col505"));
    EXPECT_NE(a.id, b.id);
    EXPECT_EQ(query_name_id(U(u"col418")), a.id);
    EXPECT_EQ(query_name_id(U(u"col505")), b.id);
    // A name that was never inserted is reported absent.
    EXPECT_EQ(query_name_id(U(u"col332")), 0xFFFF);
}

TEST(DatacenterNames, PagesOpenAndTextsReadBack) {
    std::vector<std::pair<NAME_ID, std::u16string>> made;
    // Each name is distinct because the letter cycles every 26 and the run of x grows by one per
    // cycle, e.g. i = 27 gives names.page.Bxx.
    for (int i = 0; i < 300; ++i) {
        const std::u16string s = u"names.page." +
                                 std::u16string(1, static_cast<char16_t>(u'A' + i % 26)) +
                                 std::u16string(static_cast<size_t>(i / 26 + 1), u'x');
        made.emplace_back(insert_name_id(U(s.c_str())), s);
    }
    for (const auto& [id, s] : made) EXPECT_EQ(text(id), s);
}

TEST(DatacenterNames, ConcurrentInsertsAgree) {
    // Four threads intern the same 200 names in the same order. Every thread must end up with the
    // same ids, and a query right after each insert must return the id just obtained.
    constexpr int kThreads = 4, kNames = 200;
    std::vector<std::vector<uint16_t>> ids(kThreads, std::vector<uint16_t>(kNames));
    std::vector<std::thread> ts;
    for (int t = 0; t < kThreads; ++t)
        ts.emplace_back([t, &ids] {
            for (int i = 0; i < kNames; ++i) {
                const std::u16string s =
                    u"names.mt." + std::u16string(1, static_cast<char16_t>(0x4E00 + i));
                ids[t][i] = insert_name_id(U(s.c_str()));
                EXPECT_EQ(query_name_id(U(s.c_str())), ids[t][i]);
            }
        });
    for (auto& th : ts) th.join();
    for (int t = 1; t < kThreads; ++t) EXPECT_EQ(ids[t], ids[0]);
}

// 32-bit FNV-1a over the UTF-16LE bytes, as the string hash maps key.
TEST(DatacenterNames, IndexStringHashIsFnv1aOverUtf16le) {
    struct Case {
        const char16_t* s;
        uint32_t h;
    } cases[] = {
        {u"", 0x811C9DC5u}, {u"a", 0x2b24d044u}, {u"Uid", 0x7c2a45cdu}, {u"名字", 0x1223b356u}};
    // Each 16-bit unit feeds its low byte and then its high byte into the hash, which is the
    // UTF-16LE byte order.
    for (const Case& c : cases) EXPECT_EQ(Data::CTableIndex::fnv1a(c.s), c.h);
}

}  // namespace
