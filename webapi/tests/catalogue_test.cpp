// The request catalogue against the loopback web API over verified TLS:
// each builder's verb, path and query, body and headers as the server got
// them, before and after a token is set.
#include <gtest/gtest.h>

#include <functional>

#include "platform/win/clock.h"
#include "testing/fake_webapi.h"
#include "webapi/tests/portavo_support.h"

namespace {

using namespace apiconst;
using orvtest::FakeWebApi;
using orvtest::LoopbackHttp;
using Portavo::https::ApiService;

// Names the header set a request must carry; expectHeaders turns each value into the exact
// Authorization, Content-Type or AppInfo values it checks.
enum class Headers { bearer, bearerJson, json, bare, updateInfo, tolvex };

// One catalogue entry: a builder call that returns its task id, plus the method, the target with
// its query, the body and the header set the loopback server must receive.
struct Row {
    const char* name;
    std::function<int(ApiService&)> call;
    const char* method;
    std::string target;
    std::string body;
    Headers headers;
};

class Catalogue : public portavotest::PortavoTest {
protected:
    void SetUp() override {
        PortavoTest::SetUp();
        service()->setRequestFunction({});  // the real web client
        api = std::make_unique<FakeWebApi>();
        // An unreadable login answer leaves the token alone.
        api->http().set("POST", "/api/v2/session", {.status = 500, .body = "not json"});
        // Both URLs point at the loopback server, so requests meant for either host land there.
        ApiServiceConfig::getInstance()->setBaseUrl(api->baseUrl());
        ApiServiceConfig::getInstance()->setProductionUrl(api->baseUrl());
    }
    void TearDown() override {
        // Pending work is settled before the fake server is destroyed, and only then is the base
        // fixture torn down.
        settle();
        api.reset();
        PortavoTest::TearDown();
    }

    // What arrived for one call; the call must send exactly one request.
    LoopbackHttp::Request sent(const Row& row) {
        // Requests from earlier rows are cleared, so the single recorded request belongs to this
        // row.
        api->http().clearRequests();
        // A positive id means the builder filed a task; the row name tags every failure so the
        // failing builder can be found.
        EXPECT_GT(row.call(*service()), 0) << row.name;
        EXPECT_TRUE(api->http().waitRequests(1)) << row.name;
        settle();
        const auto all = api->http().requests();
        EXPECT_EQ(all.size(), 1u) << row.name;
        // When nothing arrived, an empty request is returned so the caller can still compare
        // fields without indexing past the end.
        return all.empty() ? LoopbackHttp::Request{} : all[0];
    }

