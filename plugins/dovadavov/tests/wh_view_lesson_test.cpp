// A lesson through the classroom window, over the fake host channel, media
// library, reporting component and whiteboard server: the host's start, the
// whiteboard login, the teacher's pages and strokes, a break, the teacher's
// stop with a complaint, the goodbye and the window's close. The requests
// that reach the server are read back with the classroom's own message
// classes; the server's messages are written apart from them (the fake
// server and teacher).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QVariant>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "plugins/dovadavov/canvas/zq_page_item.h"
#include "plugins/dovadavov/canvas/zqcanvas.h"
#include "plugins/dovadavov/canvas/zqclass.h"
#include "plugins/dovadavov/core/wh_data.h"
#include "plugins/dovadavov/core/wh_subwincallback.h"
#include "plugins/dovadavov/tests/support/classroom_test.h"
#include "plugins/dovadavov/tests/support/core_host.h"
#include "plugins/dovadavov/tests/support/view_window.h"
#include "plugins/dovadavov/whiteboard/wh_messages.h"
#include "plugins/dovadavov/whiteboard/wh_network.h"
#include "plugins/dovadavov/whiteboard/wh_packet.h"
#include "plugins/dovadavov/window/wh_end_class_prompt.h"
#include "plugins/dovadavov/window/wh_mainwidget.h"
#include "plugins/dovadavov/window/wh_message_bar.h"
#include "plugins/dovadavov/window/wh_test_equipment_prompt.h"
#include "plugins/dovadavov/window/wh_tool_bar.h"
#include "plugins/dovadavov/window/wh_view.h"
#include "plugins/dovadavov/window/wh_yeah_prompt.h"
#include "testing/fake_mediora.h"
#include "testing/fake_stavlo.h"
#include "testing/fake_wb_server.h"
#include "testing/fake_wb_teacher.h"
#include "testing/fake_zelmedia.h"
#include "testing/log_capture.h"

namespace {

using dovadavov_test::ClassroomTest;
using dovadavov_test::CoreHost;
using orvtest::FakeMediora;
using orvtest::FakeZelMedia;
using orvtest::WbFrame;
using orvtest::WbWriter;

constexpr std::uint32_t kStudent = 7;
constexpr std::uint32_t kTeacher = 9;
constexpr std::uint32_t kSub = 66;
constexpr const char* kSession = "a-b-70";
constexpr std::uint32_t kKeepAlive = 1862;

// A request as the classroom's decoder reads it: the header, then the
// message class; the frame must be read to its last byte.
template <class Packet>
Packet decodeRequest(const WbFrame& frame) {
    ZQUnPack up(frame.bytes.data(), frame.bytes.size());
    WHPacketHeader header;
    EXPECT_TRUE(popWHPacketHeader(up, header));
    EXPECT_EQ(header.length, frame.bytes.size());
    EXPECT_EQ(whMessageNumber(header.uri), frame.number());
    EXPECT_EQ(header.resCode, kWHResultOk);
    Packet p;
    p.unmarshal(up);
    EXPECT_FALSE(up.hasError());
    EXPECT_EQ(up.popFetch(1), nullptr) << "bytes after the message";
    return p;
}

// The server's class duration broadcast (2014): the class has run that long.
std::string classDuration(std::uint32_t seconds) {
    WbWriter w;
    w.str(kSession).u32(kSub).u32(2).u8('0').u32(seconds).u32(0).u32(0).str("").u64(0);
    return w.frame(2014);
}

// The server's class status broadcast (2028): state 1 class, 0 break, with
// the breaks taken so far (seconds of the server clock).
std::string classStatus(std::uint8_t state,
                        const std::vector<std::pair<std::uint64_t, std::uint64_t>>& breaks) {
    WbWriter w;
    w.str(kSession).u32(kSub).u32(0).u16(0).u64(0).u64(0).u8(state);
    w.u32(static_cast<std::uint32_t>(breaks.size()));
    for (const auto& [begin, end] : breaks) w.u64(begin).u64(end);
    return w.frame(2028);
}

// The window of one lesson: the plug-in driven through its entries, its
// whiteboard packets answered by the fake server without a socket, on this
// thread (no timer of the client needs to run).
class ViewLessonBase : public ClassroomTest {
protected:
    struct Setup {
        // The lesson's whiteboard session from the web API: restored, not
        // created.
        std::string sessionId;
        // Requests whose answer never comes.
        std::vector<std::uint32_t> dropped;
    };

