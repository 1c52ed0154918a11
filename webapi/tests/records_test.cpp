/*
 * Checks the record types that the web API reads and writes as JSON. Each test reads a record from
 * JSON text or from a parsed object, checks the fields, writes the record out and compares the
 * text to prove a round trip. Beyond plain values it pins down edge cases: numbers sent as
 * strings, numbered tag keys capped at 1000, lists not doubled by a second read, failed parses
 * leaving the record untouched, and a password that is written to JSON but never reaches the log.
 * The static homework and report helpers and the user-info singleton come last.
 */
#include <gtest/gtest.h>

#include <QMetaType>
#include <string>

#include "testing/log_capture.h"
#include "testing/secret_scan.h"
#include "wbcommon/json_document.h"
#include "webapi/apiconst.h"
#include "webapi/configinfo/configinfo.h"
#include "webapi/portavo_const.h"
#include "webapi/userinfo.h"
#include "webapi/userinfo_manager.h"

namespace {

// Parses text into the caller's document and returns its root object. A parse failure becomes a
// test failure that prints the text, and the root is returned either way.
JsonObject rootOf(JsonDocument& doc, const std::string& text) {
    EXPECT_TRUE(doc.parse(text)) << text;
    return doc.root();
}

// An empty object is enough to make the record non-null, while every field keeps its zero or empty
// default.
TEST(CConfigInfo, DefaultsAndTheFlatReader) {
    CConfigInfo c;
    EXPECT_TRUE(c.isNull());
    EXPECT_TRUE(QMetaType::fromName("CConfigInfo").isValid());
    c.unpackeFromJson(std::string("{}"));
    EXPECT_FALSE(c.isNull());
    EXPECT_EQ(c.HeartbeatIntervalMillis, 0u);
    EXPECT_EQ(c.UploadRealHost, "");
    EXPECT_TRUE(c.BuildInLessonTags.isEmpty());

    // Neither broken text nor a JSON array changes the record, so it stays null after both reads.
    CConfigInfo untouched;
    untouched.unpackeFromJson(std::string("{\"EarlyLessonMinutes\":"));  // does not parse
    untouched.unpackeFromJson(std::string("[1]"));                       // no object
    EXPECT_TRUE(untouched.isNull());

    // The capture starts before the read so that the log line for UploadRealHost can be counted
    // below.
    orvtest::LogCapture log;
    const std::string text =
        R"({"EarlyLessonMinutes":"15","HeartbeatIntervalMillis":30000,"ReportAfterLessonEnabled":true,)"
        R"("UploadRealHost":"up.example","BuildInLessonTagsListCount":2,"BuildInLessonTags0":"重点",)"
        R"("BuildInLessonTags1":"难点","DeviceTest":1,"PayHost":"pay","LessonRecordingExpiredMillis":86400000})";
    CConfigInfo r;
    r.unpackeFromJson(QString::fromStdString(text));
    EXPECT_EQ(r.EarlyLessonMinutes, 15u);  // a number written as a string
    EXPECT_EQ(r.HeartbeatIntervalMillis, 30000u);
    EXPECT_TRUE(r.ReportAfterLessonEnabled);
    EXPECT_EQ(r.UploadRealHost, "up.example");
    EXPECT_EQ(r.LessonRecordingExpiredMillis, "86400000");  // a number in a text field
    // The two tags come from the numbered keys BuildInLessonTags0 and BuildInLessonTags1, taken in
    // order up to BuildInLessonTagsListCount.
    EXPECT_EQ(r.BuildInLessonTags, (QStringList{QStringLiteral("重点"), QStringLiteral("难点")}));
    EXPECT_EQ(r.DeviceTest, 1);
    EXPECT_EQ(r.PayHost, "pay");
    // One read logs the upload host exactly once.
    EXPECT_EQ(log.count(u"===> CConfigInfo UploadRealHost up.example"), 1u);

    // A second read does not duplicate the tags.
    r.unpackeFromJson(QString::fromStdString(text));
    EXPECT_EQ(r.BuildInLessonTags.size(), 2);

    // Written out, the numbered keys and the count come back.
    const QString json = r.toJsonQString();
    // The writer puts the tag count first and then each tag under its numbered key, so the flat
    // form is what comes back out.
    EXPECT_TRUE(json.contains(QStringLiteral(
        R"("BuildInLessonTagsListCount":2,"BuildInLessonTags0":"重点","BuildInLessonTags1":"难点","DeviceTest":1)")));
    CConfigInfo back;
    back.unpackeFromJson(json);
    EXPECT_EQ(back.BuildInLessonTags, r.BuildInLessonTags);
    EXPECT_EQ(back.HeartbeatIntervalMillis, 30000u);
    // Reading the written text and writing it again gives the identical string, so the writer's
    // output is stable across a round trip.
    EXPECT_EQ(back.toJsonQString(), json);

    // Numbered tags up to the count, a missing key giving an empty tag, and
    // never more than 1000 of them (a larger count is logged and cut).
    const struct {
        const char* text;
        // How many tags the record must end up with after the read.
        qsizetype size;
        qsizetype at;  // the one tag with a text
        const char* tag;
        // Whether the reader must log exactly one line about cutting the count.
        bool cut;
    } counts[] = {
        {R"({"BuildInLessonTagsListCount":5,"BuildInLessonTags4":"x"})", 5, 4, "x", false},
        {R"({"BuildInLessonTagsListCount":1000,"BuildInLessonTags999":"z"})", 1000, 999, "z",
         false},
        {R"({"BuildInLessonTagsListCount":1001,"BuildInLessonTags0":"a"})", 1000, 0, "a", true},
        {R"({"BuildInLessonTagsListCount":4000000000,"BuildInLessonTags0":"a"})", 1000, 0, "a",
         true},
    };
    // The last two rows show that a count of 1001 and a count of 4000000000 both end at 1000 tags,
    // with only tag 0 filled.
    for (const auto& k : counts) {
        SCOPED_TRACE(k.text);
        // Cleared for each row, so the count of cut lines belongs to this row alone.
        log.clear();
        CConfigInfo c;
        c.unpackeFromJson(std::string(k.text));
        ASSERT_EQ(c.BuildInLessonTags.size(), k.size);
        for (qsizetype i = 0; i < k.size; ++i)
            EXPECT_EQ(c.BuildInLessonTags[i], i == k.at ? QString(k.tag) : QString()) << i;
        EXPECT_EQ(log.countPrefix(u"CConfigInfo BuildInLessonTagsListCount "), k.cut ? 1u : 0u);
    }
}

// The std::string reader also takes arrays. A tag array sets both the list and its count, and from
// the pairs in ApiErrorCodeDescriptions the record keeps the id 7 and the text seven, not the
// second pair.
TEST(CConfigInfo, ArrayFormsOfTheTextReader) {
    const std::string text =
        R"({"BuildInLessonTags":["a","b"],"ApiErrorCodeDescriptions":[[7,"seven"],[8,"x"]]})";
    CConfigInfo s;
    s.unpackeFromJson(text);
    EXPECT_EQ(s.BuildInLessonTagsListCount, 2);
    EXPECT_EQ(s.BuildInLessonTags, (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(s.ApiErrorCodeDescriptionsId, 7);
    EXPECT_EQ(s.ApiErrorCodeDescriptions, "seven");

    // The QString reader ignores these array values, so the same text leaves the tags, the id and
    // the description empty.
    CConfigInfo q;
    q.unpackeFromJson(QString::fromStdString(text));  // the flat keys only
    EXPECT_TRUE(q.BuildInLessonTags.isEmpty());
    EXPECT_EQ(q.ApiErrorCodeDescriptionsId, 0);
    EXPECT_EQ(q.ApiErrorCodeDescriptions, "");
}

// Builds a lesson with every nested part filled. It uses a student id above 32 bits, a title
// holding a quote, a slash and a backslash to test escaping, both comments, a sound list, a replay
// board and two tag lists.
CLesson sampleLesson() {
    CLesson l;
    l.id = "L-1";
    l.state = 1;
    l.flag = 6;
    l.type = 2;
    l.student = 1099511627776LL;
    l.teacher = 9;
    l.grade = 1101;
    l.subject = 2;
    l.beginTime = 1700000000000LL;
    l.title = "数学 \"quoted\" /path\\";
    l.ppt = "http://h/p.pptx";
    l.commentToTeacher.time = 5;
    l.commentToTeacher.like = 4;
    l.commentToTeacher.int_ = 2;
    l.commentToTeacher.comment = "很好";
    l.commentToStudent.time = 6;
    l.commentToStudent.version = 2;
    l.commentToStudent.att = "att";
    l.commentToStudent.homeWork = 1;
    l.commentToStudent.next_lesson_title = "next";
    l.commentToStudent.next_lesson_begin_time = 42;
    l.commentToStudent.content_sound = {ContentSound{"t", "http://s", 30, "d", 4096}};
    l.board = ReplayInfo{"sess", 3, "page1", 60, 99, "a.mp3", "wb.json", "wb.z"};
    l.tags = {LessonTag{"tag1", 9, 100, 200, "重点", 1, "f1", "u1"}};
    l.newTags = {LessonTag{"n1", 9, 1, 2, "new", 0, "f2", ""}};
    return l;
}

TEST(CLesson, RoundTripThroughItsText) {
    // A default lesson has state 3, comment version 0 and every teacher rating at -1, and it
    // counts as null.
    const CLesson fresh;
    EXPECT_EQ(fresh.state, 3);
    EXPECT_EQ(fresh.commentToTeacher.version, 0);
    for (int v :
         {fresh.commentToTeacher.like, fresh.commentToTeacher.pro, fresh.commentToTeacher.pun,
          fresh.commentToTeacher.int_, fresh.commentToTeacher.pre, fresh.commentToTeacher.done})
        EXPECT_EQ(v, -1);
    EXPECT_TRUE(fresh.isNULL());

    // This written text is the reference for the later checks: reading it back and writing again
    // must reproduce it byte for byte.
    const CLesson l = sampleLesson();
    const std::string text = l.toJsonString();
    CLesson back;
    back.unpackeFromJson(text);
    EXPECT_FALSE(back.isNULL());
    EXPECT_EQ(back.toJsonString(), text);
    EXPECT_EQ(back.student, 1099511627776LL);
    EXPECT_EQ(back.title, l.title);
    EXPECT_EQ(back.commentToTeacher.comment, "很好");  // kept as text
    EXPECT_EQ(back.commentToTeacher.int_, 2);
    EXPECT_EQ(back.commentToStudent.content_sound.size(), 1);
    EXPECT_EQ(back.commentToStudent.content_sound[0].fileSize, 4096);
    EXPECT_EQ(back.board.wbCompress, "wb.z");
    ASSERT_EQ(back.tags.size(), 1);
    EXPECT_EQ(back.tags[0].text, "重点");
    EXPECT_EQ(back.newTags.size(), 1);

    // Nested values are JSON values, not quoted texts.
    EXPECT_NE(text.find(R"("board":{"session":"sess")"), std::string::npos);
    EXPECT_NE(text.find(R"("tags":[{"id":"tag1")"), std::string::npos);
    // The writer escapes the slash as \/ besides the quotes and backslashes, and reading that back
    // restores the original title.
    EXPECT_NE(text.find(R"("title":"数学 \"quoted\" \/path\\")"), std::string::npos);

    // Reading again keeps one copy of each list.
    back.unpackeFromJson(QString::fromStdString(text));
    EXPECT_EQ(back.tags.size(), 1);
    EXPECT_EQ(back.newTags.size(), 1);
    EXPECT_EQ(back.commentToStudent.content_sound.size(), 1);

    // reset copies every part of another lesson, as the identical text shows. reInit then restores
    // only the top-level fields to their defaults.
    CLesson copy;
    copy.reset(back);
    EXPECT_EQ(copy.toJsonString(), text);
    copy.reInit();
    EXPECT_EQ(copy.state, 3);
    EXPECT_TRUE(copy.isNULL());
    EXPECT_EQ(copy.tags.size(), 1);  // sub-records and lists stay
    EXPECT_EQ(copy.board.session, "sess");

    // A truncated text must leave an already filled lesson exactly as it was.
    CLesson unchanged = sampleLesson();
    unchanged.unpackeFromJson(std::string("{\"id\":"));
    EXPECT_EQ(unchanged.toJsonString(), text);

    // Built from a parsed object, a lesson takes the comment from inside the value wrapper of
    // commentToTeacher. Absent keys give 0 rather than the constructor defaults, so state is 0
    // here instead of 3 and like is 0 instead of -1.
    JsonDocument doc;
    const CLesson fromObject(
        rootOf(doc, R"({"id":"x","commentToTeacher":{"value":{"comment":"7"}}})"));
    EXPECT_EQ(fromObject.id, "x");
    EXPECT_EQ(fromObject.state, 0);  // a missing key reads as 0
    EXPECT_EQ(fromObject.commentToTeacher.comment, "7");
    EXPECT_EQ(fromObject.commentToTeacher.like, 0);
}

// A default user has sex -1, is null and reports the role name unknown.
TEST(CUserInfo, FieldsRolesAndTables) {
    const CUserInfo fresh;
    EXPECT_EQ(fresh.sex, -1);
    EXPECT_TRUE(fresh.isNULL());
    EXPECT_EQ(fresh.getRoleName(), "unknown");
    EXPECT_TRUE(QMetaType::fromName("CUserInfo").isValid());

    CUserInfo u;
    u.unpackeFromJson(std::string(
        R"({"role":3,"uid":1099511627776,"displayName":"\u738b\u8001\u5e08","grade":1101,)"
        R"("subject":2,"isPaid":1,"attachUid":1099511627777,"password":"pw-123456",)"
        R"("achievement":{"lessonTime":5,"classHour":{"spendGiftLesson":3}}})"));
    EXPECT_EQ(u.uid, 1099511627776LL);
    EXPECT_EQ(u.displayName, u"王老师");
    EXPECT_EQ(u.getRoleName(), "teacher");
    EXPECT_EQ(u.getGradeName(), "初一");
    EXPECT_EQ(u.getSubjectName(), "数学");
    EXPECT_TRUE(u.isPaid);
    EXPECT_EQ(u.attachUid, 1099511627777LL);
    EXPECT_EQ(u.achievement.lessonTime, 5);
    EXPECT_EQ(u.achievement.classHour.spendGiftLesson, 3);
    EXPECT_EQ(u.sex, 0);  // missing

    // Written and read back, every value survives, isPaid and attachUid included.
    const std::string text = u.toJsonString();
    EXPECT_NE(text.find(R"("isPaid":1,"attachUid":1099511627777)"), std::string::npos);
    EXPECT_NE(text.find(R"("password":"pw-123456")"), std::string::npos);
    CUserInfo back;
    back.unpackeFromJson(QString::fromStdString(text));
    EXPECT_EQ(back.toJsonString(), text);

    // isPaid reads true for true or any nonzero number, -2 included. It reads false for false,
    // zero, the string "1", null or a missing key.
    const struct {
        const char* json;
        bool paid;
    } paid[] = {{R"({"isPaid":true})", true},  {R"({"isPaid":false})", false},
                {R"({"isPaid":1})", true},     {R"({"isPaid":0})", false},
                {R"({"isPaid":-2})", true},    {R"({"isPaid":"1"})", false},
                {R"({"isPaid":null})", false}, {R"({})", false}};
    for (const auto& p : paid) {
        CUserInfo x;
        x.unpackeFromJson(std::string(p.json));
        EXPECT_EQ(x.isPaid, p.paid) << p.json;
    }

    // Grade and subject names are looked up by code. Grades 7 and 3 and subjects 0 and 12 have no
    // name and give an empty string, while subject 11 has one.
    CUserInfo grade7;
    grade7.grade = 7;  // a grade number, not a code
    EXPECT_EQ(grade7.getGradeName(), "");
    EXPECT_EQ(getGradeName(1000), "小学");
    EXPECT_EQ(getGradeName(1203), "高三");
    EXPECT_EQ(getGradeName(3), "");
    EXPECT_EQ(getSubjectName(0), "");
    EXPECT_EQ(getSubjectName(12), "");
    EXPECT_EQ(getSubjectName(11), "科学");

    // reInit keeps the achievement counters.
    u.reInit();
    EXPECT_EQ(u.uid, 0);
    EXPECT_EQ(u.achievement.lessonTime, 5);

    // Text that is not JSON leaves the reset user unchanged, so uid stays 0.
    u.unpackeFromJson(std::string("not json"));
    EXPECT_EQ(u.uid, 0);
}

// Reads and writes a user that has a password and reads a config, then joins every captured log
// line and checks that the password text appears in none of them.
TEST(CUserInfo, PasswordIsNeverLogged) {
    orvtest::LogCapture log;
    CUserInfo u;
    u.unpackeFromJson(std::string(R"({"uid":5,"password":"s3cr3t-pw"})"));
    const std::string text = u.toJsonString();
    CConfigInfo c;
    c.unpackeFromJson(std::string(R"({"UploadRealHost":"h"})"));
    std::string all;
    // Each UTF-16 unit is narrowed to one char, which is enough for the ASCII password being
    // searched.
    for (const std::u16string& t : log.texts()) all += std::string(t.begin(), t.end()) + "\n";
    EXPECT_EQ(orvtest::findSecret(all, {"s3cr3t-pw"}), "") << all;
    // The log must not be empty, so the search covered real output. The config read's
    // UploadRealHost line supplies at least one entry.
    EXPECT_FALSE(all.empty());
}

// CUserConfig becomes non-null after any read. The two fields set afterwards appear in the written
// text, and the wide writer produces the same text in UTF-16.
TEST(OtherRecords, ConfigServiceUpdate) {
    CUserConfig cfg;
    EXPECT_TRUE(cfg.isNULL());
    cfg.unpackeFromJson(std::string(R"({"liveType":2})"));
    EXPECT_FALSE(cfg.isNULL());
    EXPECT_FALSE(cfg.onLiveView);
    EXPECT_EQ(cfg.liveViewNote, "");
    cfg.onLiveView = true;
    cfg.liveViewNote = "开";
    EXPECT_EQ(cfg.toJsonString(), R"({"liveType":2,"liveViewNote":"开","onLiveView":true})");
    EXPECT_EQ(cfg.toJsonWString(), u"{\"liveType\":2,\"liveViewNote\":\"开\",\"onLiveView\":true}");

    // The written service info starts with role, uid and name, followed by nick, which the input
    // lacked, so absent fields are still written.
    CServiceInfo s;
    s.unpackeFromJson(std::string(
        R"({"role":5,"uid":77,"name":"客服","wechat":"wx","attachUid":1099511627776,"mobile":"1"})"));
    EXPECT_EQ(s.name, u"客服");
    EXPECT_EQ(s.attachUid, 1099511627776LL);
    const std::string st = s.toJsonString();
    EXPECT_EQ(st.rfind(R"({"role":5,"uid":77,"name":"客服","nick")", 0), 0u) << st;
    CServiceInfo sb;
    sb.unpackeFromJson(st);
    EXPECT_EQ(sb.toJsonString(), st);
    EXPECT_EQ(QString::fromStdU16String(s.toJsonWString()).toStdString(), st);

    // An update record is null until it is read, and the download URL survives a round trip
    // through its own text.
    CUpdateInfo up;
    EXPECT_TRUE(up.isNULL());
    up.unpackeFromJson(
        QStringLiteral(R"({"versionId":12,"downloadUrl":"https://d/x.exe","md5":"ab"})"));
    EXPECT_FALSE(up.isNULL());
    CUpdateInfo ub;
    ub.unpackeFromJson(up.toJsonString());
    EXPECT_EQ(ub.downloadUrl, "https://d/x.exe");
    EXPECT_EQ(ub.toJsonString(), up.toJsonString());
}

TEST(StaticRecords, HomeworkAndReports) {
    // A broken text gives an empty homework rather than an error.
    const apiconst::Homework broken = CHomework::unpackeFromJson(std::string("{"));
    EXPECT_EQ(broken.lessonId, "");
    EXPECT_TRUE(broken.questions.isEmpty());

    // The three entries carry different fields, and missing keys read as defaults. Parsing the
    // rewritten list and writing it again must equal the first rewrite.
    const std::string list =
        R"([{"lessonId":"a","questions":[{"type":1,"idx":0,"content":"q"}],"answer":[]},)"
        R"({"lessonId":"b","teacher":9},{"lessonId":"c"}])";
    const QList<apiconst::Homework> hw = CHomework::unpackeFromJsonList(list);
    ASSERT_EQ(hw.size(), 3);
    EXPECT_EQ(hw[0].lessonId, "a");
    EXPECT_EQ(hw[0].questions[0].content, "q");
    EXPECT_EQ(hw[1].teacher, 9);
    EXPECT_EQ(hw[2].lessonId, "c");
    EXPECT_EQ(CHomework::toJsonString(CHomework::unpackeFromJsonList(CHomework::toJsonString(hw))),
              CHomework::toJsonString(hw));
    // Every field is written even when the input lacked it, with zero numbers and empty arrays.
    EXPECT_EQ(CHomework::toJsonString(hw[1]),
              R"({"lessonId":"b","subject":0,"teacher":9,"student":0,"questions":[],"answer":[]})");

    apiconst::AudioStaticsReporter a;
    // 2147483648 times 4 is 8589934592, a uid beyond 32 bits that must survive the round trip. The
    // version was never set and reads back as 1.
    a.uid = 2147483648LL * 4;
    a.channelId = 5;
    a.audioStaticsRecords.append(apiconst::AudioStaticsRecord{1, 2, 3, 4, 5, 6, 7});
    const apiconst::AudioStaticsReporter ab =
        CAudioStaticsReporter::unpackeJson(CAudioStaticsReporter::toJsonString(a));
    EXPECT_EQ(ab.uid, 8589934592LL);
    EXPECT_EQ(ab.version, 1);
    ASSERT_EQ(ab.audioStaticsRecords.size(), 1);
    EXPECT_EQ(ab.audioStaticsRecords[0].state, 7);

    // The narrow writer writes feedback. The wide writer writes wideFeedback under the same key
    // when useWideFeedback is set. Reading back keeps only the narrow text and leaves the flag
    // false.
    apiconst::DataReporter d;
    d.feedback = "narrow";
    d.wideFeedback = u"宽";
    d.useWideFeedback = true;
    EXPECT_NE(CDataReporter::toJsonString(d).find(R"("feedback":"narrow")"), std::string::npos);
    EXPECT_NE(CDataReporter::toJsonWString(d).find(u"\"feedback\":\"宽\""), std::u16string::npos);
    const apiconst::DataReporter db = CDataReporter::unpackeJson(CDataReporter::toJsonString(d));
    EXPECT_EQ(db.feedback, "narrow");
    EXPECT_TRUE(db.wideFeedback.empty());
    EXPECT_FALSE(db.useWideFeedback);

    // The seven texts map in order to eventId, label, path, content, from, duration and result.
    apiconst::UserActStatics u{"e", "l", "p", "c", "f", "10", "ok"};
    EXPECT_EQ(
        CUserActStatics::toJsonString(u),
        R"({"eventId":"e","label":"l","path":"p","content":"c","from":"f","duration":"10","result":"ok"})");
    EXPECT_EQ(CUserActStatics::unpackeJson(CUserActStatics::toJsonString(u)).result, "ok");

    // rawJson is not written and reads back empty, while the volume pair is written as a nested
    // object of time and volume.
    apiconst::AudioVolumeStatics v;
    v.rawJson = "{raw}";
    v.uid = 3;
    v.volume = {99, 40};
    const std::string vt = CAudioVolumeStatics::toJsonString(v);
    EXPECT_EQ(
        vt,
        R"({"version":1,"convId":"","purpose":0,"channel":0,"uid":3,"volume":{"time":99,"volume":40}})");
    const apiconst::AudioVolumeStatics vb = CAudioVolumeStatics::unpackeJson(vt);
    EXPECT_EQ(vb.volume.volume, 40);
    EXPECT_EQ(vb.rawJson, "");
}

// The manager is one shared instance. Before anything is set it reports uid 0 and an empty sid.
// setUid stores the sid text, and setUserinfo sets the id that getMyuid returns.
TEST(CUserinfoManager, KeepsTheUserAndTheIdText) {
    CUserinfoManager* m = CUserinfoManager::getInstance();
    EXPECT_EQ(m, CUserinfoManager::getInstance());
    EXPECT_EQ(m->getMyuid(), 0);
    EXPECT_EQ(m->getSid(), "");
    m->setUid("sid-1");
    EXPECT_EQ(m->getSid(), "sid-1");
    CUserInfo u;
    u.uid = 12345;
    u.name = "n";
    m->setUserinfo(u);
    EXPECT_EQ(m->getMyuid(), 12345);
    EXPECT_EQ(m->getMyUserinfo().toJsonString(), u.toJsonString());
    EXPECT_STREQ(m->metaObject()->className(), "CUserinfoManager");
}

}  // namespace
