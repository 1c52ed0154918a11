// The logged-in user's record: what it reads from the host's field set, what
// a change reloads and what it keeps, where a reload from another thread
// runs, and the trace contexts it makes.
#include "service/user/svc_my_info.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <thread>

#include "base/datacenter/datacenter.h"
#include "testing/log_capture.h"
#include "testing/virtual_time.h"

namespace {

// User id the fixture creates and drops its database under, and the id each fixture test binds
// with init.
constexpr std::uint32_t kUid = 700123;

// Data template the fixture writes to a file and loads into the database: one field set whose
// dword, string and blob columns hold the user's record.
const char* const kTemplate = R"(<tables>
  <fieldset name="tblLoginUInfo">
    <col name="qvUid" type="dword"/><col name="strNick" type="string"/>
    <col name="strPasswd" type="string"/><col name="strSign" type="string"/>
    <col name="strKxb" type="string"/><col name="qvSex" type="dword"/>
    <col name="qvImid" type="dword"/><col name="qvIspType" type="dword"/>
    <col name="qvAreaType" type="dword"/><col name="qvWANIp" type="dword"/>
    <col name="strClientVersion" type="string"/>
    <col name="blobCookie" type="blob"/><col name="blobTicket" type="blob"/>
  </fieldset>
</tables>)";

// Turns a field name into the interned id that the field set's getters and setters take.
NAME_ID N(const char16_t* s) {
    return Data::internName(s);
}

// The host's side: the user's database with its field set, filled in.
struct UserRecordFixture : ::testing::Test {
    // runPending runs whatever was posted to the core thread, so a test chooses when cross-thread
    // work happens.
    orvtest::VirtualTime vt;  // the core thread's loop
    comptr<Data::IDatabase> db;
    comptr<Data::IFieldSet> fs;

    void SetUp() override {
        // The template lands under TMPDIR and is rewritten on every SetUp, so each test loads the
        // same columns.
        const std::string path = std::string(std::getenv("TMPDIR")) + "/login_uinfo.xml";
        std::ofstream(path) << kTemplate;
        db = Data::createDatabase(kUid);
        ASSERT_TRUE(db);
        // The path is widened one char at a time, so it stays unchanged only while it holds ASCII.
        const std::u16string wide(path.begin(), path.end());
        ASSERT_NE(db->loadDataTemplate(wide.c_str()), 0);
        fs = db->getFieldSet(N(u"tblLoginUInfo"));
        ASSERT_TRUE(fs);
        // Starting record for every test; the 12-byte cookie has an embedded NUL, so a blob must
        // be read by its length, not as a C string.
        fill(u"Kim", std::string("cookie\0bytes", 12), "ticket");
    }
    void TearDown() override {
        // Release comes before the database is dropped, so the next test's getInstance starts from
        // an empty instance.
        SvcMyInfo::release();
        fs = nullptr;
        db = nullptr;
        Data::dropDatabase(kUid);
    }
    void fill(const char16_t* nick, const std::string& cookie, const std::string& ticket) {
        // All setters sit inside one beginEdit/endEdit pair, which the change test counts as
        // exactly one reload.
        fs->beginEdit();
        fs->setDword(N(u"qvUid"), kUid);
        fs->setString(N(u"strNick"), nick);
        fs->setString(N(u"strPasswd"), u"pw");
        fs->setString(N(u"strSign"), u"\u4f60\u597d");  // UTF-8 on the record
        fs->setString(N(u"strKxb"), u"kim@kxb");
        fs->setDword(N(u"qvSex"), 1);
        fs->setDword(N(u"qvImid"), 55);
        fs->setDword(N(u"qvIspType"), 2);
        fs->setDword(N(u"qvAreaType"), 3);
        fs->setDword(N(u"qvWANIp"), 0x0100007F);
        fs->setString(N(u"strClientVersion"), u"5.1.0.7");
        fs->setBlob(N(u"blobCookie"), cookie.data(), static_cast<std::uint32_t>(cookie.size()));
        fs->setBlob(N(u"blobTicket"), ticket.data(), static_cast<std::uint32_t>(ticket.size()));
        fs->endEdit();
    }
};

TEST_F(UserRecordFixture, InitReadsEveryFieldOfTheUsersFieldSet) {
    SvcMyInfo* me = SvcMyInfo::getInstance();
    me->init(kUid);
    EXPECT_EQ(me->uid, kUid);
    // uidSnapshot is a static read of the bound uid, and after init it must match the member.
    EXPECT_EQ(SvcMyInfo::uidSnapshot(), kUid);
    EXPECT_EQ(me->nick, "Kim");
    EXPECT_EQ(me->password, "pw");
    EXPECT_EQ(me->sign, "\xe4\xbd\xa0\xe5\xa5\xbd");
    EXPECT_EQ(me->kxbName, "kim@kxb");
    EXPECT_EQ(me->sex, 1u);
    EXPECT_EQ(me->imid, 55u);
    EXPECT_EQ(me->ispType, 2u);
    EXPECT_EQ(me->areaType, 3u);
    EXPECT_EQ(me->wanIp, 0x0100007Fu);
    EXPECT_EQ(me->clientVersion, "5.1.0.7");
    EXPECT_EQ(me->cookie, std::string("cookie\0bytes", 12)) << "blobs keep every byte";
    EXPECT_EQ(me->ticket, "ticket");
    // The sids are not columns of the field set, so init leaves them at zero.
    EXPECT_EQ(me->topSid, 0u);
    EXPECT_EQ(me->subSid, 0u);
}

