/*
 * Tests ProtoStatData, a process-wide store of unsigned values keyed by an id and a key. probeTime
 * stamps the current millisecond time, and the spend-time calls subtract stored values. The
 * fixture sets the manual clock to 1 s before each test and releases the singleton afterwards, so
 * no values carry over between tests.
 */
#include <gtest/gtest.h>

#include "platform/win/clock.h"
#include "protocol/stat/proto_stat_data.h"

class StatDataTest : public ::testing::Test {
protected:
    void SetUp() override { clock.setNs(1'000'000'000); }
    void TearDown() override { ProtoStatData::release(); }
    win::ManualClock clock;
    ProtoStatData* s = ProtoStatData::getInstance();
};

TEST_F(StatDataTest, FirstProbeStaysUntilReset) {
    s->probeTime(7, 22);
    const unsigned int first = s->getTime(7, 22);
    clock.advanceMs(50);
    s->probeTime(7, 22);
    EXPECT_EQ(s->getTime(7, 22), first);
    EXPECT_EQ(s->getSpendTimeUp2Now(7, 22), 50u);
    s->reset(7);
    EXPECT_FALSE(s->has(7, 22));
    s->probeTime(7, 22);
    EXPECT_EQ(s->getTime(7, 22), first + 50);
}

TEST_F(StatDataTest, SetIntNeedsAKnownId) {
    s->setInt(9, 1, 5);
    EXPECT_EQ(s->getInt(9, 1), 0u);
    s->probeTime(9, 2);
    s->setInt(9, 1, 5);
    EXPECT_EQ(s->getInt(9, 1), 5u);
    s->setInt(9, 2, 0);
    EXPECT_EQ(s->getSpendTimeUp2Now(9, 2), 0u);
}

// getSpendTime takes the distance in either order and wraps modulo 2^32, so 0xFFFFFFF0 to 0x10
// gives 0x20. A missing key gives 0.
TEST_F(StatDataTest, SpendTimeIsSymmetricAndWraps) {
    s->probeTime(1, 1);
    s->setInt(1, 2, s->getTime(1, 1) + 30);
    EXPECT_EQ(s->getSpendTime(1, 1, 2), 30u);
    EXPECT_EQ(s->getSpendTime(1, 2, 1), 30u);
    s->setInt(1, 3, 0xFFFFFFF0u);
    s->setInt(1, 4, 0x10u);
    EXPECT_EQ(s->getSpendTime(1, 3, 4), 0x20u);
    EXPECT_EQ(s->getSpendTime(1, 1, 99), 0u);
}

TEST_F(StatDataTest, RebindAndStrings) {
    s->probeTime(5, 1);
    // Rebinding an id to itself, or to an id with no data, changes nothing. Once 6 has data, 5
    // takes over 6's values and 6 is left empty.
    s->rebind(5, 5);
    EXPECT_TRUE(s->has(5, 1));
    s->rebind(5, 6);
    EXPECT_TRUE(s->has(5, 1));
    s->probeTime(6, 2);
    s->rebind(5, 6);
    EXPECT_FALSE(s->has(5, 1));
    EXPECT_TRUE(s->has(5, 2));
    EXPECT_FALSE(s->has(6, 2));
    s->setString(5, 3, "x");
    EXPECT_EQ(s->getString(5, 3), "");
}

TEST_F(StatDataTest, ReleaseGivesANewEmptyStore) {
    s->probeTime(1, 1);
    ProtoStatData::release();
    s = ProtoStatData::getInstance();
    EXPECT_FALSE(s->has(1, 1));
}
