// The view's homework and tag star roads over the fake host and reporting
// component: the buttons' checks, the prompts and their answers, the web
// API results that go to the room, and the room's messages that move the
// tool bar's counters (only from the own client or a teacher).
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <string>
#include <vector>

#include "platform/win/clock.h"
#include "plugins/dovadavov/canvas/new_ppt_mgr.h"
#include "plugins/dovadavov/canvas/page_id.h"
#include "plugins/dovadavov/canvas/zqclass.h"
#include "plugins/dovadavov/core/wh_data.h"
#include "plugins/dovadavov/core/wh_subwincallback.h"
#include "plugins/dovadavov/tests/support/classroom_test.h"
#include "plugins/dovadavov/tests/support/core_host.h"
#include "plugins/dovadavov/tests/support/view_window.h"
#include "plugins/dovadavov/whiteboard/wh_network.h"
#include "plugins/dovadavov/window/wh_mainwidget.h"
#include "plugins/dovadavov/window/wh_notices.h"
#include "plugins/dovadavov/window/wh_tool_bar.h"
#include "plugins/dovadavov/window/wh_view.h"
#include "plugins/dovadavov/window/wh_yeah_prompt.h"
#include "plugins/dovadavov/window/zq_tool_widget.h"
#include "testing/fake_mediora.h"
#include "testing/fake_stavlo.h"
#include "testing/fake_wb_server.h"

namespace {

using dovadavov_test::ClassroomTest;
using dovadavov_test::CoreHost;

constexpr std::uint32_t kOwn = 7;
constexpr std::uint32_t kTeacher = 9;
constexpr std::uint32_t kPeer = 8;  // another student of the room
// Sub channel sent in channelInfo; roomMessages expects every outgoing room message to carry it
// right after the session id, and deliverNotice writes it in the same place.
constexpr std::uint32_t kSubChannel = 66;
// Closed loopback port: page pictures fail to download at once.
const char kPicture[] = "http://127.0.0.1:9/p.png";

// One decoded outgoing room message (frame 1947), with its fields named as roomMessages reads them
// from the frame.
struct RoomMessage {
    std::string type;
    std::string message;
    // The receivers read from the frame; both the homework and the tag results are expected to
    // leave it empty.
    std::vector<std::uint32_t> toUids;
};

// Opens the classroom view with a running class and a user list of the own student, the teacher
// and a peer. Its helpers read back what the view showed, what it asked of the web API, what it
// sent to the room and what it reported.
class Homework : public ClassroomTest {
protected:
    // The channel, user and lesson commands reach the host before the view opens; the session and
    // the Online state are set after it, and host_.clear() at the end drops what the start-up
    // sent, so requests() and roomMessages() see only what each test causes.
    void SetUp() override {
        orvtest::FakeMediora::get().reset();
        host_.sendCommand("channel.channelInfo", {{"channelid", kSubChannel}, {"topid", 1}});
        host_.sendCommand("user.UserInfo", {{"uid", kOwn}, {"role", 3}});
        host_.sendCommand("user.SetCurrentClassInfo", {{"lessonId", "L1"},
                                                       {"studentuid", kOwn},
                                                       {"teacheruid", kTeacher},
                                                       {"local", 0},
                                                       {"lessonSubject", 2},
                                                       {"beginTime", "1700000000"},
                                                       {"endTime", "1700005400"}});
        view_ = dovadavov_test::openClassroomView(host_);
        ASSERT_NE(view_, nullptr);
        data()->setClassStatusFlags(2);  // the class runs
        // Role 3 for the own client and the teacher, 2 for the peer. The button test sets the own
        // role to 2 to get a refusal, and the tag test drops the teacher to get its no-teacher
        // message.
        data()->userListChange({WHUserItem(kOwn, 3, 3000, ""), WHUserItem(kTeacher, 3, 3001, ""),
                                WHUserItem(kPeer, 2, 3002, "")});
        // Cast down from the interface so the fixture can set the network state directly without a
        // login.
        net_ = static_cast<WHNetWork*>(host_.root()->getIWHNetwork());
        // The session string that roomMessages expects first in every frame and that deliverNotice
        // writes first.
        data()->setSession("a-b-70");
        net_->setState(Online);
        // Hides whatever message the start-up showed, so message() starts empty.
        hideMessage();
        host_.clear();
    }
    void TearDown() override {
        // Runs queued calls (five rounds) while the view still exists, before the base tear-down.
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
        orvtest::FakeMediora::get().reset();
        ClassroomTest::TearDown();
    }

