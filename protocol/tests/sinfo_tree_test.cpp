/*
 * Tests the channel tree, which hangs nodes under their parent once that parent is known; reported
 * in any order, a child waits until then. flush writes each changed channel's own count as
 * dwInnerUserCount and its sub-tree total as dwUserCount, except that the root gets only its own.
 * The fixture's ChannelDb supplies the rows being written, and SessionLog captures refusal lines.
 * Moves, deletions, cycles and a late channel table are each checked against the written values.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "protocol/datastore/proto_sinfo_tree.h"
#include "protocol/tests/datastore_fixture.h"

using dstest::ChannelDb;
using dstest::SessionLog;

namespace {

constexpr unsigned kRoot = 800;

ProtoSInfoNode node(unsigned sid, unsigned pid, unsigned inner, unsigned realInner = 0) {
    ProtoSInfoNode n;
    n.sid = sid;
    n.pid = pid;
    n.innerUserCount = inner;
    n.realInnerUserCount = realInner;
    return n;
}

class SInfoTreeTest : public ::testing::Test {
protected:
    SInfoTreeTest() {
        // Pairs of (sid, parent), so flush has a channel row to write for every sid the tests
        // report.
        db.addChannels({{kRoot, 0}, {1, kRoot}, {2, 1}, {3, kRoot}, {7, kRoot}, {8, 7}});
    }
    unsigned users(unsigned sid) { return db.channelDword(sid, u"dwUserCount"); }
    unsigned inner(unsigned sid) { return db.channelDword(sid, u"dwInnerUserCount"); }
    ChannelDb db{kRoot};
    ProtoSInfoTree tree{kRoot};
};

TEST_F(SInfoTreeTest, FlushWritesOwnCountsAndSubTreeTotals) {
    // R, A below R, B below A.
    ASSERT_TRUE(tree.insertNode(node(2, 1, 2, 20)));
    ASSERT_TRUE(tree.insertNode(node(kRoot, 0, 5, 50)));
    ASSERT_TRUE(tree.insertNode(node(1, kRoot, 3, 30)));
    ASSERT_TRUE(tree.insertNode(node(3, kRoot, 0)));  // no users: not dirty
    tree.flush();
    EXPECT_EQ(users(kRoot), 5u) << "the root counts only its own users";
    // Channel 1's total is its own 3 plus child 2's 2, which gives 5.
    EXPECT_EQ(users(1), 5u);
    EXPECT_EQ(users(2), 2u);
    EXPECT_EQ(users(3), 0u);
    EXPECT_EQ(inner(kRoot), 5u);
    EXPECT_EQ(inner(1), 3u);
    EXPECT_EQ(inner(2), 2u);
    EXPECT_EQ(db.channelDword(1, u"dwRealInnerUserCount"), 30u);

    // Only what changed is written again, with its ancestors.
    ASSERT_TRUE(tree.insertNode(node(2, 1, 7)));
    tree.flush();
    EXPECT_EQ(users(2), 7u);
    // Only 2 changed, yet its ancestor 1 is written again: 3 + 7 = 10. Channel 1's own count stays
    // 3.
    EXPECT_EQ(users(1), 10u);
    EXPECT_EQ(inner(1), 3u);
}

TEST_F(SInfoTreeTest, AChildWaitsForItsParent) {
    ASSERT_TRUE(tree.insertNode(node(8, 7, 4)));
    ProtoSInfoNode out;
    ASSERT_TRUE(tree.getNodeBySid(8, out));
    EXPECT_EQ(out.pid, 7u);
    tree.flush();
    EXPECT_EQ(users(8), 4u);
    // Node 8 is written with its own 4, but the unknown parent 7 gets nothing from it.
    EXPECT_EQ(users(7), 0u) << "a waiting child counts for nobody";

    ASSERT_TRUE(tree.insertNode(node(7, kRoot, 1)));
    tree.flush();
    // 7's own 1 plus the joined 8's 4 gives 5.
    EXPECT_EQ(users(7), 5u) << "8 joined 7";
    ASSERT_TRUE(tree.delNode(7));
    EXPECT_FALSE(tree.getNodeBySid(8, out)) << "the sub-tree goes with it";
}

TEST_F(SInfoTreeTest, KnownChannelIsUpdatedAndMoved) {
    tree.insertNode(node(kRoot, 0, 5));
    tree.insertNode(node(1, kRoot, 3));
    tree.insertNode(node(2, 1, 2));
    tree.insertNode(node(3, kRoot, 1));
    tree.flush();
    // 1 moves below 3 with no users of its own: still written.
    ASSERT_TRUE(tree.insertNode(node(1, 3, 0)));
    tree.flush();
    EXPECT_EQ(inner(1), 0u);
    // Channel 1's total is now its own 0 plus child 2's 2, and 3's total is 1 + 2 = 3.
    EXPECT_EQ(users(1), 2u);
    EXPECT_EQ(users(3), 3u);
    ProtoSInfoNode out;
    ASSERT_TRUE(tree.getNodeBySid(1, out));
    EXPECT_EQ(out.pid, 3u);
    // Moved to a parent not known yet: 1 waits, and 3 no longer counts it.
    ASSERT_TRUE(tree.insertNode(node(1, 9, 0)));
    ASSERT_TRUE(tree.insertNode(node(3, kRoot, 1)));
    tree.flush();
    EXPECT_EQ(users(3), 1u);
}

TEST_F(SInfoTreeTest, DeletingTheRootEmptiesTheTree) {
    tree.insertNode(node(kRoot, 0, 5));
    tree.insertNode(node(1, kRoot, 3));
    tree.insertNode(node(9, 4, 3));  // waits for 4
    // Node 9 waits for 4 and is not below the root, yet deleting the root removes it too.
    ASSERT_TRUE(tree.delNode(1));
    ASSERT_TRUE(tree.delNode(kRoot));
    ProtoSInfoNode out;
    for (unsigned sid : {kRoot, 1u, 9u}) EXPECT_FALSE(tree.getNodeBySid(sid, out)) << sid;
    tree.flush();
    EXPECT_EQ(users(1), 0u) << "deleted channels are not flushed";
    ASSERT_TRUE(tree.insertNode(node(4, kRoot, 1)));
    EXPECT_TRUE(tree.getNodeBySid(4, out));
}

TEST_F(SInfoTreeTest, RefusalsAndTheirLines) {
    SessionLog log;
    ProtoSInfoNode out;
    EXPECT_FALSE(tree.getNodeBySid(0, out));
    EXPECT_FALSE(tree.insertNode(node(0xFFFFFFFFu, 1, 1)));
    EXPECT_FALSE(tree.delNode(0));
    EXPECT_FALSE(tree.delNode(55));
    EXPECT_TRUE(tree.insertNode(node(kRoot, 1234, 1)));
    EXPECT_TRUE(tree.insertNode(node(kRoot, 4321, 1)));
    // Lookup and insert with sid 0 or 0xFFFFFFFF are refused with log lines. A root reported with
    // a parent is still accepted but logged, and its parent stays unchanged.
    EXPECT_EQ(log.lines(),
              (std::vector<std::u16string>{
                  u"[sess] ProtoSInfoTreeImpl::verifySid, invalid sid 0",
                  u"[sess] ProtoSInfoTreeImpl::verifySid, invalid sid 4294967295",
                  u"[sess] ProtoSInfoTreeImpl::verifySid, invalid sid 4294967295",
                  u"[sess] ProtoSInfoTreeImpl::insertNode, failed",
                  u"[sess] ProtoSInfoTreeImpl::verifySid, invalid sid 0",
                  u"[sess] ProtoSInfoTreeImpl::delNode, invalid node",
                  u"[sess] ProtoSInfoTreeImpl::delNode, no exist sid  55",
                  u"[sess] ProtoSInfoTreeImpl::insertNode, root 's parent should be NULL",
                  u"[sess]  ProtoSInfoTreeImpl::updateNode, root could not change it's pid",
              }));
}

TEST_F(SInfoTreeTest, ReportsThatWouldMakeACycleAreRefused) {
    tree.insertNode(node(kRoot, 0, 1));
    tree.insertNode(node(1, kRoot, 1));
    tree.insertNode(node(2, 1, 1));
    tree.insertNode(node(8, 7, 1));  // waits for 7
    SessionLog log;
    // Refused cases: a node as its own parent, 7 below the waiting 8, 1 below its child 2, 1 below
    // itself as an update, and the root below its grandchild. Each refusal adds one "failed as
    // cycle" line.
    EXPECT_FALSE(tree.insertNode(node(5, 5, 1)));
    EXPECT_FALSE(tree.insertNode(node(7, 8, 1))) << "8 waits for 7";
    EXPECT_FALSE(tree.insertNode(node(1, 2, 1))) << "below its own child";
    EXPECT_FALSE(tree.insertNode(node(1, 1, 1)));
    EXPECT_FALSE(tree.insertNode(node(kRoot, 2, 1))) << "the root below its grandchild";
    int refused = 0;
    for (const std::u16string& l : log.lines()) refused += l.find(u"failed as cycle") != l.npos;
    EXPECT_EQ(refused, 5);
    EXPECT_TRUE(log.has(u"[sess] ProtoSInfoTreeImpl::insertNode, failed as cycle 7"));
    EXPECT_TRUE(log.has(u"[sess] ProtoSInfoTreeImpl::updateNode, failed as cycle 1"));

    ProtoSInfoNode out;
    ASSERT_TRUE(tree.getNodeBySid(1, out));
    EXPECT_EQ(out.pid, kRoot) << "unchanged";
    EXPECT_FALSE(tree.getNodeBySid(7, out));
    tree.flush();
    // Nothing moved, so 1's total is its own 1 plus 2's 1.
    EXPECT_EQ(users(1), 2u);
    EXPECT_TRUE(tree.delNode(1));
}

TEST(SInfoTreeFlush, WaitsForTheHostsTable) {
    constexpr unsigned root = 801;
    ProtoSInfoTree tree(root);
    tree.insertNode(node(root, 0, 4));
    tree.insertNode(node(1, root, 2));
    // With no database, and then with no channel table, the counts stay pending until a flush
    // finds the rows.
    tree.flush();  // no database yet: the counts wait
    {
        ChannelDb db(root, "<tables/>");
        tree.flush();  // a database without the channel table: still waiting
        const std::string path = std::string(std::getenv("TMPDIR")) + "/late.xml";
        std::ofstream(path) << dstest::kChannelTemplate;
        ASSERT_NE(db->loadDataTemplate(win::utf8ToUtf16(path).c_str()), 0);
        db.addChannels({{root, 0}, {1, root}});
        tree.flush();
        EXPECT_EQ(db.channelDword(root, u"dwUserCount"), 4u);
        EXPECT_EQ(db.channelDword(1, u"dwUserCount"), 2u);
        EXPECT_EQ(db.channelDword(1, u"dwInnerUserCount"), 2u);
    }
}

TEST(SInfoTreeFlush, LongChainsNeedNoDeepStack) {
    constexpr unsigned root = 802;
    ChannelDb db(root);
    ProtoSInfoTree tree(root);
    constexpr unsigned depth = 20000;
    // Reported leaf first: every node waits for its parent until the root comes.
    for (unsigned sid = depth; sid >= 1; --sid)
        ASSERT_TRUE(tree.insertNode(node(root + sid, sid == 1 ? root : root + sid - 1, 1)));
    ASSERT_TRUE(tree.insertNode(node(root, 0, 1)));
    db.addChannels({{root + 1, root}});
    tree.flush();
    EXPECT_EQ(db.channelDword(root + 1, u"dwUserCount"), depth);
    EXPECT_TRUE(tree.delNode(root + 1));
    ProtoSInfoNode out;
    EXPECT_FALSE(tree.getNodeBySid(root + depth, out));
}

}  // namespace