    std::unique_ptr<FakeWebApi> api;
};

std::string header(const LoopbackHttp::Request& r, const std::string& name) {
    auto it = r.headers.find(name);
    return it == r.headers.end() ? "<none>" : it->second;
}

std::vector<Row> rows() {
    // zero leaves its numbers as constructed; its row shows that beginTime, endTime and both
    // comment fields are sent even at 0, while student, teacher, hasReplay, limit, offset and ppt
    // are left out.
    _ZQQueryLessonParam zero;
    zero.order = "x";
    _ZQQueryLessonParam full;
    // (1LL << 32) + 5 is 4294967301; the lesson and user targets send only 5, the low 32 bits,
    // while the homework queries send the whole 4294967301.
    full.student = (1LL << 32) + 5;
    full.teacher = 9;
    full.beginTime = 100;
    full.endTime = 200;
    full.hasReplay = 1;
    full.limit = 20;
    full.offset = 40;
    full.ppt = 1;
    full.studentComment = 1;
    full.teacherComment = 2;
    full.order = "beginTime desc";
    _ZQQueryStudentHomeworkParam hw;
    hw.type = 1;
    hw.limit = 10;
    hw.offset = 0;
    hw.subject = 2;
    hw.student = (1LL << 32) + 5;
    hw.teacherId = 9;
    _ZQSubmitHomeworkParam submit;
    submit.type = 1;
    submit.subject = 2;
    submit.student = 7;
    submit.teacher = 9;
    submit.lessonId = "L1";
    // The quotes in the first content must arrive escaped in the body, and each content serializes
    // as idx, content, then type.
    submit.contents = {{1, 0, "a \"b\""}, {2, 1, "c"}};
    _ZQSubmitHomeworkParam empty;
    // Only the lesson id is set, so the expected body shows zeros for the numbers and an empty
    // contents array.
    empty.lessonId = "L2";
    APILessonTag tag;
    // 1700000000000 is beyond the 32-bit range and must reach the body unchanged.
    tag.absolute = 1700000000000;
    tag.relative = 5;
    // The newline in the second text must arrive escaped as \n in the body.
    tag.text = {"good", "x\ny"};
    _ZQQueryPptParam ppt;
    ppt.subject = 2;
    ppt.student = 7;
    ppt.teacher = 9;
    // The space must be percent-encoded in the path, giving C%201.
    ppt.coursewareId = "C 1";
    ppt.field = "pages";
    ppt.lessonId = "L1";
    UserActStatics act;
    act.eventId = "E";
    act.label = "click";
    AudioVolumeStatics vol;
    vol.convId = "c1";
    AudioVolumeStatics raw;
    // With rawJson set, its row expects the body to be exactly this text rather than the
    // serialized record.
    raw.rawJson = "{\"raw\":1}";
    DataReporter report;
    report.appName = "app";
    AudioStaticsReporter audio;
    audio.convId = "c2";
    // Expected device id for the channel row: the prefix plus the wall-clock time in whole
    // seconds, which the test's manual clock holds still so it matches the service's value.
    const std::string devId = "OrvantoPC_" + std::to_string(win::wallClockMs() / 1000);

    // The login row sends the uid 4000000000, above the signed 32-bit range, unchanged and the
    // ticket's quote escaped, with no Authorization header.
    return {
        {"login", [](ApiService& s) { return s.login(4000000000u, "tk\"1", {}); }, "POST",
         "/api/v2/session", R"({"uid":4000000000,"ticket":"tk\"1"})", Headers::json},
        {"logout", [](ApiService& s) { return s.logout(); }, "DELETE", "/api/v2/session", "",
         Headers::bearer},
        {"keepAlive in class", [](ApiService& s) { return s.keepAlive(true, "c1", 7); }, "POST",
         "/api/v2/session/keepalive", R"({"whiteboard":"{\"convId\":\"c1\",\"state\":1}"})",
         Headers::bearerJson},
        {"keepAlive out of class", [](ApiService& s) { return s.keepAlive(false, "c1", 7); },
         "POST", "/api/v2/session/keepalive", R"({"whiteboard":"{\"state\":0}"})",
         Headers::bearerJson},
        {"getUpdateInfo", [](ApiService& s) { return s.getUpdateInfo(52, 1, {}); }, "GET",
         "/api/v2/misc/app-updateinfo?appId=OrvantoTutorStudentPC&platform=1", "",
         Headers::updateInfo},
        {"getUserVideoConfigByUid",
         [](ApiService& s) { return s.getUserVideoConfigByUid(7, (1LL << 32) + 9, {}); }, "GET",
         "/api/v2/session/config?student_uid=7&teacher_uid=9", "", Headers::bearer},
        {"getUserByUid", [](ApiService& s) { return s.getUserByUid((1LL << 32) + 5, {}); }, "GET",
         "/api/v2/user/5", "", Headers::bearer},
        {"getUsersByUidList",
         [](ApiService& s) {
             // Two ids become repeated uid[] keys; the next row shows that an empty list still
             // leaves the "?" on the path.
             return s.getUsersByUidList({1, 2});
         },
         "GET", "/api/v2/user?uid[]=1&uid[]=2", "", Headers::bearer},
        {"getUsersByUidList empty", [](ApiService& s) { return s.getUsersByUidList({}); }, "GET",
         "/api/v2/user?", "", Headers::bearer},
        {"getUsersByMobile", [](ApiService& s) { return s.getUsersByMobile("+86 138"); }, "GET",
         "/api/v2/user/find-by-mobile?mobile=%2B86%20138", "", Headers::bearer},
        {"getStudentVerificationCode",
         [](ApiService& s) { return s.getStudentVerificationCode("138", {}); }, "GET",
         "/api/v2/session/student/verification-code?phone=138", "", Headers::bare},
        {"getStudentPassport",
         [](ApiService& s) { return s.getStudentPassport("138", "p&w=1", "9 9", {}); }, "GET",
         "/api/v2/session/student?phone=138&password=p%26w%3D1&verificationCode=9%209", "",
         Headers::bare},
        {"getStudentFirstView", [](ApiService& s) { return s.getStudentFirstView(); }, "GET",
         "/api/v2/strategy/student/first-view", "", Headers::bearer},
        {"getServiceInfoBySid", [](ApiService& s) { return s.getServiceInfoBySid("s/1", {}); },
         "GET", "/api/v2/user/service-info/by-sid/s%2F1", "", Headers::bearer},
        {"getAllLessons zero", [zero](ApiService& s) { return s.getAllLessons(zero, {}); }, "GET",
         "/api/v2/lesson?beginTime=0&endTime=0&studentComment=0&teacherComment=0&order=x"
         "&state[]=1&state[]=6&state[]=2",
         "", Headers::bearer},
        {"getAllLessons full", [full](ApiService& s) { return s.getAllLessons(full, {}); }, "GET",
         "/api/v2/lesson?student=5&teacher=9&beginTime=100&endTime=200&hasReplay=1&limit=20"
         "&offset=40&ppt=1&studentComment=1&teacherComment=2&order=beginTime%20desc"
         "&state[]=1&state[]=6&state[]=2",
         "", Headers::bearer},
        {"getLessonsById", [](ApiService& s) { return s.getLessonsById("L&/?1", {}); }, "GET",
         "/api/v2/lesson/L%26%2F%3F1", "", Headers::bearer},
        {"getHomeworkTeacher",
         [](ApiService& s) { return s.getHomeworkTeacher((1LL << 32) + 5, "L1", {}); }, "GET",
         "/api/v2/homework/teacher?&student=4294967301&lessonId=L1", "", Headers::bearer},
        {"getHomeworkStudent", [hw](ApiService& s) { return s.getHomeworkStudent(hw, {}); }, "GET",
         "/api/v2/homework?&student=4294967301&teacherId=9&subject=2&type=1&offset=0&limit=10", "",
         Headers::bearer},
        {"submitHomework", [submit](ApiService& s) { return s.submitHomework(submit, {}); }, "PUT",
         "/api/v2/homework",
         R"({"lessonId":"L1","contents":[{"idx":0,"content":"a \"b\"","type":1},)"
         R"({"idx":1,"content":"c","type":2}],"type":1,"student":7,"teacher":9,"subject":2})",
         Headers::bearerJson},
        {"submitHomework empty", [empty](ApiService& s) { return s.submitHomework(empty, {}); },
         "PUT", "/api/v2/homework",
         R"({"lessonId":"L2","contents":[],"type":0,"student":0,"teacher":0,"subject":0})",
         Headers::bearerJson},
        {"getAllLessonTags", [](ApiService& s) { return s.getAllLessonTags(); }, "GET",
         "/api/v2/lesson/all-tag", "", Headers::bearer},
        {"createLessonTag", [tag](ApiService& s) { return s.createLessonTag("L1", tag, {}); },
         "POST", "/api/v2/lesson/L1/tag",
         R"({"text":["good","x\ny"],"timestamp":{"absolute":1700000000000,"relative":5}})",
         Headers::bearerJson},
        {"deleteLessonTag", [](ApiService& s) { return s.deleteLessonTag("L1", "T 1"); }, "DELETE",
         "/api/v2/lesson/L1/tag/T%201", "", Headers::bearer},
        {"reportUserAct", [act](ApiService& s) { return s.reportUserAct(act); }, "POST",
         "/api/v2/misc/report/user-act", CUserActStatics::toJsonString(act), Headers::bearerJson},
        {"reportUserVolume", [vol](ApiService& s) { return s.reportUserVolume(vol); }, "POST",
         "/api/v2/misc/report/audio/volume-statics", CAudioVolumeStatics::toJsonString(vol),
         Headers::bearerJson},
        {"reportUserVolume raw", [raw](ApiService& s) { return s.reportUserVolume(raw); }, "POST",
         "/api/v2/misc/report/audio/volume-statics", "{\"raw\":1}", Headers::bearerJson},
        {"reportFeedback volume", [vol](ApiService& s) { return s.reportFeedback(vol); }, "POST",
         "/api/v2/misc/report", CAudioVolumeStatics::toJsonString(vol), Headers::bearerJson},
        {"reportFeedback report", [report](ApiService& s) { return s.reportFeedback(report, {}); },
         "POST", "/api/v2/misc/report", CDataReporter::toJsonString(report), Headers::bearerJson},
        {"reportEnvTest", [](ApiService& s) { return s.reportEnvTest(1); }, "POST",
         "/api/v2/misc/report/test-result", R"({"passed":1})", Headers::bearerJson},
        {"reportAudioStatics", [audio](ApiService& s) { return s.reportAudioStatics(audio); },
         "POST", "/api/v2/misc/report/audio-statics", CAudioStaticsReporter::toJsonString(audio),
         Headers::bearerJson},
        {"getTolvexToken",
         [](ApiService& s) {
             // The spaces in sid show percent-encoding in the channel query; uid, "app" and "60"
             // do not appear in the target.
             std::string sid = "s i d", uid = "7";
             return s.getTolvexToken(sid, uid, "app", "60");
         },
         "GET", "/api/v2/misc/vod-token?channel=s%20i%20d", "", Headers::tolvex},
        {"getChannelByLessonid", [](ApiService& s) { return s.getChannelByLessonid("L1", {}); },
         "GET", "/api/v2/channel?type=1&value=L1&devId=" + devId, "", Headers::bearer},
        {"getPpt", [](ApiService& s) { return s.getPpt("C1", "pages", "L1", {}); }, "GET",
         "/api/v2/ppt/C1?field=pages&lessonId=L1", "", Headers::bearer},
        {"getPpt param", [ppt](ApiService& s) { return s.getPpt(ppt, {}); }, "GET",
         "/api/v2/ppt/C%201?field=pages&subject=2&student=7&teacher=9&lessonId=L1", "",
         Headers::bearer},
        {"getConfig", [](ApiService& s) { return s.getConfig({}); }, "GET",
         "/api/v2/deploy/bizconfigs.json", "", Headers::bearer},
        {"getAuthorization", [](ApiService& s) { return s.getAuthorization(2, "png", {}); }, "GET",
         "/api/v2/misc/bs2-authorization-data?count=2&extension=png", "", Headers::bearer},
        {"getUpLoadALiYunAuthorization",
         [](ApiService& s) { return s.getUpLoadALiYunAuthorization({}); }, "GET",
         "/api/v2/misc/aliyun-oss-authorization-data", "", Headers::bearer},
        {"getUpLoadALiYunFileName",
         [](ApiService& s) { return s.getUpLoadALiYunFileName(3, "zip", {}); }, "GET",
         "/api/v2/misc/upload-fileList?count=3&extension=zip", "", Headers::bearer},
        {"getLoginType", [](ApiService& s) { return s.getLoginType("138", {}); }, "GET",
         "/api/v2/user/loginType?mobile=138", "", Headers::bare},
    };
}