    WHData* data() const { return host_.root()->getWHData(); }
    void hideMessage() {
        if (view_->yeahMessage()) view_->yeahMessage()->hide();
    }
    // The message on screen, "" when none.
    QString message() const {
        return view_->yeahMessage() && view_->yeahMessage()->isVisible()
                   ? view_->yeahMessage()->text()
                   : QString();
    }
    // The yes/no prompt's type when it is up, else 0.
    int promptType() const {
        return view_->yeahPrompt() && view_->yeahPrompt()->isVisible() ? view_->yeahPrompt()->type()
                                                                       : 0;
    }
    // Inserts a page built from the url and creator and makes it current. pageNumber_ grows by one
    // each call, so every page gets a distinct id even for the same url and creator. An empty url
    // gives a blank page.
    void showPage(const QString& url, std::uint32_t creator) {
        ZQClass* zq = host_.root()->getZQClass();
        const QString id = makePageId(pageNumber_, url, creator);
        ASSERT_NE(zq->insertPageItem(id, makeFrameJson(url, QString(), QString(), pageNumber_)),
                  nullptr);
        ++pageNumber_;
        zq->setCurrentPage(id);
        ASSERT_EQ(zq->currentPageId(), id);
    }
    // The web API requests sent to the host, by name.
    std::vector<nlohmann::json> requests(const std::string& name) const {
        std::vector<nlohmann::json> r;
        // Each wh2api host message holds a msg object; its cmd names the request and its data is
        // what gets compared.
        for (const auto& m : host_.messagesOf("wh2api")) {
            const nlohmann::json& msg = m.data["msg"];
            if (msg.value("cmd", std::string()) == name) r.push_back(msg["data"]);
        }
        return r;
    }
    // Decodes each kind2 frame numbered 1947 in the order: session, sub channel, receiver list,
    // type, message, then a 64-bit value. Frames that fail to decode or carry another number are
    // skipped, and in.ok() checks that no read ran past the end.
    std::vector<RoomMessage> roomMessages() const {
        std::vector<RoomMessage> r;
        for (const auto& m : host_.kind2()) {
            orvtest::WbFrame f;
            if (!orvtest::decodeWbFrame(m.bytes, f) || f.number() != 1947) continue;
            orvtest::WbReader in(f.body);
            EXPECT_EQ(in.str(), "a-b-70");
            EXPECT_EQ(in.u32(), kSubChannel);
            RoomMessage rm;
            rm.toUids = in.u32s();
            rm.type = in.str();
            rm.message = in.str();
            // The trailing 64-bit field is read but not compared.
            in.u64();
            EXPECT_TRUE(in.ok());
            r.push_back(rm);
        }
        return r;
    }
    // The server's notice of a user message.
    void deliverNotice(std::uint32_t from, const std::string& type, const std::string& text) {
        // Frame 1949 carries the sender uid where the outgoing message carries the receiver list.
        // The counter test relies on this, since only the own uid or the teacher's moves the
        // counters.
        host_.sendKind2(orvtest::WbWriter()
                            .str("a-b-70")
                            .u32(kSubChannel)
                            .u32(from)
                            .str(type)
                            .str(text)
                            .u64(0)
                            .frame(1949));
    }
    // Reporting events from the OnElkMsg calls whose second argument is "event", as "name|text".
    // The text is cut at " lesson:" so the lesson suffix stays out of the comparison; when find
    // returns npos, the whole text is kept.
    std::vector<std::string> events() const {
        std::vector<std::string> r;
        for (const auto& c : stavlo_.calls("OnElkMsg"))
            if (c.args[1] == "event")
                r.push_back(c.args[5] + "|" + c.args[4].substr(0, c.args[4].find(" lesson:")));
        return r;
    }
    // A tool button's tip text, which shows its count. It returns "?" when the button is missing
    // or is not a ZQToolButton, so a wrong name fails the comparison instead of crashing.
    QString counter(const char* name) const {
        auto* b = qobject_cast<ZQToolButton*>(view_->toolBar()->toolButton(name));
        return b ? b->tipText() : QStringLiteral("?");
    }