TEST_F(UserRecordFixture, AChangeReloadsTheFieldsAndKeepsTheSessionState) {
    SvcMyInfo* me = SvcMyInfo::getInstance();
    me->init(kUid);
    // suid, sendSeq and apByte are session state that is never read from the field set; they are
    // set here to show a reload leaves them alone.
    me->suid = 0x0000010000000007ull;
    me->sendSeq[6] = 41;
    me->apByte = 2;
    orvtest::LogCapture log;
    fill(u"Lee", "", "t2");  // an empty cookie
    EXPECT_EQ(me->nick, "Lee");
    EXPECT_EQ(me->cookie, "");
    EXPECT_EQ(me->ticket, "t2") << "the ticket is still read";
    EXPECT_EQ(me->suid, 0x0000010000000007ull);
    EXPECT_EQ(me->sendSeq[6], 41u);
    EXPECT_EQ(me->apByte, 2);
    EXPECT_EQ(log.count(u"[linkora] SvcMyInfo::_onInfoChange, reload my info"), 1u);
    // An empty cookie is logged, while the non-empty ticket gives no log line.
    EXPECT_EQ(log.count(u"[linkora] SvcMyInfo::_loadMyInfo, empty cookie!"), 1u);
    EXPECT_EQ(log.count(u"[linkora] SvcMyInfo::_loadMyInfo, empty ticket!"), 0u);
}

TEST_F(UserRecordFixture, AChangeOnAnotherThreadReloadsOnTheCoreThreadOnce) {
    SvcMyInfo* me = SvcMyInfo::getInstance();
    me->init(kUid);
    // The host thread's edits only post work, so the fields stay as they were until the core loop
    // runs.
    std::thread host([&] {
        fill(u"One", "c", "t");
        fill(u"Two", "c", "t");
    });
    host.join();
    EXPECT_EQ(me->nick, "Kim") << "nothing is read off the core thread";
    orvtest::LogCapture log;
    // Both changes collapse into one pending reload, which reads the latest values: nick becomes
    // "Two" and _loadMyInfo logs once.
    EXPECT_GE(vt.runPending(), 1);
    EXPECT_EQ(me->nick, "Two");
    EXPECT_EQ(log.count(u"[linkora] SvcMyInfo::_loadMyInfo"), 1u) << "two changes, one reload";
}

TEST_F(UserRecordFixture, NoDatabaseKeepsTheEarlierValuesAndBinding) {
    SvcMyInfo* me = SvcMyInfo::getInstance();
    me->init(kUid);
    orvtest::LogCapture log;
    // No database exists for this uid, so init logs and returns without touching uid, the fields
    // or the earlier subscription to the field set.
    me->init(kUid + 1);
    EXPECT_EQ(
        log.count(u"[linkora] SvcMyInfo::init, " + std::u16string(495, u'e') + u" no LoginDB"), 1u);
    EXPECT_EQ(me->uid, kUid);
    EXPECT_EQ(me->nick, "Kim");
    fill(u"Still bound", "c", "t");
    EXPECT_EQ(me->nick, "Still bound") << "the earlier binding stays";
}

TEST_F(UserRecordFixture, ReleaseDisconnectsAndTheNextInstanceStartsEmpty) {
    SvcMyInfo::getInstance()->init(kUid);
    SvcMyInfo::release();
    // After release this edit notifies no instance, so runPending has no reload to run.
    fill(u"After", "c", "t");  // reaches no record
    vt.runPending();
    SvcMyInfo* fresh = SvcMyInfo::getInstance();
    EXPECT_EQ(fresh->uid, 0u);
    EXPECT_EQ(fresh->nick, "");
    EXPECT_EQ(fresh->sendSeq[50], 0u) << "an absent service type counts from 0";
}

TEST(SvcMyInfo, TraceContextsCarryTheNumberAndAFreshId) {
    SvcMyInfo* me = SvcMyInfo::getInstance();
    // Set directly without init; makeTraceInfo reads the uid from this member.
    me->uid = 4000000001u;
    const SvcTraceInfo a = me->makeTraceInfo(0, "sendReliGetSeqStateReq_x", false);
    // Worked number: 7005 << 8 is 1793280, and or-ed with 8 it is 1793288, which parentId carries
    // as a decimal string, just as 0 gives "0".
    const SvcTraceInfo b = me->makeTraceInfo((7005u << 8) | 8, "onReliRetriveBcMsgReq", true);
    EXPECT_TRUE(a.isTrace);
    EXPECT_EQ(a.parentId, "0");
    EXPECT_EQ(b.parentId, "1793288");
    EXPECT_EQ(a.traceId.size(), 36u);
    EXPECT_EQ(a.spanId, a.traceId);
    EXPECT_NE(a.traceId, b.traceId);
    EXPECT_EQ(a.action, "sendReliGetSeqStateReq_x");
    EXPECT_FALSE(a.flag);
    EXPECT_TRUE(b.flag);
    EXPECT_EQ(a.uid, 4000000001ull);
    // This test has no fixture, so it releases the singleton itself.
    SvcMyInfo::release();
}

}  // namespace
