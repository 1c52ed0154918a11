/*
 * Tests ProtoURoler, which keeps per-user lists of (channel, role) pairs for one session in the
 * shared ProtoDataStore and resolves a user's role in a given channel. The fixture registers a
 * channel tree through ChannelDb, and tests either call getRoler on a list directly or store the
 * list under a uid and read it back. listOf reads the store under ProtoDataStoreLock, bypassing
 * ProtoURoler. TearDown releases the store singleton so each test starts from an empty one.
 */
#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "protocol/datastore/proto_data_store.h"
#include "protocol/datastore/proto_uroler.h"
#include "protocol/tests/datastore_fixture.h"

using dstest::ChannelDb;
using protocol::session::ChannelRoler;
using protocol::session::MRolerAndCh;
using Roles = std::vector<MRolerAndCh>;

namespace {

// Casts a plain int to ChannelRoler, so cases can use raw values such as -1 or 77 that need not
// name an enumerator.
MRolerAndCh P(unsigned ch, int role) {
    return MRolerAndCh(ch, static_cast<ChannelRoler>(role));
}

// Session 500: channel 9 is the parent of 8, 8 of 7; 9 and 5 have no parent,
// and the top channel is none of their ancestors.
class URolerTest : public ::testing::Test {
protected:
    // Each pair is {channel, parent}; parent 0 means no parent, and the session id 500 is
    // registered as a parentless channel too.
    URolerTest() { db.addChannels({{9, 0}, {8, 9}, {7, 8}, {5, 0}, {500, 0}}); }
    void TearDown() override { ProtoDataStore::release(); }
    // A uid with no entry comes back as an empty list, so "absent" and "present but empty" compare
    // equal here.
    Roles listOf(unsigned uid) {
        ProtoDataStoreLock lock;
        auto& users = ProtoDataStore::getInstance()->getURolers(500);
        auto it = users.find(uid);
        return it == users.end() ? Roles{} : it->second;
    }
    ChannelDb db{500};
};

TEST_F(URolerTest, ResolutionThroughTheChannelTree) {
    ProtoURoler r(500, false);
    struct Case {
        Roles roles;
        unsigned sid;
        int want;
    } cases[] = {
        {{P(0, 88)}, 7, 88},
        {{P(0, 88)}, 500, 88},
        {{P(7, 100), P(0, 88)}, 7, 100},
        {{P(0, 200), P(7, 100)}, 7, 100},  // a role of the channel itself beats channel 0
        {{P(7, 50)}, 5, 25},
        {{P(500, 88)}, 7, 88},  // held in the top channel: every channel
        {{P(3, 400)}, 7, 400},
        {{P(3, 400)}, 5, 400},
        {{P(4, 20), P(3, 400)}, 7, 20},
        {{P(9, 150)}, 7, 175},  // grandparent
        {{P(9, 150)}, 8, 175},  // parent
        {{P(9, 150)}, 9, 150},
        {{P(9, 150)}, 5, 100},  // unrelated channel
        {{P(8, 150)}, 9, 100},  // a child does not lend to its parent
        {{P(9, 150), P(7, 88)}, 7, 175},
        {{P(7, 200), P(9, 150)}, 7, 200},
    };
    // Each case is checked twice: on the list passed directly, and after storing it under uid 42,
    // which overwrites the previous case's list.
    for (const Case& c : cases) {
        EXPECT_EQ(r.getRoler(c.roles, c.sid), c.want) << c.roles.size() << " @" << c.sid;
        // A copy is stored, so whatever replaceURoler does to its argument cannot alter c.roles.
        Roles stored = c.roles;
        r.replaceURoler(42, stored);
        EXPECT_EQ(r.getRoler(42u, c.sid), c.want) << "stored, @" << c.sid;
    }
    // With nothing stored, the result is 25, the same value {P(7, 50)} gives in the unrelated
    // channel 5.
    EXPECT_EQ(r.getRoler(43u, 7u), 25) << "nothing recorded";
}

// User 1 has (3, 400) and is police; user 2's (4, 20) comes first, which the resolution case {P(4,
// 20), P(3, 400)} at 7 also resolves to 20.
TEST_F(URolerTest, PoliceIsAbsolute) {
    ProtoURoler r(500, false);
    r.addRoler(1, Roles{P(3, 400), P(7, 1000)});
    r.addRoler(2, Roles{P(4, 20), P(3, 400)});
    EXPECT_TRUE(r.isPolice(1));
    EXPECT_FALSE(r.isPolice(2));
    EXPECT_FALSE(r.isPolice(3));
}

// In session 600, channel 7's parent is the top channel itself, so 150 in 7 resolves to 175 in 7;
// in session 500, (9, 150) at 9 stays 150.
TEST(URolerTop, ChannelRoleJustBelowTheTopIsInherited) {
    ChannelDb db(600);
    db.addChannels({{7, 600}, {600, 0}, {71, 70}, {70, 600}});
    ProtoURoler r(600, false);
    EXPECT_EQ(r.getRoler(Roles{P(7, 150)}, 7), 175);
    EXPECT_EQ(r.getRoler(Roles{P(71, 150)}, 71), 150) << "two levels below the top";
    ProtoDataStore::release();
}

TEST_F(URolerTest, ReplaceRoler) {
    ProtoURoler r(500, false);
    struct Case {
        bool present;
        Roles before;
        unsigned sid;
        int role;
        Roles after;
    } cases[] = {
        {false, {}, 7, 150, {P(7, 150)}},
        {true, {}, 7, 66, {P(7, 66)}},
        {true, {P(3, 150), P(7, 100), P(0, 88)}, 7, 150, {P(3, 150), P(7, 150)}},
        {true, {P(7, 150), P(3, 150)}, 7, 150, {P(3, 150), P(7, 150)}},
        {true, {P(7, 150)}, 7, 100, {P(7, 100)}},
        {true, {P(7, 150), P(3, 88)}, 7, 100, {P(3, 88)}},
        {true, {P(9, 150)}, 7, 100, {P(9, 150)}},  // inherited 175 stays
        {true, {P(7, 88)}, 7, 100, {P(7, 100)}},
        {true, {P(7, 150), P(0, 88)}, 7, 200, {P(7, 200)}},
    };
    // Each case starts from a cleared uid 1, and the comparison covers the whole stored list. For
    // example, setting 150 in 7 over {(3,150),(7,100),(0,88)} drops both (7,100) and (0,88) and
    // appends (7,150).
    for (const Case& c : cases) {
        r.clearURoler(1);
        if (c.present) {
            ProtoDataStoreLock lock;
            // operator[] creates the entry even when before is empty, so the present-but-empty
            // case really has an entry.
            ProtoDataStore::getInstance()->getURolers(500)[1] = c.before;
        }
        r.replaceRoler(1, c.sid, static_cast<ChannelRoler>(c.role));
        EXPECT_EQ(listOf(1), c.after) << c.before.size() << " +(" << c.sid << ", " << c.role << ")";
    }
}

TEST_F(URolerTest, AddRolerWritesOnlyWhatChanged) {
    ProtoURoler r(500, false);
    EXPECT_TRUE(r.addRoler(1, Roles{P(7, 77), P(0, 88)}));  // stored as given
    EXPECT_EQ(listOf(1), (Roles{P(7, 77), P(0, 88)}));
    // Returns false because the list equals the stored one, so nothing is written.
    EXPECT_FALSE(r.addRoler(1, Roles{P(7, 77), P(0, 88)}));
    EXPECT_TRUE(r.addRoler(1, Roles{P(7, 100)}));
    r.addRoler(1, P(3, 150));  // a user with a list keeps it
    EXPECT_EQ(listOf(1), (Roles{P(7, 100)}));
    r.addRoler(2, P(3, 150));
    EXPECT_EQ(listOf(2), (Roles{P(3, 150)}));

    Roles current;
    Roles incoming{P(5, 77)};
    // Nothing survives the filter: false is returned and incoming is emptied.
    EXPECT_FALSE(r.addRoler(current, incoming));
    EXPECT_TRUE(incoming.empty());
    // Of these four, only (1, 88) and (3, 1000) are kept, and incoming ends up equal to current.
    incoming = {P(1, 88), P(2, 77), P(3, 1000), P(4, -1)};
    EXPECT_TRUE(r.addRoler(current, incoming));
    EXPECT_EQ(current, (Roles{P(1, 88), P(3, 1000)}));
    EXPECT_EQ(incoming, current);
    EXPECT_EQ(listOf(3), Roles{}) << "the store is not touched";
}

TEST_F(URolerTest, WhoMayWrite) {
    // svcV5, useRolerFromSvc (-1: no value), fromService -> allowed.
    struct Case {
        bool database;
        int svcV5, fromSvcFlag;
        bool fromService, allowed;
    } cases[] = {
        {false, -1, -1, false, true}, {false, -1, -1, true, false}, {true, -1, -1, false, true},
        {true, -1, -1, true, false},  {true, 1, -1, true, true},    {true, 1, 0, false, true},
        {true, 0, 1, true, true},     {true, 0, 1, false, false},   {true, -1, 0, true, false},
        {true, 0, 0, false, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        // A distinct session id per case keeps one case's ChannelDb flags out of the next.
        const unsigned sid = 700 + n++;
        std::unique_ptr<ChannelDb> cdb;
        if (c.database) {
            cdb = std::make_unique<ChannelDb>(sid);
            cdb->setFlags(c.svcV5, c.fromSvcFlag);
        }
        ProtoURoler r(sid, c.fromService);
        Roles incoming{P(1, 88)}, current;
        // All three add paths must agree with the same expectation. For example, with no database
        // record, writes are allowed only when fromService is false.
        EXPECT_EQ(r.addRoler(current, incoming), c.allowed) << n;
        EXPECT_EQ(r.addRoler(9, Roles{P(1, 88)}), c.allowed) << n;
        r.addRoler(10, P(1, 88));
        EXPECT_EQ(r.isExist(10), c.allowed) << n;
        // Replacing is never checked.
        Roles one{P(1, 66)};
        r.replaceURoler(11, one);
        EXPECT_TRUE(r.isExist(11)) << n;
    }
}

TEST_F(URolerTest, GetRolersAppendsResolvedPairs) {
    ProtoURoler r(500, false);
    r.addRoler(1, Roles{P(9, 150), P(0, 88)});
    Roles out{P(1, 1)};
    // Pairs are appended after what out already holds and carry resolved values: the stored (0,
    // 88) comes back as (0, 100).
    r.getRolers(1, out);
    r.getRolers(2, out);  // unknown user: nothing
    EXPECT_EQ(out, (Roles{P(1, 1), P(9, 150), P(0, 100)}));
}

TEST_F(URolerTest, CopiesShareOneSession) {
    ProtoURoler a(500, false);
    EXPECT_FALSE(a.isExist(1));
    {
        ProtoURoler b(a);
        b.addRoler(1, P(7, 100));
        EXPECT_TRUE(a.isExist(1));
        EXPECT_EQ(a.getRoler(1u, 7u), 100);
    }
    // Destroying copy b also removed the user that b added through the shared session.
    EXPECT_FALSE(a.isExist(1)) << "a destroyed copy takes the session's roles along";

    a.addRoler(1, P(9, 150));
    // After rebind, the roles live under 501 and the store's map for 500 is empty, yet 500's
    // channel tree still resolves (9, 150) to 175 in 7.
    a.rebind(501, 500);
    EXPECT_TRUE(a.isExist(1));
    EXPECT_EQ(a.getRoler(1u, 7u), 175) << "the channel table of 500 still answers";
    {
        ProtoDataStoreLock lock;
        EXPECT_TRUE(ProtoDataStore::getInstance()->getURolers(500).empty());
    }
    Roles empty;
    a.replaceURoler(1, empty);
    EXPECT_FALSE(a.isExist(1));
    a.addRoler(2, P(9, 150));
    a.addRoler(3, P(9, 150));
    // Each listed uid is cleared; uid 4 was never added and is ignored.
    a.clearURoler(std::vector<unsigned>{2, 4});
    EXPECT_FALSE(a.isExist(2));
    EXPECT_TRUE(a.isExist(3));
    a.reset();
    EXPECT_FALSE(a.isExist(3));
}

// The operations reach each other through the virtual table.
struct AllPolice : ProtoURoler {
    using ProtoURoler::getRoler;
    using ProtoURoler::ProtoURoler;
    // Always answering ROLE_POLICE shows that isPolice and getRolers call getRoler virtually: the
    // stored 25 reads as 400.
    ChannelRoler getRoler(const std::vector<MRolerAndCh>&, unsigned int) const override {
        return protocol::session::ROLE_POLICE;
    }
    std::vector<unsigned> cleared;
    // Records the uids instead of clearing them, so the vector overload is seen to call this
    // override once per uid, in order.
    void clearURoler(unsigned int uid) override { cleared.push_back(uid); }
    using ProtoURoler::clearURoler;
};

TEST_F(URolerTest, OverridesAreSeenByTheOtherOperations) {
    AllPolice r(500, false);
    r.addRoler(1, P(7, 25));
    EXPECT_TRUE(r.isPolice(1));
    Roles out;
    r.getRolers(1, out);
    EXPECT_EQ(out, Roles{P(7, 400)});
    r.clearURoler(std::vector<unsigned>{1, 2});
    EXPECT_EQ(r.cleared, (std::vector<unsigned>{1, 2}));
}

TEST(URolerThreads, SessionsOnSeveralThreads) {
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            ProtoURoler r(900 + t, false);  // sessions share the store's map
            for (unsigned i = 0; i < 300; ++i) {
                // Sessions 900 to 903 use disjoint uid ranges, but all of them write the one
                // shared store map concurrently.
                const unsigned uid = t * 1000 + i;
                r.addRoler(uid, P(7, 100));
                r.replaceRoler(uid, 7, ChannelRoler(150));
                EXPECT_EQ(r.getRoler(uid, 7u), 150);
                if (i % 3 == 0) r.clearURoler(uid);
            }
        });
    }
    for (auto& th : threads) th.join();
    ProtoDataStore::release();
}

}  // namespace