    orvtest::FakeStavlo stavlo_;
    CoreHost host_;
    WHView* view_ = nullptr;
    WHNetWork* net_ = nullptr;
    // First page number that showPage puts into an id; each page takes the next one.
    quint64 pageNumber_ = 1400000000000ULL;
};

// The notices' JSON is compared byte for byte. The homework content is itself a JSON string nested
// in the outer one, so its quotes are escaped twice.
TEST(HomeworkNotices, TextsAreByteExact) {
    WHHomeworkNotice h;
    h.counts = 3;
    // The quotes inside the url exercise the double escaping: a quote in the content comes out as
    // \\\" inside the nested string.
    h.content = "http://h/a \"b\".png";
    h.idx = 2;
    EXPECT_EQ(h.toJson(),
              R"({"counts":3,"homeworkContent":"{\"content\":\"http://h/a \\\"b\\\".png\",)"
              R"(\"idx\":2,\"type\":1}"})");
    // Bytes that are not UTF-8 do not lose the message.
    h.content = "\xff";
    // The invalid byte becomes U+FFFD (bytes EF BF BD) instead of failing the serialisation.
    EXPECT_EQ(h.toJson(),
              "{\"counts\":3,\"homeworkContent\":\"{\\\"content\\\":\\\"\xEF\xBF\xBD\\\","
              "\\\"idx\\\":2,\\\"type\\\":1}\"}");

    // A tag notice sets only counts; the tags come out as the same one-element list, both in the
    // JSON and in the tags member.
    WHTagNotice t;
    t.counts = 4;
    EXPECT_EQ(t.toJson(), "{\"counts\":4,\"tags\":[\"重点\"]}");
    EXPECT_EQ(t.tags, "[\"重点\"]");
}

// Each case sets the role and class flags, shows a fresh page and presses the button. Prompt 28
// comes up only for courseware or the teacher's picture, with role 3 and flags 2; every other case
// shows a message instead. Cancelling every prompt means no addHomework request is sent.
TEST_F(Homework, TheButtonAsksOnlyForCoursewareAndTheTeachersPictures) {
    const QString courseware = QStringLiteral("http://127.0.0.1:9/ppt/1.PNG");
    // The courseware list holds the url lower-cased while the page shows .PNG, so the first case
    // checks that the match ignores case.
    data()->getPPTManager()->pages.append({courseware.toLower(), QString(), QString()});
    struct Case {
        const char* name;
        QString url;
        std::uint32_t creator;
        int role;
        std::uint32_t flags;
        int prompt;         // 28, or 0
        const char* shown;  // the message when no prompt
    };
    const Case cases[] = {
        {"courseware, case aside", courseware, kOwn, 3, 2, 28, ""},
        {"the teacher's picture", kPicture, kTeacher, 3, 2, 28, ""},
        {"the student's picture", kPicture, kOwn, 3, 2, 0, "本页不能添加为作业"},
        {"a blank page", QString(), kTeacher, 3, 2, 0, "本页不能添加为作业"},
        {"class not running", courseware, kOwn, 3, 0, 0, "请在上课时添加作业"},
        {"own role 2", courseware, kOwn, 2, 2, 0, "请在上课时添加作业"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        data()->setRole(static_cast<std::uint16_t>(c.role));
        data()->setClassStatusFlags(c.flags);
        showPage(c.url, c.creator);
        hideMessage();
        view_->on_homework();
        EXPECT_EQ(promptType(), c.prompt);
        EXPECT_EQ(message(), QString::fromUtf8(c.shown));
        // Cancelling closes the prompt so the next case starts without one; the view must be
        // unlocked after either outcome.
        if (c.prompt) view_->yeahPrompt()->on_btn1_clicked();
        EXPECT_FALSE(view_->isLocked());
    }
    EXPECT_TRUE(requests("addHomework").empty());
}

TEST_F(Homework, ConfirmingSendsTheRequestCancelOrAnAddedPageDoesNot) {
    showPage(kPicture, kTeacher);
    view_->on_homework();
    ASSERT_EQ(promptType(), 28);
    view_->yeahPrompt()->on_btn1_clicked();  // cancel
    EXPECT_TRUE(requests("addHomework").empty());

    view_->on_homework();
    ASSERT_EQ(promptType(), 28);
    // The second button confirms. The request carries the lesson and the ids from SetUp, subject
    // 2, and the page url as contentUrl with index 0; the key names are compared as they are
    // spelled.
    view_->yeahPrompt()->on_btn2_clicked();
    const auto sent = requests("addHomework");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0], (nlohmann::json{{"lessonId", "L1"},
                                       {"studentId", 7},
                                       {"teacherId", 9},
                                       {"homeworkQequestion.type", 1},
                                       {"homeworkQequestion.intdex", 0},
                                       {"homeworkQequestion.contentUrl", kPicture},
                                       {"subject", 2},
                                       {"type", 1}}));