    void start(const Setup& setup) {
        FakeZelMedia::get().reset();
        FakeMediora::get().reset();
        FakeMediora::get().setDeviceCounts(1, 1, 1);
        manualClock();
        server_.scriptLesson({});
        for (const std::uint32_t n : setup.dropped)
            server_.fault(n, orvtest::FakeWbServer::Fault::Drop);
        host_.setKind2Relay([this](const std::string& bytes) { server_.handle(bytes); });
        host_.sendCommand("user.UserInfo", {{"uid", kStudent},
                                            {"role", 1},
                                            {"studentDisplayName", "Ann"},
                                            {"teacherDisplayName", "Bo"}});
        host_.sendCommand("user.SetCurrentClassInfo", {{"lessonId", "L1"},
                                                       {"studentuid", kStudent},
                                                       {"teacheruid", kTeacher},
                                                       {"topic", "topic-1"},
                                                       {"mediaId", "1234567890"},
                                                       {"sessionId", setup.sessionId},
                                                       {"lessonFrom", "1"},
                                                       {"local", 0},
                                                       {"beginTime", "1700000000"},
                                                       {"endTime", "1700005400"}});
        host_.sendCommand("channel.channelInfo", {{"channelid", kSub}, {"topid", 1}});
        view_ = dovadavov_test::openClassroomView(host_);
        ASSERT_NE(view_, nullptr);
        host_.clear();
        host_.sendCommand("app.canWorking", nlohmann::json::object());
        pump();
    }

    void TearDown() override {
        // The media library's answers and the view's queued calls run while
        // the plug-in is still there (a test that unloads it clears view_).
        if (view_) pump();
        FakeZelMedia::get().reset();
        FakeMediora::get().reset();
        ClassroomTest::TearDown();
    }

    // Runs the queued calls and hands the server's answers to the plug-in
    // until neither side has more (bounded).
    void pump() {
        for (int round = 0; round < 100; ++round) {
            for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
            const std::vector<std::string> out = server_.takeOutbox();
            if (out.empty()) return;
            for (const std::string& frame : out) host_.sendKind2(frame);
        }
        ADD_FAILURE() << "the client and the server did not come to rest";
    }
    void receive(const std::string& frame) {
        server_.push(frame);
        pump();
    }

    // Message numbers of the requests since the last call, keep-alives left
    // out (they run on the client's timer).
    std::vector<std::uint32_t> takeRequests() {
        std::vector<std::uint32_t> r;
        for (const WbFrame& f : server_.frames())
            if (f.number() != kKeepAlive) r.push_back(f.number());
        server_.clearFrames();
        return r;
    }
    std::vector<std::string> reportDescs() const {
        std::vector<std::string> r;
        for (const auto& c : stavlo_.calls("ZelRpt_UpLog")) {
            EXPECT_EQ(c.args[0], "L1");
            EXPECT_EQ(c.args[2], "22");
            r.push_back(c.args[3]);
        }
        return r;
    }
    std::size_t closedCount() const { return host_.messagesOf("app.closed").size(); }
    std::size_t mediaCalls(const char* fn) const { return FakeMediora::get().callsOf(fn).size(); }
    WHNetWork* net() const { return host_.root()->getWHNetWork(); }
    WHData* data() const { return host_.root()->getWHData(); }
    ZQClass* zq() const { return host_.root()->getZQClass(); }