// Checks the header set of one request; with an empty token, bearer rows must carry no
// Authorization at all, otherwise "Bearer " plus the token.
void expectHeaders(const LoopbackHttp::Request& r, Headers set, const std::string& token,
                   const char* name) {
    const bool hasToken = !token.empty();
    const std::string bearer = hasToken ? "Bearer " + token : "<none>";
    switch (set) {
        case Headers::bearer:
            EXPECT_EQ(header(r, "Authorization"), bearer) << name;
            EXPECT_EQ(header(r, "Content-Type"), "<none>") << name;
            break;
        case Headers::bearerJson:
            EXPECT_EQ(header(r, "Authorization"), bearer) << name;
            EXPECT_EQ(header(r, "Content-Type"), "application/json") << name;
            break;
        case Headers::json:
            EXPECT_EQ(header(r, "Authorization"), "<none>") << name;
            EXPECT_EQ(header(r, "Content-Type"), "application/json") << name;
            break;
        case Headers::bare:
            EXPECT_EQ(header(r, "Authorization"), "<none>") << name;
            EXPECT_EQ(header(r, "Content-Type"), "<none>") << name;
            break;
        // getUpdateInfo(52, 1) sends AppInfo "1,OrvantoTutorStudentPC,52": the second argument
        // first, then the app id, then the first argument, and no token.
        case Headers::updateInfo:
            EXPECT_EQ(header(r, "Authorization"), "<none>") << name;
            EXPECT_EQ(header(r, "AppInfo"), "1,OrvantoTutorStudentPC,52") << name;
            break;
        // Only the token is checked for this row; Content-Type is left unchecked.
        case Headers::tolvex:
            EXPECT_EQ(header(r, "Authorization"), bearer) << name;
            break;
    }
}

