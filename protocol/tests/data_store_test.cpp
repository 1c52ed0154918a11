/*
 * Checks the wire form of a user-and-role pair and that the data-store names exist once the
 * library loads. Also checks the per-id user-role maps of the process-wide data store and the
 * session-log lines the table dumper writes for link, channel and user tables. The store tests
 * release the singleton after each test so the next one starts empty. The dump tests build a fresh
 * channel database for each test and capture the log with SessionLog.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "protocol/datastore/channel_roler.h"
#include "protocol/datastore/proto_data_store.h"
#include "protocol/sox/pack.h"
#include "protocol/tests/datastore_fixture.h"

using dstest::ChannelDb;
using dstest::N;
using dstest::SessionLog;
using protocol::session::ChannelRoler;
using protocol::session::MRolerAndCh;

namespace {

// Marshals one pair through the sox packer and returns the written bytes as a string, so tests can
// compare them with byte literals.
std::string packed(const MRolerAndCh& p) {
    sox::Buffer buf;
    sox::Pack pk(buf);
    pk << p;
    return std::string(pk.data(), pk.size());
}

TEST(RolePair, SixBytesLittleEndian) {
    EXPECT_EQ(packed(MRolerAndCh(7, protocol::session::ROLE_POLICE)),
              std::string("\x07\x00\x00\x00\x90\x01", 6));
    // The role travels in 16 bits.
    const std::string cut = packed(MRolerAndCh(0x01020304, static_cast<ChannelRoler>(65536 + 25)));
    // 65536 + 25 keeps only its low 16 bits, 25, so the role bytes carry 25 while the id keeps its
    // four bytes, lowest first.
    EXPECT_EQ(cut, std::string("\x04\x03\x02\x01\x19\x00", 6));
    MRolerAndCh back;
    back.unmarshal(sox::Unpack(cut.data(), cut.size()));
    // Reading back gives 25, not the value that was cast, and the test expects that to equal
    // ROLE_DEFAULT.
    EXPECT_EQ(back, MRolerAndCh(0x01020304, protocol::session::ROLE_DEFAULT));
    // Zero-extended on reading.
    MRolerAndCh high;
    high.unmarshal(sox::Unpack("\x01\x00\x00\x00\xff\xff", 6));
    EXPECT_EQ(high.role, 0xFFFF);
}

TEST(RolePair, ShortRecordThrowsAndStaysWhole) {
    // Every prefix shorter than the six-byte record must throw, the empty one included. For n of 4
    // or 5 the id bytes are all present, so unmarshal must not store the id before the role has
    // been read.
    for (std::size_t n = 0; n < 6; ++n) {
        MRolerAndCh p(9, protocol::session::ROLE_CHANNEL);
        EXPECT_THROW(p.unmarshal(sox::Unpack("\x07\x00\x00\x00\x90\x01", n)), sox::UnpackError)
            << n;
        EXPECT_EQ(p, MRolerAndCh(9, protocol::session::ROLE_CHANNEL)) << n;
    }
}

TEST(RolePair, ListsCompareInOrder) {
    using V = std::vector<MRolerAndCh>;
    const V a{{7, ChannelRoler(100)}, {0, ChannelRoler(88)}};
    // Vector equality is element by element, so the same pairs in another order, or a shorter
    // list, compare unequal.
    EXPECT_EQ(a, (V{{7, ChannelRoler(100)}, {0, ChannelRoler(88)}}));
    EXPECT_NE(a, (V{{0, ChannelRoler(88)}, {7, ChannelRoler(100)}}));
    EXPECT_NE(a, (V{{7, ChannelRoler(100)}}));
}

// findName, unlike N, creates no name, so an id comes back valid only if the name was already
// registered. The UTF-8 form in the failure message shows which one was not.
TEST(DataStoreNames, RegisteredWhenTheLibraryLoads) {
    // Looked up without inserting: framlek interned them before main.
    for (const char16_t* name : {u"tblChannelData",
                                 u"fldChannelData",
                                 u"bChannelSvcV5",
                                 u"bUseRolerFromSvc",
                                 u"dwSid",
                                 u"dwPid",
                                 u"dwSubChannelOrder",
                                 u"bHasPasswd",
                                 u"bHideRecommendedLayer",
                                 u"dwUserCount",
                                 u"dwInnerUserCount",
                                 u"dwRealInnerUserCount",
                                 u"dwConnId",
                                 u"dwConnType",
                                 u"bActive",
                                 u"dwIp",
                                 u"dwIsp",
                                 u"dwAreaType",
                                 u"dwConnTime",
                                 u"dwAvgRtt",
                                 u"dwLastRtt",
                                 u"dwErrTimes",
                                 u"dwUid",
                                 u"dwZQId",
                                 u"dwRole",
                                 u"strNickname",
                                 u"dwActive",
                                 u"bIsBindMobile",
                                 u"dwRank"})
        EXPECT_TRUE(Data::findName(name).valid()) << win::utf16ToUtf8(name);
}

class DataStoreTest : public ::testing::Test {
protected:
    // Each test ends by dropping the singleton, so the next fixture's getInstance, made when the
    // fixture is built, starts from an empty store.
    void TearDown() override { ProtoDataStore::release(); }
    ProtoDataStore* s = ProtoDataStore::getInstance();
};

TEST_F(DataStoreTest, EntriesRebindAndRelease) {
    ProtoDataStoreLock lock;
    // getURolers returns a map reference that can be written through; an id never seen gives an
    // empty one.
    EXPECT_TRUE(s->getURolers(3).empty());
    s->getURolers(3)[10] = {{3, ChannelRoler(100)}};
    EXPECT_EQ(s->getURolers(3).size(), 1u);

    s->rebind(3, 3);
    EXPECT_EQ(s->getURolers(3).size(), 1u);
    s->rebind(3, 99);  // no entry for 99: 3 keeps its users
    EXPECT_EQ(s->getURolers(3).size(), 1u);

    s->getURolers(4)[20] = {};
    s->getURolers(4)[21] = {{0, ChannelRoler(88)}};
    s->rebind(3, 4);  // 3 holds exactly 4's former users
    ProtoDataStore::URolerMap& moved = s->getURolers(3);
    // User 10, which 3 held before, is gone: rebind replaces rather than merges, so the size is 2,
    // not 3.
    ASSERT_EQ(moved.size(), 2u);
    EXPECT_TRUE(moved.count(20) && moved.count(21));
    EXPECT_EQ(moved[21], (std::vector<MRolerAndCh>{{0, ChannelRoler(88)}}));
    s->removeURolers(4);  // absent now: nothing happens
    s->removeURolers(3);
    EXPECT_TRUE(s->getURolers(3).empty());
}

TEST_F(DataStoreTest, ReleaseGivesAnEmptyStore) {
    {
        ProtoDataStoreLock lock;
        s->getURolers(5)[1] = {{5, ChannelRoler(150)}};
    }
    // The lock's scope has ended above, so no store lock is held while the store is released.
    ProtoDataStore::release();
    ProtoDataStore::release();  // no instance: nothing
    // A fresh instance is fetched instead of the old pointer, and it must have lost the entry for
    // 5.
    s = ProtoDataStore::getInstance();
    ProtoDataStoreLock lock;
    EXPECT_TRUE(s->getURolers(5).empty());
}

class DumpTest : public ::testing::Test {
protected:
    ChannelDb db{715};
    // Opens the named table for editing, builds n rows by calling set with each index, inserts
    // them and closes edit mode. The rows are keyed by the table's index column.
    void fill(const char16_t* table, const std::function<void(Data::IRowEdit*, int)>& set, int n) {
        comptr<Data::ITableEdit> t = db->getTableEdit(N(table));
        t->beginEditMode();
        for (int i = 0; i < n; ++i) {
            comptr<Data::IRowEdit> r = t->newRow();
            set(r.get(), i);
            t->insertRow(r.get());
        }
        t->endEditMode();
    }
};

TEST_F(DumpTest, LinkAndChannelLines) {
    fill(
        u"tblTestLink",
        [](Data::IRowEdit* r, int i) {
            r->setDword(N(u"dwConnId"), 5 + i);
            r->setDword(N(u"dwConnType"), 2);
            r->setBool(N(u"bActive"), i == 0);
            r->setDword(N(u"dwIp"), 0xC0A80001u);  // never dotted
            r->setDword(N(u"dwIsp"), 1);
            r->setDword(N(u"dwAreaType"), 16);
            r->setDword(N(u"dwConnTime"), 4000000000u);
            r->setDword(N(u"dwAvgRtt"), 30);
            r->setDword(N(u"dwLastRtt"), 31);
        },
        2);
    // Channel 7 is added with pid 0; its row is then opened by key to set the order and the hide
    // flag.
    db.addChannels({{7, 0}});
    {
        comptr<Data::ITableEdit> t = db->getTableEdit(N(u"tblChannelData"));
        t->beginEditMode();
        comptr<Data::IRowEdit> r = t->getRowEdit(ROW_KEY::integer(7));
        r->setDword(N(u"dwSubChannelOrder"), 3);
        r->setBool(N(u"bHideRecommendedLayer"), true);
        t->endEditMode();
    }
    SessionLog log;
    // Link rows are logged in key order, then the channel row. Columns never set, dwErrTimes and
    // bHasPasswd, print as 0, and 4000000000 prints as an unsigned value.
    ProtoDCDumper::dumpLinkTable(db.table(u"tblTestLink"));
    ProtoDCDumper::dumpSessTable(db.table(u"tblChannelData"));
    ProtoDCDumper::dumpLinkTable(comptr<Data::ITable>());  // nothing
    EXPECT_EQ(log.lines(),
              (std::vector<std::u16string>{
                  u"[sess] dwConnId=5, dwConnType=2, bActive=1, dwIp=3232235521, dwIsp=1, "
                  u"dwAreaType=16, dwConnTime=4000000000, dwAvgRtt=30, dwLastRtt=31, dwErrTimes=0",
                  u"[sess] dwConnId=6, dwConnType=2, bActive=0, dwIp=3232235521, dwIsp=1, "
                  u"dwAreaType=16, dwConnTime=4000000000, dwAvgRtt=30, dwLastRtt=31, dwErrTimes=0",
                  u"[sess] dwSid=7, dwPid=0, dwSubChannelOrder=3, bHasPasswd=0, "
                  u"bHideRecommendedLayer=1",
              }));
}

TEST_F(DumpTest, UserLinesAndTheNickFilter) {
    fill(
        u"tblTestUser",
        [](Data::IRowEdit* r, int i) {
            r->setDword(N(u"dwUid"), 100 + i);
            r->setDword(N(u"dwPid"), 7);
            r->setDword(N(u"dwZQId"), 9000 + i);
            r->setDword(N(u"dwRole"), 25);
            // Only the second user gets a nickname, so the two rows differ in that one column.
            if (i == 1) r->setString(N(u"strNickname"), u"小明");
            r->setDword(N(u"dwActive"), 2);
            r->setBool(N(u"bIsBindMobile"), true);
            r->setDword(N(u"dwRank"), 4);
        },
        2);
    // The dump labels dwActive, bIsBindMobile and dwRank as activity, mobile and rank.
    const std::u16string noNick =
        u"[sess] dwUid=100, dwPid=7, dwZQId=9000, dwRole=25, strNickname=, activity=2, mobile=1, "
        u"rank=4";
    const std::u16string withNick =
        u"[sess] dwUid=101, dwPid=7, dwZQId=9001, dwRole=25, strNickname=小明, activity=2, "
        u"mobile=1, rank=4";
    SessionLog log;
    ProtoDCDumper::dumpUInfoTable(db.table(u"tblTestUser"), false);
    EXPECT_EQ(log.lines(), (std::vector<std::u16string>{noNick, withNick}));
    log.clear();
    // With the second argument true, the row that has a nickname is left out and only the one
    // without is logged.
    ProtoDCDumper::dumpUInfoTable(db.table(u"tblTestUser"), true);
    EXPECT_EQ(log.lines(), (std::vector<std::u16string>{noNick}));
    log.clear();
    // Each test builds its own ChannelDb and this one adds no channels, so nothing is logged.
    ProtoDCDumper::dumpSessTable(db.table(u"tblChannelData"));  // empty table
    EXPECT_TRUE(log.lines().empty());
}

}  // namespace