    // The room's message makes it homework: asked again, the page is refused
    // before the prompt, and an answer still open is refused too.
    view_->askAddHomework(QString::fromUtf8(kPicture));
    ASSERT_EQ(promptType(), 28);
    // Adding the question as if from the own uid marks the url as homework while the prompt from
    // askAddHomework is still up, so confirming that prompt must refuse.
    ASSERT_TRUE(data()->addHomeworkQuestionFrom(kOwn, 1, {1, 0, kPicture}));
    hideMessage();
    view_->yeahPrompt()->on_btn2_clicked();
    EXPECT_EQ(message(), QStringLiteral("本页已添加为作业"));
    hideMessage();
    view_->on_homework();
    EXPECT_EQ(promptType(), 0);
    EXPECT_EQ(message(), QStringLiteral("本页已添加为作业"));
    // Still only the one request from the first confirmation.
    EXPECT_EQ(requests("addHomework").size(), 1u);

    // Each event text starts with this line; the cancel carries cmd 44 and the confirmations carry
    // 55, followed by the image url and then "do" or "already".
    const std::string line = "WHView::on_yeahprompt_cmd type 28 cmd ";
    EXPECT_EQ(events(),
              (std::vector<std::string>{
                  "AddHomework_Cancel|" + line + "44 ePT_AddHomeWork ",
                  "AddHomework_DoAdd|" + line + "55 ePT_AddHomeWork  img:" + kPicture + " do ",
                  "AddHomework_AlreadyAdd|" + line + "55 ePT_AddHomeWork  img:" + kPicture +
                      " already"}));
}

TEST_F(Homework, TheTagTimeIsMinusTheSecondsThePromptWasUp) {
    // The manual clock sets how long the prompt was up. relativeTime is minus the whole seconds:
    // 12700 ms gives -12 and 999 ms gives 0, so fractions are dropped toward zero.
    win::ManualClock& clock = manualClock();
    const std::pair<std::uint64_t, std::int64_t> cases[] = {{12700, -12}, {999, 0}, {0, 0}};
    for (const auto& [openMs, relative] : cases) {
        SCOPED_TRACE(openMs);
        // Clears earlier addTag requests so each case sees exactly its own.
        host_.clear();
        view_->on_tagStar();
        ASSERT_EQ(promptType(), 29);
        clock.advanceMs(openMs);
        view_->yeahPrompt()->on_btn2_clicked();
        const auto sent = requests("addTag");
        ASSERT_EQ(sent.size(), 1u);
        // Compared as dumped text, so the key order and the absence of any other key are checked
        // too.
        EXPECT_EQ(sent[0].dump(),
                  R"({"lessonId":"L1","relativeTime":)" + std::to_string(relative) + "}");
    }
    // Cancelled: nothing sent, no event.
    host_.clear();
    const std::size_t before = events().size();
    view_->on_tagStar();
    view_->yeahPrompt()->on_btn1_clicked();
    EXPECT_TRUE(requests("addTag").empty());
    EXPECT_EQ(events().size(), before);

    // Without a teacher in the room: the message, no prompt.
    data()->userListChange({WHUserItem(kOwn, 2, 3000, "")});
    hideMessage();
    view_->on_tagStar();
    EXPECT_EQ(promptType(), 0);
    EXPECT_EQ(message(), QStringLiteral("当前没有老师上课，不支持添加重点"));
}