TEST_F(Catalogue, EveryBuilderSendsItsRequestBeforeAndAfterTheToken) {
    win::ManualClock clock;  // the channel request's device id reads the time
    // The token is process-wide: a test run before this one may have set it.
    const std::string before = ApiServiceConfig::getInstance()->getToken();
    // The first round uses whatever token is already there, possibly none, and the second a fixed
    // one, so every builder is checked with and without Authorization when the earlier token is
    // empty.
    for (const std::string& token : {before, std::string("T0k3n")}) {
        // An empty token is never set, so the config is left as found.
        if (!token.empty()) ApiServiceConfig::getInstance()->setToken(token);
        for (const Row& row : rows()) {
            const LoopbackHttp::Request r = sent(row);
            EXPECT_EQ(r.method, row.method) << row.name;
            EXPECT_EQ(r.target, row.target) << row.name;
            EXPECT_EQ(r.body, row.body) << row.name;
            expectHeaders(r, row.headers, token, row.name);
        }
    }
}

// The same token is attached to a download on the API host but withheld from a download on another
// host.
TEST_F(Catalogue, DownloadsCarryTheTokenOnlyToTheApiHost) {
    ApiServiceConfig::getInstance()->setToken("T0k3n");
    LoopbackHttp other;
    // A second loopback server on its own port acts as the foreign host.
    other.set("GET", "/files/*", {.body = "elsewhere"});
    EXPECT_GT(service()->downloadFile(api->baseUrl() + "/files/a%20b.bin?v=1", "", {}), 0);
    EXPECT_GT(service()->downloadFile("http://" + other.hostPort() + "/files/c.bin", "", {}), 0);
    // Both waits are needed because the two downloads are served by separate servers.
    ASSERT_TRUE(api->http().waitRequests(1));
    ASSERT_TRUE(other.waitRequests(1));
    settle();
    const auto mine = api->http().requests()[0];
    EXPECT_EQ(mine.target, "/files/a%20b.bin?v=1");  // the caller's URL unchanged
    EXPECT_EQ(header(mine, "Authorization"), "Bearer T0k3n");
    EXPECT_EQ(header(other.requests()[0], "Authorization"), "<none>");
}

