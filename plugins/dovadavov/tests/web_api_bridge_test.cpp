// The web API requests that leave as "wh2api" and the "api2wh" answers.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include <functional>
#include <string>
#include <vector>

#include "platform/win/strings.h"
#include "plugins/dovadavov/core/wh_data.h"
#include "plugins/dovadavov/core/wh_portavo.h"
#include "plugins/dovadavov/tests/support/core_host.h"
#include "testing/log_capture.h"

// Registers the standard string types with Qt's meta-type system, so QSignalSpy can record signal
// arguments of these types and QVariant::value can return them.
Q_DECLARE_METATYPE(std::string)
Q_DECLARE_METATYPE(std::u16string)

namespace {

using dovadavov_test::CoreHost;
using nlohmann::json;

TEST(WebApiBridge, RequestsLeaveAsExactWh2apiTexts) {
    struct Row {
        std::function<void(WHPortavo&)> call;
        const char* msg;
    };
    // Each row pairs a call with the exact inner text it must produce. Inner quotes are escaped,
    // '/' is written as "\/", the largest u32 stays unsigned and negatives stay signed.
    const std::vector<Row> rows = {
        {[](WHPortavo& p) { p.wh2api_getServiceInfo("sid \"1\""); },
         R"({"cmd":"getServiceInfo","data":{"sid":"sid \"1\""}})"},
        {[](WHPortavo& p) { p.wh2api_getUserVideoConfig(4294967295u, 1); },
         R"({"cmd":"getUserVideoConfig","data":{"suid":4294967295,"tuid":1}})"},
        {[](WHPortavo& p) { p.wh2api_addTag("L1", -30); },
         R"({"cmd":"addTag","data":{"lessonId":"L1","relativeTime":-30}})"},
        {[](WHPortavo& p) {
             p.wh2api_addHomework("L1", 7, 9, {2, 3, "http://a/q.png"}, -1, 4);
         },
         R"({"cmd":"addHomework","data":{"lessonId":"L1","studentId":7,"teacherId":9,)"
         R"("homeworkQequestion.type":2,"homeworkQequestion.intdex":3,)"
         R"("homeworkQequestion.contentUrl":"http:\/\/a\/q.png","subject":-1,"type":4}})"},
        {[](WHPortavo& p) { p.wh2api_getHomework(7, "L1"); },
         R"({"cmd":"getHomework","data":{"studentUid":7,"lessonId":"L1"}})"},
    };
    CoreHost host;
    for (const Row& row : rows) {
        // Clearing first makes messages()[0] this row's request and the size check show that
        // exactly one was sent.
        host.clear();
        row.call(*host.root()->getPortavo());
        ASSERT_EQ(host.messages().size(), 1u);
        // The inner text is wrapped as the msg field of a wh2api command.
        EXPECT_EQ(host.messages()[0].text,
                  std::string(R"({"cmd":"wh2api","data":{"msg":)") + row.msg + "}}");
    }
}

class Answers : public ::testing::Test {
protected:
    // Wraps an answer as the msg field of an api2wh command, the way the host delivers it.
    void answer(const json& msg) { host_.sendCommand("api2wh", {{"msg", msg}}); }
    WHPortavo* portavo() { return host_.root()->getPortavo(); }
    CoreHost host_;
};

