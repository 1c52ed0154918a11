/*
 * Tests how ProtoIPMgr chooses a server entry. The pool is built with a wanted ISP and area and
 * filled with heap-made entries. getUnused filters candidates by ISP, area, retry count, use and
 * group, and its flag bits loosen those filters. It also makes a weighted draw by available load,
 * and setRandomSource lets a test fix that draw.
 */
#include <gtest/gtest.h>

#include <map>

#include "protocol/srvaddr/proto_ip_mgr.h"

namespace {

// The global value fixedDraw returns, so a test can step through every draw.
int g_draw = 0;
int fixedDraw() {
    return g_draw;
}

// Every entry gets port 80, and by default group 0 and TCP.
ProtoIPInfo* entry(unsigned int ip, unsigned int isp, unsigned int area, unsigned int loads,
                   unsigned int group = 0, bool tcp = true) {
    auto* e = new ProtoIPInfo(tcp, ip, {80});
    e->setIspType(isp);
    e->setAreaType(area);
    e->setAvailableLoads(loads);
    e->setGroup(group);
    return e;
}

}  // namespace

TEST(SrvAddrPool, FlagTable) {
    // ip: 1 matching, 2 other ISP, 3 other area, 4 used, 5 retried 9 times, 6 used group.
    ProtoIPMgr pool(1, 2);
    pool.append(entry(1, 1, 2, 10, 7));
    pool.append(entry(2, 5, 2, 10));
    pool.append(entry(3, 1, 5, 10));
    pool.append(entry(4, 1, 2, 10, 3));
    pool.append(entry(5, 1, 2, 10));
    pool.append(entry(6, 1, 2, 10, 3));
    pool.append(entry(7, 1, 2, 10, 0, false));
    // Entry 5 gets 9 retries, which keeps it out until the retry-limit flag is given.
    for (int i = 0; i < 9; ++i) pool.find(5, true)->incRetryTimes();
    // Marking 4 used also puts its group 3 in use, which is why 6 needs flag 0x10. Entry 7 is UDP
    // and is never a TCP candidate.
    pool.setUsed(pool.find(4, true), true);
    const struct {
        int flags;
        unsigned int ip;  // 0: null
    } cases[] = {
        {0x00, 1},             // last candidate: only 1 qualifies
        {0x01, 1},             // first candidate
        {0x02, 2},             // any ISP: 2 is the last
        {0x04, 3},             // any area
        {0x06, 3}, {0x08, 5},  // retry limit off
        {0x10, 6},             // used group allowed
        {0x20, 1},             // used allowed, but 4's own group 3 is in use
        {0x30, 6}, {0x21, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        ProtoIPInfo* got = pool.getUnused(true, c.flags);
        if (c.ip == 0) {
            EXPECT_EQ(got, nullptr);
        } else {
            ASSERT_NE(got, nullptr);
            EXPECT_EQ(got->getIP(), c.ip);
        }
    }
}

// Draws run over 0..32767. Entry 1 has load 0 and is never picked. Loads 1 and 3 split the range
// 1:3, so entry 2 gets 8192 draws and entry 3 gets 24576.
TEST(SrvAddrPool, WeightedChoiceDraws15Bits) {
    ProtoIPMgr pool(0, 0);
    pool.setRandomSource(fixedDraw);
    pool.append(entry(1, 0, 0, 0));
    pool.append(entry(2, 0, 0, 1));
    pool.append(entry(3, 0, 0, 3));
    std::map<unsigned int, int> seen;
    for (g_draw = 0; g_draw < 32768; ++g_draw) ++seen[pool.getUnused(true, 0x200)->getIP()];
    EXPECT_EQ(seen.count(1), 0u);
    EXPECT_EQ(seen[2] + seen[3], 32768);
    EXPECT_EQ(seen[3], 3 * seen[2]);
}

// With no load anywhere, both the flagged and the default calls answer null.
TEST(SrvAddrPool, AllZeroLoadsAnswerNull) {
    ProtoIPMgr pool(0, 0);
    pool.append(entry(1, 0, 0, 0));
    EXPECT_EQ(pool.getUnused(true, 0x200), nullptr);
    EXPECT_EQ(pool.getUnused(), nullptr);
}

// Pool(1,2) prefers ISP 1 and area 2. Once entry 1 is used its group 4 is in use, so the fallback
// prefers a free group over area and ISP, and 2 is picked only when nothing else is left.
TEST(SrvAddrPool, FallBackOrder) {
    ProtoIPMgr pool(1, 2);
    pool.setRandomSource(fixedDraw);
    g_draw = 0;
    pool.append(entry(1, 1, 2, 5, 4));  // best, but its group will be in use
    pool.append(entry(2, 1, 9, 5, 4));
    pool.append(entry(3, 8, 9, 5));
    pool.append(entry(4, 1, 9, 5));
    EXPECT_EQ(pool.getUnused()->getIP(), 1u);
    pool.setUsed(pool.find(1, true), true);
    EXPECT_EQ(pool.getUnused()->getIP(), 4u);  // other area, free group
    pool.setUsed(pool.find(4, true), true);
    EXPECT_EQ(pool.getUnused()->getIP(), 3u);  // other ISP too
    pool.setUsed(pool.find(3, true), true);
    EXPECT_EQ(pool.getUnused()->getIP(), 2u);  // only the used group is left
    pool.setUsed(pool.find(2, true), true);
    EXPECT_EQ(pool.getUnused(), nullptr);
}

// A pool ISP of 0 accepts an entry of ISP 7 in the first step.
TEST(SrvAddrPool, IspZeroAcceptsAnyAtFirstStep) {
    ProtoIPMgr pool(0, 0);
    pool.append(entry(1, 7, 3, 5));
    EXPECT_EQ(pool.getUnused(true, 0x200)->getIP(), 1u);
}

TEST(SrvAddrPool, RetryLimitAndClear) {
    ProtoIPMgr pool(0, 0);
    pool.append(entry(1, 0, 0, 5));
    ProtoIPInfo probe(true, 1, {});
    // The probe is a separate object with IP 1, and it reaches the pool's entry by IP.
    for (int i = 0; i < 9; ++i) pool.incRetryTimes(&probe);
    EXPECT_EQ(pool.getUnused(), nullptr);
    pool.incRetryTimes(&probe);  // 10: no longer excluded
    EXPECT_NE(pool.getUnused(), nullptr);
    pool.clearRetryTimes(&probe);
    EXPECT_NE(pool.getUnused(), nullptr);
}

TEST(SrvAddrPool, AddUsedRemoveAndClone) {
    ProtoIPMgr pool(0, 0);
    // The second add has the same IP but is UDP, so it is kept as a separate entry.
    pool.add(entry(1, 0, 0, 5));
    pool.add(entry(1, 0, 0, 5, 0, false));
    pool.find(1, true)->setDisabled(true);
    pool.find(1, true)->incRetryTimes();
    ProtoIPInfo again(true, 1, {});
    pool.add(&again);  // resets the present entry, not taken
    EXPECT_EQ(pool.getCount(), 2);
    EXPECT_FALSE(pool.find(1, true)->getDisabled());
    EXPECT_EQ(pool.find(1, true)->getRetryTimes(), 0u);

    // A repeated setUsed does not list the entry twice.
    pool.setUsed(&again, true);
    pool.setUsed(&again, true);
    pool.setUsed(&again, false);
    EXPECT_EQ(pool.usedInfos().size(), 1u);
    EXPECT_EQ(pool.getUsed(), nullptr);  // the mark is off, the listing stays

    ProtoIPInfo target(true, 9, {1});
    target.setUsed(true);
    target.setUsers(4);
    ProtoIPInfo source(false, 5, {2, 3});
    source.setUsers(8);
    source.setGroup(6);
    // clone copies the IP and group but keeps the target's used flag and user count.
    target.clone(source);
    EXPECT_TRUE(target.getUsed());
    EXPECT_EQ(target.getUsers(), 4u);
    EXPECT_EQ(target.getIP(), 5u);
    EXPECT_EQ(target.getGroup(), 6u);

    ProtoIPInfo byIp(false, 1, {});
    pool.remove(&byIp);  // TCP and UDP entries alike, and the used list
    EXPECT_EQ(pool.getCount(), 0);
    EXPECT_TRUE(pool.usedInfos().empty());
}
