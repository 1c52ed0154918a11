// Server messages of class control, class breaks and users, and the
// message table: what reaches the class data and the signals.
#include <gtest/gtest.h>

#include <set>

#include "plugins/dovadavov/tests/support/wh_network_support.h"
#include "testing/log_capture.h"

namespace dovadavov_test {
namespace {

// Every test here starts with the client online through goOnline(), so each packet is checked
// against a held session and channel. The packets built to name session q-q-1 or subchannel 67 are
// the ones set up to be ignored.
class WHServerMessagesTest : public WHNetworkTest {
protected:
    void SetUp() override {
        WHNetworkTest::SetUp();
        goOnline();
    }
};

// Both begin packets, with and without the tail, give the same signal. A stop reply ends the class
// with sigByeBye only when its req_id equals the one this client's own c2s_stopClass sent. An
// empty id before that request and id 77 after it raise nothing.
TEST_F(WHServerMessagesTest, ClassControlMulticastsAndReplies) {
    const auto p = pythonPackets({
        {"begin", "BeginClassMulticast(from_uid=9, req_id=b'r1')"},
        {"beginNoTail", "BeginClassMulticast(from_uid=9, req_id=b'r1', tail=False)"},
        {"stop", "StopClassMulticast(from_uid=9, reason=4, req_id=b'r2')"},
        {"stopRespEmpty", "ClassReqResp(2009, req_id=b'')"},
        {"stopRespOther", "ClassReqResp(2009, req_id=b'77')"},
        {"stopResp", "ClassReqResp(2009, req_id=b'1000000')"},
        {"endOther", "EndSessionNotice(subchannel_id=67)"},
        {"end", "EndSessionNotice()"},
    });
    deliver(*net, p.at("begin"));
    deliver(*net, p.at("beginNoTail"));
    deliver(*net, p.at("stop"));
    EXPECT_EQ(signalLog.events,
              (std::vector<std::string>{"sigBeginClass 9 r1", "sigBeginClass 9 r1",
                                        "sigStopClass 9 r2 4"}));
    // Clearing here lets the next checks see only what the stop replies raise.
    signalLog.events.clear();
    // Before this client asked to stop, no stop reply ends the class.
    deliver(*net, p.at("stopRespEmpty"));
    net->c2s_stopClass(1, "bye");  // req_id "1000000"
    deliver(*net, p.at("stopRespOther"));
    EXPECT_TRUE(signalLog.events.empty());
    deliver(*net, p.at("stopResp"));
    EXPECT_EQ(signalLog.events, (std::vector<std::string>{"sigByeBye"}));

    orvtest::LogCapture log;
    // signalLog still holds the sigByeBye from the matching stop reply. Hence the count of 1 after
    // the notice for subchannel 67, and 2 after the one for the current channel.
    deliver(*net, p.at("endOther"));
    EXPECT_EQ(log.count(u"jvloginfo: WHNetWork::s2c_EndSessionNotice not current channel packet."),
              1u);
    EXPECT_EQ(signalLog.count("sigByeBye"), 1u);
    deliver(*net, p.at("end"));
    EXPECT_EQ(signalLog.count("sigByeBye"), 2u);
}

// Three broadcasts for the current session arrive 60000 ms and then 60001 ms apart. Only the gap
// over 60000 is recorded as a delay. All three reach setClassDuration, while the one naming
// session q-q-1 adds no call.
TEST_F(WHServerMessagesTest, DurationBroadcastDelayWatchAndStatus) {
    const auto p = pythonPackets({{"d", "ClassDurationBroadcast()"},
                                  {"other", "ClassDurationBroadcast(session_id=b'q-q-1')"}});
    deliver(*net, p.at("d"));  // the watch starts here (or took this tick)
    owner.elk.clear();
    manualClock().advanceMs(60000);
    deliver(*net, p.at("d"));
    EXPECT_TRUE(owner.elkOf("durationnotifydelay").empty());
    manualClock().advanceMs(60001);
    deliver(*net, p.at("d"));
    const auto delays = owner.elkOf("durationnotifydelay");
    ASSERT_EQ(delays.size(), 1u);
    // The clock starts at tick 1,000,000, so 1,060,000 is the tick of the previous broadcast,
    // where the late gap begins.
    EXPECT_EQ(delays[0].startTick, 1'060'000u);
    EXPECT_EQ(delays[0].ext,
              "s2c_ClassDurationBroadcast session_id=a-b-70 subchannel_id=66 flag_bit=2 early=0 "
              "duration=3600 left_duration=1800 reserve=rs");
    EXPECT_EQ(owner.calls, std::vector<std::string>(3, "setClassDuration 2 48 3600 1800 5 rs"));
    deliver(*net, p.at("other"));
    EXPECT_EQ(owner.calls.size(), 3u);
}

TEST_F(WHServerMessagesTest, ClassBreaksReachTheClassData) {
    const auto p = pythonPackets({
        {"change", "ClassStatusChangeBroadcast(class_status=2, breaks=((100, 200), (300, 400)))"},
        {"info", "ClassBreakInfoResp(resp_code=7, session_id=b'q', class_status=1, breaks=())"},
        {"start", "ReplyKept(2025)"},
    });
    deliver(*net, p.at("change"));
    deliver(*net, p.at("info"));  // neither session nor result code is checked
    deliver(*net, p.at("start"));
    // The status change gives both break ranges. The break info reply is applied with status 1 and
    // no ranges despite its code 7 and session q. The third packet adds no call.
    EXPECT_EQ(owner.calls, (std::vector<std::string>{"setClassBreakInfo 2 100-200 300-400",
                                                     "setClassBreakInfo 1"}));
}

// c2s_getUserList takes sequence id 1, so the list reply carrying 1 is applied while the one
// carrying 0 adds no call. The info change carries terminal 5 when the packet names it.
TEST_F(WHServerMessagesTest, UsersReachTheClassData) {
    net->c2s_getUserList();  // seq 1
    const auto p = pythonPackets({
        {"inout",
         "UserInOutBroadcast(uid=9, action_type=1, terminal_id=7, "
         "users=((9, 3, 7, b'{}'), (7001, 2, 3000, b'{}')))"},
        {"info", "UserInfoChangeBroadcast(uid=9, status=b'{\"MicOn\":true}')"},
        {"info5", "UserInfoChangeBroadcast(uid=9, status=b'{}', terminal_id=5)"},
        {"listStale", "UserListResp(wb_seq_id=0)"},
        {"list", "UserListResp(users=((9, 3, 7, b's'),), wb_seq_id=1)"},
    });
    for (const char* n : {"inout", "info", "info5", "listStale", "list"}) deliver(*net, p.at(n));
    EXPECT_EQ(owner.calls, (std::vector<std::string>{
                               "userInOutChange 9 7 1 2", "uerInfoChange 9 3000 {\"MicOn\":true}",
                               "uerInfoChange 9 5 {}", "userListChange 9/3/7/s"}));
}

// A tag with unreadable JSON still calls addTagStar, with count 0. The homework content is JSON
// inside a JSON string, giving type 1, index 4 and the picture link; without it, type and index
// are 0 and the link is empty. Other message types add no call.
TEST_F(WHServerMessagesTest, UserMessagesCountTagsAndHomework) {
    const auto p = pythonPackets({
        {"tag", "UserMessageNotice(type_=b'msg.addTag', message=b'{\"counts\":3,\"tags\":\"g\"}')"},
        {"tagBad", "UserMessageNotice(type_=b'msg.addTag', message=b'not json')"},
        {"hw",
         "UserMessageNotice(type_=b'msg.addHomework', message=b'{\"counts\":2,"
         "\"homeworkContent\":\"{\\\\\"idx\\\\\":4,\\\\\"type\\\\\":1,"
         "\\\\\"content\\\\\":\\\\\"http://h/q.png\\\\\"}\"}')"},
        {"hwNoContent", "UserMessageNotice(type_=b'msg.addHomework', message=b'{\"counts\":5}')"},
        {"other", "UserMessageNotice(type_=b'msg.other', message=b'{}')"},
    });
    for (const char* n : {"tag", "tagBad", "hw", "hwNoContent", "other"}) deliver(*net, p.at(n));
    EXPECT_EQ(owner.calls, (std::vector<std::string>{"addTagStar 9 3", "addTagStar 9 0",
                                                     "addHomeworkQuestion 9 2 1 4 http://h/q.png",
                                                     "addHomeworkQuestion 9 5 0 0 "}));
}

// The heartbeat request number 1862 and the unknown 4242, arriving from the server, are dropped
// without a whiteboard log line, a signal or a reply. The table's 47 handlers match the 47
// distinct numbers among the samples.
TEST_F(WHServerMessagesTest, MessageTableRunsEachHandlerOnce) {
    orvtest::LogCapture log;
    const auto p = pythonPackets({{"resp", "UserMessageResp()"},
                                  {"request", "frame(1862, b'')"},
                                  {"unknown", "frame(4242, b'xyz')"}});
    deliver(*net, p.at("resp"));
    EXPECT_EQ(log.count(u"s2c_UserMessageResp resp_code=0 session_id:a-b-70, toUid size:2"), 1u);
    log.clear();
    deliver(*net, p.at("request"));
    deliver(*net, p.at("unknown"));
    EXPECT_TRUE(log.texts("ZelWhiteboard").empty());
    EXPECT_TRUE(signalLog.events.empty());
    EXPECT_TRUE(channel.sent.empty());

    std::set<std::uint32_t> numbers;
    for (const auto& s : allServerSamples()) numbers.insert(s.number);
    EXPECT_EQ(numbers.size(), 47u);
    EXPECT_EQ(net->handlerCount(), 47u);
}

}  // namespace
}  // namespace dovadavov_test