// These builders return without filing a task, which is proved through the pool's id counter.
TEST_F(Catalogue, TheBuildersThatSendNothingFileNoTask) {
    const std::vector<std::function<void(ApiService&)>> calls = {
        [](ApiService& s) { s.getAnonymousAction("i"); },
        [](ApiService& s) { s.getAnonymousParentPassportByInvite("i"); },
        [](ApiService& s) { s.getAvailableTimes("1", "2"); },
        [](ApiService& s) { s.getAvailableTimesV3("1", "2"); },
        [](ApiService& s) { s.getConsume("v"); },
        [](ApiService& s) { s.getCurrentPoint(); },
        [](ApiService& s) { s.getCurrentUser(); },
        [](ApiService& s) { s.getMainTeacher(); },
        [](ApiService& s) { s.getMainTeacherByUid(7); },
        [](ApiService& s) { s.getServiceInfo(); },
        [](ApiService& s) { s.getServiceInfoByUid(7); },
        [](ApiService& s) { s.getTokenBySession(); },
        [](ApiService& s) { s.registerParent(1, "a", "b", "c", "d", "e", "f", 2, "g", "h"); },
        [](ApiService& s) { s.setAvailableTimes({AvailableHoursSetting{}}); },
        [](ApiService& s) { s.updateUserInfo(UpdatedUser{}); },
    };
    HttpTaskPool* pool = service()->taskPool();
    // Taking an id by hand brackets the calls: if any builder filed a task, the next addTask would
    // return more than next + 1.
    const int next = pool->addTask("", "", "", "", {});  // the pool's next id, taken
    for (const auto& call : calls) call(*service());
    EXPECT_EQ(pool->addTask("", "", "", "", {}), next + 1);
    // Nothing may be pending and the server must have seen no request at all.
    EXPECT_EQ(service()->pendingTaskCount(), 0u);
    EXPECT_EQ(api->http().requestCount(), 0u);
}

}  // namespace