TEST_F(Answers, EachAnswerBecomesItsSignal) {
    orvtest::LogCapture log;
    struct Row {
        json msg;
        const char* signal;  // SIGNAL() text
        std::vector<std::string> args;
    };
    // Missing fields come out as empty strings, as addHomework shows without an errorCode, and a
    // null data gives false with two empty strings.
    const std::vector<Row> rows = {
        {{{"cmd", "getUserVideoConfig"},
          {"data", {{"result", true}, {"errorCode", "0"}, {"userconfig", "{\"a\":1}"}}}},
         SIGNAL(sig_api2wh_getUserVideoConfigRes(bool, std::string, std::string)),
         {"true", "0", "{\"a\":1}"}},
        {{{"cmd", "getUserInfo"},
          {"data", {{"result", true}, {"errorCode", ""}, {"userinfo", R"({"token":"T0P"})"}}}},
         SIGNAL(sig_api2wh_getUserInfoRes(bool, std::string, std::string)),
         {"true", "", R"({"token":"T0P"})"}},
        {{{"cmd", "addTag"}, {"data", {{"result", false}, {"errorCode", "E1"}, {"lesson", "l"}}}},
         SIGNAL(sig_api2wh_addTagRes(bool, std::string, std::string)),
         {"false", "E1", "l"}},
        {{{"cmd", "addHomework"}, {"data", {{"result", true}, {"homework", "h"}}}},
         SIGNAL(sig_api2wh_addHomeworkRes(bool, std::string, std::string)),
         {"true", "", "h"}},
        {{{"cmd", "getAuthorization"},
          {"data", {{"result", true}, {"url", "https://u"}, {"authorizatio", "SIGNED-K3Y"}}}},
         SIGNAL(sig_api2wh_getAuthorizationRes(bool, std::string, std::string)),
         {"true", "https://u", "SIGNED-K3Y"}},
        {{{"cmd", "downloadFile"}, {"data", {{"result", true}, {"taskName", "t1"}}}},
         SIGNAL(sig_api2wh_downloadFileRes(bool, std::string)),
         {"true", "t1"}},
        {{{"cmd", "getHomework"}, {"data", nullptr}},
         SIGNAL(sig_api2wh_getHomeworkRes(bool, std::string, std::string)),
         {"false", "", ""}},
    };
    for (const Row& row : rows) {
        QSignalSpy spy(portavo(), row.signal);
        answer(row.msg);
        ASSERT_EQ(spy.count(), 1) << row.msg.dump();
        std::vector<std::string> args;
        for (const QVariant& v : spy.at(0))
            args.push_back(v.metaType() == QMetaType::fromType<bool>()
                               ? (v.toBool() ? "true" : "false")
                               : v.value<std::string>());
        EXPECT_EQ(args, row.args) << row.msg.dump();
    }
    // Answers are logged by kind and outcome only.
    std::string all;
    // All captured log lines are joined so the user info token and the authorization value can be
    // looked for in any of them.
    for (const auto& t : log.texts()) all += win::utf16ToUtf8(t) + "\n";
    EXPECT_EQ(all.find("T0P"), std::string::npos);
    EXPECT_EQ(all.find("SIGNED-K3Y"), std::string::npos);
    EXPECT_EQ(log.count(u"api2wh_getAuthorizationRes success:true"), 1u);
}

TEST_F(Answers, ServiceInfoIsWideAndLessonsComeAsTheReader) {
    QSignalSpy service(portavo(), &WHPortavo::sig_api2wh_getServiceInfoRes);
    answer({{"cmd", "getServiceInfo"},
            {"data", {{"result", true}, {"errorCode", "0"}, {"serviceinfo", "顾问"}}}});
    ASSERT_EQ(service.count(), 1);
    // The service info arrives as the third argument, as a UTF-16 string rather than a UTF-8 one.
    EXPECT_EQ(service.at(0).at(2).value<std::u16string>(), u"顾问");

    std::string lessons;
    // A getLessonInfo answer is delivered through sig_api2wh_getAllLessonsRes as a JsonParser over
    // its data, and the lambda reads the list field from it.
    QObject::connect(portavo(), &WHPortavo::sig_api2wh_getAllLessonsRes,
                     [&](JsonParser reader) { lessons = reader.toString(u"list"); });
    answer({{"cmd", "getLessonInfo"}, {"data", {{"list", "[1]"}, {"more", 1}}}});
    EXPECT_EQ(lessons, "[1]");
}

TEST_F(Answers, HomeworkIsStoredOnlyWhenTheAnswerSucceeded) {
    const std::string homework =
        R"({"lessonId":"L1","subject":2,"questions":[{"type":1,"idx":0,"content":"http://q"}]})";
    answer({{"cmd", "getHomework"},
            {"data", {{"result", false}, {"errorCode", "E"}, {"homework", homework}}}});
    // With result false the homework is not stored, even though its text is present.
    EXPECT_EQ(host_.root()->getWHData()->getHomeworkCount(), 0u);
    answer({{"cmd", "getHomework"},
            {"data", {{"result", true}, {"errorCode", ""}, {"homework", homework}}}});
    EXPECT_EQ(host_.root()->getWHData()->getHomework().lessonId, "L1");
    // The stored item is looked up with a different letter case than the one it was stored with,
    // and the lookup is still expected to find it.
    EXPECT_TRUE(host_.root()->getWHData()->isHomeworkAdded("HTTP://Q"));
}

TEST_F(Answers, MalformedOrUnknownAnswersAreIgnoredSilently) {
    orvtest::LogCapture log;
    QSignalSpy homework(portavo(), &WHPortavo::sig_api2wh_getHomeworkRes);
    // The cases are a command with no data, a command in the wrong letter case, data that is not
    // an object, a msg that is a plain string and a msg that is an array. None of them may emit a
    // signal or write an api2wh_ log line.
    for (const json& msg :
         {json{{"cmd", "getConfigInfo"}}, json{{"cmd", "GetHomework"}, {"data", json::object()}},
          json{{"cmd", "getHomework"}, {"data", "x"}}, json("text"), json::array()})
        answer(msg);
    EXPECT_EQ(homework.count(), 0);
    EXPECT_EQ(log.countPrefix(u"api2wh_"), 0u);
}

}  // namespace