    orvtest::FakeStavlo stavlo_;
    orvtest::FakeWbServer server_;
    CoreHost host_;
    WHView* view_ = nullptr;
    orvtest::WbTeacher teacher_{kSession, kSub, kTeacher};
};

// --- the lesson end to end ----------------------------------------------------

class ViewLesson : public ViewLessonBase {};

TEST_F(ViewLesson, FromTheHostsStartToTheClosedWindow) {
    // The host's start: login, a new whiteboard session, the class starts.
    ASSERT_NO_FATAL_FAILURE(start({}));
    const std::vector<std::uint32_t> opening = takeRequests();
    for (const std::uint32_t n : {1856u, 1924u, 1850u, 1991u, 2029u})
        EXPECT_EQ(std::count(opening.begin(), opening.end(), n), 1) << n;
    EXPECT_EQ(data()->getSession(), kSession);
    EXPECT_EQ(net()->getState(), Online);
    EXPECT_FALSE(view_->isLocked());
    EXPECT_EQ(view_->prompt(), nullptr);
    EXPECT_EQ(mediaCalls("ZelMedia_InitWithProjectType"), 1u);
    EXPECT_EQ(mediaCalls("ZelMedia_JoinGroup"), 1u);
    EXPECT_EQ(view_->barInfo().lessonState, 1);  // the teacher is in the room
    ASSERT_GE(zq()->pageCount(), 1);

    // The teacher's begin notice is agreed to.
    receive(teacher_.beginClass("rb"));
    const auto begin = server_.frames(2004);
    ASSERT_EQ(begin.size(), 1u);
    const StopClassAckReqPacket agree = decodeRequest<StopClassAckReqPacket>(begin[0]);
    EXPECT_EQ(agree.ack_type, 3);
    EXPECT_EQ(agree.to_uid, kTeacher);
    EXPECT_EQ(agree.req_id, "rb");
    EXPECT_EQ(agree.session_id, kSession);
    takeRequests();

    // A page and three strokes of the teacher's, the last undone.
    const std::string page = "1700000000100_9_blank_0_0_0";
    receive(teacher_.addFrame(page, "{}"));
    std::vector<std::string> strokes;
    for (int i = 0; i < 3; ++i) {
        strokes.push_back(teacher_.nextPaintId());
        receive(teacher_.stroke(page, strokes.back(),
                                {{1000 + i * 100, 2000}, {3000, 4000 + i * 100}, {5000, 6000}}));
    }
    receive(teacher_.undo(page, {strokes[2]}));
    ZQPageItem* item = zq()->pageItem(QString::fromStdString(page));
    ASSERT_NE(item, nullptr);
    ASSERT_NE(item->canvas(), nullptr);
    EXPECT_EQ(item->canvas()->displayList().size(), 2u);
    EXPECT_EQ(item->canvas()->undoneList().size(), 1u);

    // 45 minutes into the 90-minute lesson the student asks for a break;
    // the server's break state shows the countdown, the class state hides it.
    receive(classDuration(45 * 60));
    takeRequests();
    emit view_->toolBar()->sigGotoBreakClick();
    pump();
    const auto asked = server_.frames(2024);
    ASSERT_EQ(asked.size(), 1u);
    const StartClassBreakReqPacket breakReq = decodeRequest<StartClassBreakReqPacket>(asked[0]);
    EXPECT_EQ(breakReq.uid, kStudent);
    EXPECT_EQ(breakReq.session_id, kSession);
    EXPECT_EQ(breakReq.subchannel_id, kSub);
    const auto now = static_cast<std::uint64_t>(getServerTimeMs() / 1000);
    receive(classStatus(0, {{now - 90, now + 510}}));
    EXPECT_TRUE(view_->messageBar()->isVisible());
    EXPECT_EQ(view_->messageBar()->remainingSeconds(), 510);
    receive(classStatus(1, {{now - 90, now + 510}}));
    EXPECT_FALSE(view_->messageBar()->isVisible());
    takeRequests();

    // The teacher stops the class; the student complains and confirms.
    receive(teacher_.stopClass("r9", "class over"));
    ASSERT_NE(view_->yeahPrompt2(), nullptr);
    ASSERT_TRUE(view_->yeahPrompt2()->isVisible());
    EXPECT_EQ(view_->yeahPrompt2()->type(), 36);
    EXPECT_TRUE(view_->isLocked());
    view_->yeahPrompt2()->on_btn1_clicked();
    pump();
    ASSERT_NE(view_->yeahPrompt(), nullptr);
    ASSERT_TRUE(view_->yeahPrompt()->isVisible());
    EXPECT_EQ(view_->yeahPrompt()->type(), 37);
    EXPECT_TRUE(takeRequests().empty());
    view_->yeahPrompt()->on_btn2_clicked();
    pump();
    const auto acks = server_.frames(2010);
    ASSERT_EQ(acks.size(), 1u);
    const StopClassAckReqPacket ack = decodeRequest<StopClassAckReqPacket>(acks[0]);
    EXPECT_EQ(ack.ack_type, 2);
    EXPECT_EQ(ack.to_uid, kTeacher);
    EXPECT_EQ(ack.req_id, "r9");
    EXPECT_EQ(ack.ack, "agree stop class");
    EXPECT_EQ(ack.session_id, kSession);
    EXPECT_EQ(ack.subchannel_id, kSub);

    // The goodbye; its button closes the window.
    ASSERT_NE(view_->goodByePrompt(), nullptr);
    ASSERT_TRUE(view_->goodByePrompt()->isVisible());
    EXPECT_TRUE(view_->isLocked());
    EXPECT_EQ(closedCount(), 0u);
    EXPECT_TRUE(reportDescs().empty());
    EXPECT_EQ(mediaCalls("ZelMedia_LeaveGroup"), 0u);
    view_->goodByePrompt()->on_btn1_clicked();
    pump();
    EXPECT_EQ(closedCount(), 1u);
    EXPECT_EQ(reportDescs(), std::vector<std::string>{"stopClass Goodbye7"});
    EXPECT_EQ(mediaCalls("ZelMedia_LeaveGroup"), 1u);
    EXPECT_FALSE(view_->isLocked());

    // Whatever was still queued runs: still one of each.
    pump();
    EXPECT_EQ(closedCount(), 1u);
    EXPECT_EQ(stavlo_.calls("ZelRpt_UpLog").size(), 1u);
    EXPECT_EQ(mediaCalls("ZelMedia_LeaveGroup"), 1u);
}

// The student leaves before the media library has answered the class
// start; the host unloads the plug-in on "app.closed", and the answer that
// comes afterwards finds nothing.
TEST_F(ViewLesson, AMediaAnswerAfterTheWindowWentIsDropped) {
    ASSERT_NO_FATAL_FAILURE(start({}));
    const int fired = FakeMediora::get().fired();
    emit net()->sigNetCmd(3, 0, 0, QVariant(), QVariant());  // a second login answer
    ASSERT_EQ(mediaCalls("ZelMedia_InitWithProjectType"), 2u);
    view_->on_exitClassPage();
    view_->yeahPrompt()->on_btn2_clicked();
    EXPECT_EQ(closedCount(), 1u);
    host_.uninit();
    view_ = nullptr;
    for (int i = 0; i < 3 && FakeMediora::get().fired() == fired; ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(FakeMediora::get().fired(), fired + 1);
}

// The host stops the class ("app.stopclass"): the window leaves the media
// group and the media library at once, not when it is destroyed, once each.
TEST_F(ViewLesson, TheHostsStopLeavesTheMediaSessionOnce) {
    ASSERT_NO_FATAL_FAILURE(start({}));
    ASSERT_EQ(mediaCalls("ZelMedia_JoinGroup"), 1u);
    ASSERT_GE(zq()->pageCount(), 1);
    orvtest::LogCapture log;
    host_.sendCommand("app.stopclass", nlohmann::json::object());
    pump();
    EXPECT_EQ(mediaCalls("ZelMedia_LeaveGroup"), 1u);
    EXPECT_EQ(mediaCalls("ZelMedia_DeInit"), 1u);
    EXPECT_EQ(log.count(u"leaveGroupon_Destroy begin"), 1u);

    // The window goes afterwards: nothing more to leave.
    host_.uninit();
    view_ = nullptr;
    QCoreApplication::processEvents();
    EXPECT_EQ(mediaCalls("ZelMedia_LeaveGroup"), 1u);
    EXPECT_EQ(mediaCalls("ZelMedia_DeInit"), 1u);
}

// --- prompt answers on the wire --------------------------------------------

// What brings the prompt up.
enum class Raise {
    LoginTimeout,    // the login's answer never came
    CreateTimeout,   // nor the new session's
    RestoreTimeout,  // nor the restored session's
    TeacherStop,
    Exit,       // the exit button
    NormalEnd,  // the yes/no prompt of a normal end (31)
    EarlyEnd,   // the yes/no prompt of an early end (32)
};

enum class Widget { Generic, YesNo, YesNo2, EndClass, Goodbye };

// One answer: the prompt that must be up, its type (prompts only), the
// command (3 time-out, 4 first button, 5 second button, 6 close) and, for
// the end-class prompt, the reason chosen first (0 none).
struct Answer {
    Widget widget;
    int type;
    int command;
    int reason = 0;
};

class ViewAnswers : public ViewLessonBase {
protected:
    void raise(Raise r) {
        Setup setup;
        switch (r) {
            case Raise::LoginTimeout:
                setup.dropped = {1856};
                break;
            case Raise::CreateTimeout:
                setup.dropped = {1850};
                break;
            case Raise::RestoreTimeout:
                setup.sessionId = "s-restore";
                setup.dropped = {1930};
                break;
            default:
                break;
        }
        ASSERT_NO_FATAL_FAILURE(start(setup));
        takeRequests();
        // The client's time-outs end in these results (its timers are not
        // run here).
        switch (r) {
            case Raise::LoginTimeout:
                emit net()->sigNetCmd(3, -1000, 0, QVariant(), QVariant());
                break;
            case Raise::CreateTimeout:
                emit net()->sigNetCmd(4106, -1000, 0, QVariant(), QVariant());
                break;
            case Raise::RestoreTimeout:
                emit net()->sigNetCmd(4107, -1000, 0, QVariant(), QVariant());
                break;
            case Raise::TeacherStop:
                server_.push(teacher_.stopClass("r9", "class over"));
                break;
            case Raise::Exit:
                emit view_->toolBar()->sigExitClassClick();
                break;
            case Raise::NormalEnd:
            case Raise::EarlyEnd:
                view_->showYeahPrompt(r == Raise::NormalEnd ? 31 : 32, QString(),
                                      QStringLiteral("end?"), QStringLiteral("a"),
                                      QStringLiteral("b"), QVariant(), QVariant(), 230, 150);
                break;
        }
        pump();
        ASSERT_TRUE(view_->isLocked());
        EXPECT_TRUE(takeRequests().empty());
    }

    void answer(const Answer& a) {
        SCOPED_TRACE("answer " + std::to_string(a.type) + " " + std::to_string(a.command));
        WHYeahPrompt* prompt = nullptr;
        switch (a.widget) {
            case Widget::Generic:
                prompt = view_->prompt();
                break;
            case Widget::YesNo:
                prompt = view_->yeahPrompt();
                break;
            case Widget::YesNo2:
                prompt = view_->yeahPrompt2();
                break;
            case Widget::EndClass: {
                WHEndClassPrompt* p = view_->endClassPrompt();
                ASSERT_NE(p, nullptr);
                ASSERT_TRUE(p->isVisible());
                const std::function<void()> choose[] = {[] {}, [p] { p->on_radioBtn1_clicked(); },
                                                        [p] { p->on_radioBtn2_clicked(); },
                                                        [p] { p->on_radioBtn3_clicked(); }};
                choose[a.reason]();
                press(
                    a.command, [p] { p->on_timeout_close(); }, [p] { p->on_btn1_clicked(); },
                    [p] { p->on_btn2_clicked(); }, [p] { p->on_btnClose_clicked(); });
                return;
            }
            case Widget::Goodbye: {
                WHGoodByePrompt* p = view_->goodByePrompt();
                ASSERT_NE(p, nullptr);
                ASSERT_TRUE(p->isVisible());
                ASSERT_TRUE(view_->isLocked());
                if (a.command == 6) {
                    // The goodbye has no close button: the answer as it comes.
                    emit p->sigCmd(6, 0);
                    pump();
                    return;
                }
                press(
                    a.command, [p] { p->on_timeout_close(); }, [p] { p->on_btn1_clicked(); }, {},
                    {});
                return;
            }
        }
        ASSERT_NE(prompt, nullptr);
        ASSERT_TRUE(prompt->isVisible());
        ASSERT_TRUE(view_->isLocked());
        EXPECT_EQ(prompt->type(), a.type);
        press(
            a.command, [prompt] { prompt->on_timeout_close(); },
            [prompt] { prompt->on_btn1_clicked(); }, [prompt] { prompt->on_btn2_clicked(); },
            [prompt] { prompt->on_btnClose_clicked(); });
    }

    // Command 3..6 through the widget's own slot.
    void press(int command, const std::function<void()>& timeout,
               const std::function<void()>& first, const std::function<void()>& second,
               const std::function<void()>& close) {
        const std::function<void()>* slot[] = {&timeout, &first, &second, &close};
        ASSERT_TRUE(command >= 3 && command <= 6);
        ASSERT_TRUE(*slot[command - 3]);
        (*slot[command - 3])();
        pump();
    }
};

struct AnswerCase {
    const char* name;
    Raise raise;
    std::vector<Answer> answers;
    // Requests sent after the prompt came up, in order.
    std::vector<std::uint32_t> requests;
    int ackType;  // of the stop acknowledgement (2010); 0 none
    // The student's own stop request (2008): reason and text.
    int stopReason;
    const char* stopText;
    // Close reasons of the log reports, in order.
    std::vector<std::string> reports;
    bool closed;
};

void PrintTo(const AnswerCase& c, std::ostream* os) {
    *os << c.name;
}

const char* const kBusy = "exit because the student is busy with his trouble";

const std::vector<AnswerCase>& answerCases() {
    using W = Widget;
    const std::string why = std::string("QuitClass_ABNormal_DoWithReason ") + kBusy;
    // clang-format off
    static const std::vector<AnswerCase> cases = {
        // A retry that is answered goes on with the class.
        {"LoginRetried", Raise::LoginTimeout, {{W::Generic, 13, 5}},
         {1856, 1924, 1850, 1865, 1991, 2029}, 0, -1, nullptr, {}, false},
        {"LoginGivenUp", Raise::LoginTimeout, {{W::Generic, 13, 4}},
         {}, 0, -1, nullptr, {"StopClass_LoginFail"}, true},
        {"CreateRetried", Raise::CreateTimeout, {{W::Generic, 26, 5}},
         {1850, 1865, 1991, 2029}, 0, -1, nullptr, {}, false},
        {"CreateClosed", Raise::CreateTimeout, {{W::Generic, 26, 6}},
         {}, 0, -1, nullptr, {"StopClass_CreateSessionFail"}, true},
        {"RestoreRetried", Raise::RestoreTimeout, {{W::Generic, 27, 5}},
         {1930, 1991, 2029}, 0, -1, nullptr, {}, false},
        {"RestoreTimedOut", Raise::RestoreTimeout, {{W::Generic, 27, 3}},
         {}, 0, -1, nullptr, {"StopClass_RestoreSessionFail"}, true},
        {"StopAgreed", Raise::TeacherStop, {{W::YesNo2, 36, 5}, {W::Goodbye, 0, 4}},
         {2010}, 1, -1, nullptr, {"Goodbye"}, true},
        {"StopClosed", Raise::TeacherStop, {{W::YesNo2, 36, 6}, {W::Goodbye, 0, 3}},
         {2010}, 1, -1, nullptr, {"Goodbye"}, true},
        {"StopTimedOutGoodbyeDismissed", Raise::TeacherStop,
         {{W::YesNo2, 36, 3}, {W::Goodbye, 0, 6}},
         {2010}, 1, -1, nullptr, {}, false},
        {"StopComplained", Raise::TeacherStop,
         {{W::YesNo2, 36, 4}, {W::YesNo, 37, 5}, {W::Goodbye, 0, 4}},
         {2010}, 2, -1, nullptr, {"Goodbye"}, true},
        {"ComplaintCancelledThenAgreed", Raise::TeacherStop,
         {{W::YesNo2, 36, 4}, {W::YesNo, 37, 4}, {W::YesNo2, 36, 5}, {W::Goodbye, 0, 4}},
         {2010}, 1, -1, nullptr, {"Goodbye"}, true},
        {"ComplaintClosedThenConfirmed", Raise::TeacherStop,
         {{W::YesNo2, 36, 4}, {W::YesNo, 37, 6}, {W::YesNo2, 36, 4}, {W::YesNo, 37, 5},
          {W::Goodbye, 0, 3}},
         {2010}, 2, -1, nullptr, {"Goodbye"}, true},
        {"ExitConfirmed", Raise::Exit, {{W::YesNo, 35, 5}},
         {}, 0, -1, nullptr, {"StudentExitClass"}, true},
        {"ExitCancelled", Raise::Exit, {{W::YesNo, 35, 4}},
         {}, 0, -1, nullptr, {}, false},
        // The server's answer to the student's stop brings the goodbye.
        {"NormalEndStopsTheClass", Raise::NormalEnd, {{W::YesNo, 31, 5}, {W::Goodbye, 0, 4}},
         {2008}, 0, 0, "exit as usual", {"QuitClass_Normal", "Goodbye"}, true},
        {"NormalLeave", Raise::NormalEnd, {{W::YesNo, 31, 4}},
         {}, 0, -1, nullptr, {"LeaveClass_Normal"}, true},
        {"EarlyEndWithAReason", Raise::EarlyEnd,
         {{W::YesNo, 32, 5}, {W::EndClass, 0, 5, 2}, {W::Goodbye, 0, 4}},
         {2008}, 0, 2, kBusy, {why, "Goodbye"}, true},
        {"EarlyEndCancelled", Raise::EarlyEnd, {{W::YesNo, 32, 5}, {W::EndClass, 0, 4, 1}},
         {}, 0, -1, nullptr, {}, false},
    };
    // clang-format on
    return cases;
}

class ViewAnswerTable : public ViewAnswers, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(ViewAnswerTable, RequestsReportsAndClose) {
    const AnswerCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(raise(c.raise));
    for (const Answer& a : c.answers) ASSERT_NO_FATAL_FAILURE(answer(a));
    EXPECT_FALSE(view_->isLocked());

    const std::vector<WbFrame> sent = server_.frames();
    EXPECT_EQ(takeRequests(), c.requests);
    for (const WbFrame& f : sent) {
        if (f.number() == 2010) {
            const auto ack = decodeRequest<StopClassAckReqPacket>(f);
            EXPECT_EQ(ack.ack_type, c.ackType);
            EXPECT_EQ(ack.to_uid, kTeacher);
            EXPECT_EQ(ack.req_id, "r9");
            EXPECT_EQ(ack.session_id, kSession);
        } else if (f.number() == 2008) {
            const auto stop = decodeRequest<StopClassReqPacket>(f);
            EXPECT_EQ(static_cast<int>(stop.reason), c.stopReason);
            EXPECT_EQ(stop.reason_msg, c.stopText);
            EXPECT_EQ(stop.session_id, kSession);
        } else if (f.number() == 1930) {
            EXPECT_EQ(decodeRequest<SessionReqPacket>(f).topic, "s-restore");
        } else if (f.number() == 1850) {
            EXPECT_EQ(decodeRequest<SessionReqPacket>(f).topic, "topic-1");
        }
    }
    std::vector<std::string> reports;
    for (const std::string& r : c.reports) reports.push_back("stopClass " + r + "7");
    EXPECT_EQ(reportDescs(), reports);
    EXPECT_EQ(mediaCalls("ZelMedia_LeaveGroup"), reports.size());
    EXPECT_EQ(closedCount(), c.closed ? 1u : 0u);
    // A retry that is answered brings the class back.
    const bool timeout = c.raise == Raise::LoginTimeout || c.raise == Raise::CreateTimeout ||
                         c.raise == Raise::RestoreTimeout;
    if (timeout && !c.closed) {
        EXPECT_FALSE(data()->getSession().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, ViewAnswerTable, ::testing::ValuesIn(answerCases()),
                         [](const ::testing::TestParamInfo<AnswerCase>& info) {
                             return std::string(info.param.name);
                         });

// --- the teacher's stop behind another prompt --------------------------------

// The prompt that is up when the stop comes, and the answer that takes it
// away without ending the class.
enum class Locker { ExitPrompt, PushMessage, EndClassPrompt, DeviceTest };

struct LockedCase {
    const char* name;
    Locker locker;
    bool complain;
};

void PrintTo(const LockedCase& c, std::ostream* os) {
    *os << c.name;
}

class ViewLockedStop : public ViewAnswers, public ::testing::WithParamInterface<LockedCase> {};

TEST_P(ViewLockedStop, TheNoticeFollowsAndIsAcknowledgedOnTheWire) {
    const LockedCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(start({}));
    takeRequests();
    switch (c.locker) {
        case Locker::ExitPrompt:
            view_->on_exitClassPage();
            break;
        case Locker::PushMessage:
            view_->onS2CPushMessage(0, QStringLiteral("notice"));
            break;
        case Locker::EndClassPrompt:
            view_->onEndClass();
            break;
        case Locker::DeviceTest:
            // The speaker went: the device check comes up.
            FakeMediora::get().setDeviceCounts(1, 1, 0);
            view_->on_mediaInitSuccess();
            break;
    }
    pump();
    ASSERT_TRUE(view_->isLocked());

    receive(teacher_.stopClass("r9", "class over"));
    EXPECT_TRUE(!view_->yeahPrompt2() || !view_->yeahPrompt2()->isVisible());
    EXPECT_TRUE(takeRequests().empty());

    switch (c.locker) {
        case Locker::ExitPrompt:
            ASSERT_NO_FATAL_FAILURE(answer({Widget::YesNo, 35, 4}));
            break;
        case Locker::PushMessage:
            ASSERT_NO_FATAL_FAILURE(answer({Widget::Generic, 18, 5}));
            break;
        case Locker::EndClassPrompt:
            ASSERT_NO_FATAL_FAILURE(answer({Widget::EndClass, 0, 4}));
            break;
        case Locker::DeviceTest: {
            ASSERT_NE(view_->testEquipmentPrompt(), nullptr);
            FakeMediora::get().setDeviceCounts(1, 1, 1);
            view_->testEquipmentPrompt()->on_checkbtn_clicked();
            pump();
            break;
        }
    }

    // The notice is up now, and its answer reaches the server.
    if (c.complain) {
        ASSERT_NO_FATAL_FAILURE(answer({Widget::YesNo2, 36, 4}));
        ASSERT_NO_FATAL_FAILURE(answer({Widget::YesNo, 37, 5}));
    } else {
        ASSERT_NO_FATAL_FAILURE(answer({Widget::YesNo2, 36, 5}));
    }
    const auto acks = server_.frames(2010);
    ASSERT_EQ(acks.size(), 1u);
    const auto ack = decodeRequest<StopClassAckReqPacket>(acks[0]);
    EXPECT_EQ(ack.ack_type, c.complain ? 2 : 1);
    EXPECT_EQ(ack.to_uid, kTeacher);
    EXPECT_EQ(ack.req_id, "r9");
    ASSERT_NO_FATAL_FAILURE(answer({Widget::Goodbye, 0, 4}));
    EXPECT_EQ(reportDescs(), std::vector<std::string>{"stopClass Goodbye7"});
    EXPECT_EQ(closedCount(), 1u);
}

// The begin notice needs no answer of the student's: it is agreed to at
// once, whatever prompt is up.
TEST_F(ViewAnswers, TheBeginNoticeIsAgreedToBehindAPrompt) {
    ASSERT_NO_FATAL_FAILURE(start({}));
    view_->on_exitClassPage();
    takeRequests();
    receive(teacher_.beginClass("rb"));
    const auto begin = server_.frames(2004);
    ASSERT_EQ(begin.size(), 1u);
    const auto agree = decodeRequest<StopClassAckReqPacket>(begin[0]);
    EXPECT_EQ(agree.ack_type, 3);
    EXPECT_EQ(agree.ack, "agree begin class");
    EXPECT_EQ(agree.req_id, "rb");
    EXPECT_TRUE(view_->isLocked());
    ASSERT_NO_FATAL_FAILURE(answer({Widget::YesNo, 35, 4}));
    EXPECT_EQ(closedCount(), 0u);
}

// The student leaves while the teacher's stop waits behind the exit prompt:
// the window closes once, and no notice comes up on it afterwards.
TEST_F(ViewAnswers, AStopWaitingBehindTheExitEndsWithTheExit) {
    ASSERT_NO_FATAL_FAILURE(start({}));
    view_->on_exitClassPage();
    receive(teacher_.stopClass("r9", "class over"));
    takeRequests();
    ASSERT_NO_FATAL_FAILURE(answer({Widget::YesNo, 35, 5}));
    EXPECT_TRUE(!view_->yeahPrompt2() || !view_->yeahPrompt2()->isVisible());
    EXPECT_FALSE(view_->isLocked());
    EXPECT_EQ(closedCount(), 1u);
    EXPECT_EQ(reportDescs(), std::vector<std::string>{"stopClass StudentExitClass7"});
    EXPECT_EQ(mediaCalls("ZelMedia_LeaveGroup"), 1u);
    EXPECT_TRUE(takeRequests().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Lockers, ViewLockedStop,
    ::testing::Values(LockedCase{"ExitPromptComplaint", Locker::ExitPrompt, true},
                      LockedCase{"ExitPromptAgreed", Locker::ExitPrompt, false},
                      LockedCase{"PushMessageComplaint", Locker::PushMessage, true},
                      LockedCase{"PushMessageAgreed", Locker::PushMessage, false},
                      LockedCase{"EndClassPromptComplaint", Locker::EndClassPrompt, true},
                      LockedCase{"EndClassPromptAgreed", Locker::EndClassPrompt, false},
                      LockedCase{"DeviceTestComplaint", Locker::DeviceTest, true},
                      LockedCase{"DeviceTestAgreed", Locker::DeviceTest, false}),
    [](const ::testing::TestParamInfo<LockedCase>& info) { return std::string(info.param.name); });

}  // namespace
