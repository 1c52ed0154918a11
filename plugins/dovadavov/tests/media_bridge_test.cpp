// The media bridge against the fake media library.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QThread>

#include <string>
#include <vector>

#include "plugins/dovadavov/core/wh_mediawrap.h"
#include "plugins/dovadavov/tests/support/classroom_test.h"
#include "testing/fake_mediora.h"
#include "testing/log_capture.h"
#include "testing/qt_app.h"

namespace {

using orvtest::FakeMediora;

// Resets the shared fake library before each test so that recorded calls, preset results and
// outcomes from earlier tests do not carry over. Each test gets its own bridge object.
class MediaBridge : public ::testing::Test {
protected:
    void SetUp() override { FakeMediora::get().reset(); }
    FakeMediora& fake() { return FakeMediora::get(); }
    WHMedidaWrap media;
};

// init puts the project type 1000 ahead of the caller's two arguments and returns 0 at once. The
// success signal comes only later, while the test thread processes events, and it is emitted on
// that thread.
TEST_F(MediaBridge, InitIsProjectThousandAndItsOutcomeASignalOnThisThread) {
    orvtest::LogCapture log;
    QSignalSpy ok(&media, &WHMedidaWrap::sigInitSuccess);
    QThread* signalThread = nullptr;
    QObject::connect(&media, &WHMedidaWrap::sigInitSuccess,
                     [&] { signalThread = QThread::currentThread(); });
    EXPECT_EQ(media.init(7, "/logs"), 0);
    const auto calls = fake().callsOf("ZelMedia_InitWithProjectType");
    ASSERT_EQ(calls.size(), 1u);  // no test marker beside this program
    EXPECT_EQ(calls[0].args, "1000,7,/logs");
    EXPECT_EQ(media.logPath(), "/logs");
    EXPECT_EQ(ok.count(), 0);  // later, as the library answers
    ASSERT_TRUE(orvtest::processEventsUntil([&] { return ok.count() == 1; }));
    EXPECT_EQ(signalThread, QThread::currentThread());
    // The two log lines name the initialiser that was chosen and echo the path and the number
    // passed to init.
    EXPECT_EQ(log.count(u"正式环境（没有找到test.media）"), 1u);
    EXPECT_EQ(log.count(u"init/logs 7"), 1u);
}

// A nonzero result from the library call is returned as is and turned into sigInitFail at once,
// with no answer fired afterwards. A zero result paired with a failing outcome fails later,
// through the library's answer.
TEST_F(MediaBridge, ARefusedInitOrAFailedOneIsInitFail) {
    QSignalSpy fail(&media, &WHMedidaWrap::sigInitFail);
    fake().setResult("ZelMedia_InitWithProjectType", -75);
    EXPECT_EQ(media.init(7, ""), -75);
    EXPECT_EQ(fail.count(), 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(fake().fired(), 0);
    EXPECT_EQ(fail.count(), 1);

    fake().setResult("ZelMedia_InitWithProjectType", 0);
    // The result is 0 but the answer fails with code -3, so this failure can only come from the
    // callback.
    fake().setOutcome("ZelMedia_InitWithProjectType", false, -3, "no");
    media.init(7, "");
    ASSERT_TRUE(orvtest::processEventsUntil([&] { return fail.count() == 2; }));
}

// join and mute report only through signals, one per answer. leave and deInit report only through
// their return value and a log line, with no signal even after events are processed.
TEST_F(MediaBridge, JoinAndMuteAnswerBySignalsLeaveAndDeInitByResult) {
    orvtest::LogCapture log;
    QSignalSpy joined(&media, &WHMedidaWrap::sigJoinGroupSuccess);
    QSignalSpy joinFailed(&media, &WHMedidaWrap::sigJoinGroupFail);
    QSignalSpy muted(&media, &WHMedidaWrap::sigMuteMediaSuccess);
    QSignalSpy muteFailed(&media, &WHMedidaWrap::sigMuteMediaFail);
    QSignalSpy left(&media, &WHMedidaWrap::sigLeaveGroupSuccess);
    QSignalSpy deinit(&media, &WHMedidaWrap::sigDeInitSuccess);
    MedioraJoinParam param;
    param.sid = 42;
    media.joinGroup(&param);
    media.muteMedia(7, 2, 1);
    // The first join and mute were issued before these outcomes were set and still succeed, so
    // each call's outcome is fixed when the call is made, not when its answer fires.
    fake().setOutcome("ZelMedia_JoinGroup", false, 5, "busy");
    fake().setOutcome("ZelMedia_MuteMedia", false, 6, "nope");
    media.joinGroup(&param);
    media.muteMedia(7, 1, 0);
    // Four calls give four answers: one success and one failure each for join and for mute.
    ASSERT_TRUE(orvtest::processEventsUntil([&] { return fake().fired() == 4; }));
    EXPECT_EQ(joined.count(), 1);
    EXPECT_EQ(joinFailed.count(), 1);
    EXPECT_EQ(muted.count(), 1);
    EXPECT_EQ(muteFailed.count(), 1);
    EXPECT_EQ(fake().callsOf("ZelMedia_JoinGroup")[0].args, "sid 42");
    EXPECT_EQ(fake().callsOf("ZelMedia_MuteMedia")[0].args, "7,2,1");
    EXPECT_EQ(log.count(u"onJoinGroupFail busy 5"), 1u);
    EXPECT_EQ(log.count(u"onMuteMediaFail onMuteMediaFail nope 6"), 1u);

    EXPECT_EQ(media.leaveGroup("end"), 0);
    // deInit hands the library's -1 back unchanged.
    fake().setResult("ZelMedia_DeInit", -1);
    EXPECT_EQ(media.deInit(), -1);
    EXPECT_EQ(fake().callsOf("ZelMedia_LeaveGroup")[0].args, "0,0,user");
    EXPECT_EQ(fake().callsOf("ZelMedia_DeInit")[0].args, "0,0,user");
    QCoreApplication::processEvents();
    EXPECT_EQ(left.count() + deinit.count(), 0);
    EXPECT_EQ(log.count(u"leaveGroupend end :success"), 1u);
    EXPECT_EQ(log.count(u"deInit end : fail"), 1u);
}

// The device list calls return the fake's counts (2 cameras, 0 mics, 1 player) and set the list
// pointer. getSdkTypeName maps 0 and 1 to names and any other value to "Unkown". The static
// setters pass the function and the user pointer straight on, so nulls arrive as 0,0.
TEST_F(MediaBridge, DevicesEngineNamesAndCallbackSetters) {
    fake().setDeviceCounts(2, 0, 1);
    MedioraDeviceInfo* list = nullptr;
    EXPECT_EQ(media.getCameraList(&list), 2);
    EXPECT_NE(list, nullptr);
    EXPECT_EQ(media.getMicList(&list), 0);
    EXPECT_EQ(media.getPlayerList(&list), 1);
    dUvodCameraFrame frame;
    frame.width = 640;
    frame.height = 480;
    EXPECT_EQ(media.fillExternalCaptureFrame(&frame), 0);
    EXPECT_EQ(fake().callsOf("ZelMedia_FillExternalCaptureFrame")[0].args, "640x480");
    EXPECT_EQ(media.getSdkTypeName(0), "ZQ");
    EXPECT_EQ(media.getSdkTypeName(1), "Agora");
    EXPECT_EQ(media.getSdkTypeName(2), "Unkown");
    int user = 0;
    WHMedidaWrap::setVoiceStatusCallback([](EMedioraDeviceType, int, void*) {}, &user);
    WHMedidaWrap::setCameraCallBack(nullptr, nullptr);
    EXPECT_EQ(fake().callsOf("ZelMedia_SetVoiceStatusCallback")[0].args, "fn,user");
    EXPECT_EQ(fake().callsOf("ZelMedia_SetCameraCallBack")[0].args, "0,0");
}

// Runs a separate probe program that has a test.media marker beside its module. There, init goes
// to the Test variant of the initialiser with the same arguments.
TEST(MediaBridgeMarker, TestMediaBesideTheModuleSelectsTheTestInitialiser) {
    const auto r = dovadavov_test::runProgram({ORV_MEDIA_PROBE});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "ZelMedia_InitWithProjectTypeTest 1000,7,/logs\n") << r.err;
}

}  // namespace