TEST_F(Homework, WebResultsGoToTheRoomByteExact) {
    // Two questions. The room message takes the last one (idx 1), and counts equals the list's
    // length, 2.
    const std::string two = R"({"questions":[{"type":1,"idx":0,"content":"http://h/a.png"},)"
                            R"({"type":1,"idx":1,"content":"http://h/b.png"}]})";
    view_->on_api2wh_AddHomeworkRes(true, "", two);
    // Two tags in the answer become counts 2 with the fixed tag list.
    view_->on_api2wh_AddTagRes(true, "", R"({"id":"L1","tags":[{"id":"t1"},{"id":"t2"}]})");
    const auto sent = roomMessages();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].type, "msg.addHomework");
    EXPECT_EQ(sent[0].message,
              R"({"counts":2,"homeworkContent":"{\"content\":\"http://h/b.png\",\"idx\":1,)"
              R"(\"type\":1}"})");
    EXPECT_TRUE(sent[0].toUids.empty());
    EXPECT_EQ(sent[1].type, "msg.addTag");
    EXPECT_EQ(sent[1].message, "{\"counts\":2,\"tags\":[\"重点\"]}");
    EXPECT_TRUE(sent[1].toUids.empty());
    // A successful result shows no message on the own screen.
    EXPECT_EQ(message(), QString());

    // No more questions than the list holds, or a failure: the message only.
    host_.clear();
    // The list already holds two questions, so the answer with two questions brings nothing new
    // and is refused even with ok set to true.
    for (std::uint32_t i = 0; i < 2; ++i) data()->addHomeworkQuestion(i + 1, {1, i, "u"});
    const struct {
        bool ok;
        bool homework;
        const char* shown;
    } failures[] = {{true, true, "添加作业失败"},
                    {false, true, "添加作业失败"},
                    {false, false, "添加重点失败"}};
    for (const auto& f : failures) {
        hideMessage();
        if (f.homework)
            view_->on_api2wh_AddHomeworkRes(f.ok, "E", two);
        else
            view_->on_api2wh_AddTagRes(f.ok, "E", "{}");
        EXPECT_EQ(message(), QString::fromUtf8(f.shown));
    }
    // None of the failures sends anything to the room.
    EXPECT_TRUE(roomMessages().empty());
}

TEST_F(Homework, RoomMessagesMoveTheCountersOnlyFromTheOwnClientOrATeacher) {
    const std::string hw = R"({"counts":5,"homeworkContent":"{\"content\":\"http://h/q.png\",)"
                           R"(\"idx\":0,\"type\":1}"})";
    // A student peer can send the room anything: nothing moves.
    deliverNotice(kPeer, "msg.addHomework", hw);
    deliverNotice(kPeer, "msg.addTag", R"({"counts":40,"tags":["重点"]})");
    deliverNotice(12345, "msg.addTag", R"({"counts":40})");  // not in the room
    EXPECT_EQ(data()->getHomeworkCount(), 0u);
    EXPECT_EQ(data()->getTagStarCount(), 0u);
    EXPECT_EQ(message(), QString());
    // A count of 0 shows as an empty tip text, as the last test also expects.
    EXPECT_EQ(counter("homework"), QString());

    // The own echo: one entry (counts above the list's length).
    deliverNotice(kOwn, "msg.addHomework", hw);
    EXPECT_EQ(data()->getHomeworkCount(), 1u);
    // The upper-case scheme still matches the notice's lower-case url, so isHomeworkAdded ignores
    // case.
    EXPECT_TRUE(data()->isHomeworkAdded(QStringLiteral("HTTP://h/q.png")));
    EXPECT_EQ(counter("homework"), QStringLiteral("1"));
    EXPECT_EQ(message(), QStringLiteral("老师添加了作业"));

    // The teacher's tag with counts 0 while the count is 4: 5.
    data()->setTagStarCount(4);
    hideMessage();
    deliverNotice(kTeacher, "msg.addTag", R"({"counts":0,"tags":["重点"]})");
    EXPECT_EQ(data()->getTagStarCount(), 5u);
    EXPECT_EQ(counter("tagStar"), QStringLiteral("5"));
    EXPECT_EQ(message(), QStringLiteral("成功添加了重点"));
}

// The class-start homework answer sets the counter to the number of questions. A failed answer
// leaves the counter as it was, an empty list clears it, and none of the three shows a message.
TEST_F(Homework, TheClassStartCountComesFromTheHomeworkAnswer) {
    view_->on_api2wh_GetHomeworkRes(true, "", R"({"questions":[{"idx":0},{"idx":1},{"idx":2}]})");
    EXPECT_EQ(counter("homework"), QStringLiteral("3"));
    view_->on_api2wh_GetHomeworkRes(false, "E", "{}");
    EXPECT_EQ(counter("homework"), QStringLiteral("3"));
    view_->on_api2wh_GetHomeworkRes(true, "", R"({"questions":[]})");
    EXPECT_EQ(counter("homework"), QString());
    EXPECT_EQ(message(), QString());
}

}  // namespace
