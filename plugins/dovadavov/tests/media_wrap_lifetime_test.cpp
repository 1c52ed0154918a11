// The media bridge's result callbacks against its lifetime: the library
// keeps the user pointer and may answer late, from its own thread, after
// the bridge (or the view that owns it) is gone.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QThread>

#include <atomic>
#include <thread>

#include "plugins/dovadavov/core/wh_mediawrap.h"
#include "plugins/dovadavov/core/wh_subwincallback.h"
#include "plugins/dovadavov/tests/support/classroom_test.h"
#include "plugins/dovadavov/tests/support/core_host.h"
#include "plugins/dovadavov/window/wh_mainwidget.h"
#include "plugins/dovadavov/window/wh_view.h"
#include "testing/fake_mediora.h"
#include "testing/qt_app.h"

namespace {

using orvtest::FakeMediora;

// The fake is reset after each test as well as before, so answers it still holds for a deleted
// bridge do not outlive the test.
class MediaWrapLifetime : public ::testing::Test {
protected:
    void SetUp() override { FakeMediora::get().reset(); }
    void TearDown() override { FakeMediora::get().reset(); }
};

// Three requests are made and the bridge is deleted before any answer is delivered. The fake still
// fires all three, and a bridge created afterwards, which may reuse the freed address, must
// receive none of them.
TEST_F(MediaWrapLifetime, AnswersAfterTheWrapperIsGoneReachNoOne) {
    auto* gone = new WHMedidaWrap;
    MedioraJoinParam param;
    gone->init(7, "");
    gone->joinGroup(&param);
    gone->muteMedia(7, 2, 1);
    delete gone;
    // A newer wrapper, perhaps at the same address, hears none of them.
    WHMedidaWrap next;
    QSignalSpy inits(&next, &WHMedidaWrap::sigInitSuccess);
    QSignalSpy joins(&next, &WHMedidaWrap::sigJoinGroupSuccess);
    QSignalSpy mutes(&next, &WHMedidaWrap::sigMuteMediaSuccess);
    ASSERT_TRUE(orvtest::processEventsUntil([] { return FakeMediora::get().fired() == 3; }));
    EXPECT_EQ(inits.count() + joins.count() + mutes.count(), 0);
}

// Calls the stored failure answer directly, as the library would from its own thread. The signal
// is not emitted during that call; it is posted and appears only when the bridge's thread
// processes events.
TEST_F(MediaWrapLifetime, AnAnswerFromTheLibrarysThreadIsASignalOnTheWrappersThread) {
    FakeMediora::get().setOutcome("ZelMedia_JoinGroup", false, 5, "busy");
    auto* media = new WHMedidaWrap;
    QSignalSpy failed(media, &WHMedidaWrap::sigJoinGroupFail);
    QThread* signalThread = nullptr;
    QObject::connect(media, &WHMedidaWrap::sigJoinGroupFail,
                     [&] { signalThread = QThread::currentThread(); });
    MedioraJoinParam param;
    media->joinGroup(&param);
    ASSERT_TRUE(orvtest::processEventsUntil([&] { return failed.count() == 1; }));
    // The answer holds the callback and the user pointer that the bridge handed to the library for
    // this join.
    const FakeMediora::Answer a = FakeMediora::get().lastAnswer("ZelMedia_JoinGroup");
    ASSERT_NE(a.fail, nullptr);

    std::thread([a] { a.fail(5, nullptr, a.user); }).join();
    EXPECT_EQ(failed.count(), 1);  // posted, not run on the library's thread
    ASSERT_TRUE(orvtest::processEventsUntil([&] { return failed.count() == 2; }));
    EXPECT_EQ(signalThread, QThread::currentThread());

    // Answers racing the wrapper's end: none runs after it, none touches it.
    std::atomic<bool> go{false};
    // 200 late answers on another thread race the deletion below. The test makes no further check
    // and passes when the run completes.
    std::thread library([a, &go] {
        while (!go.load()) std::this_thread::yield();
        for (int i = 0; i < 200; ++i) a.fail(5, "late", a.user);
    });
    go = true;
    QCoreApplication::processEvents();
    delete media;
    library.join();
    QCoreApplication::processEvents();
}

// A whole host is brought up until its main view exists, and the view is told to log in, which
// starts media init. The windows are then destroyed before the fake answers, so the answer fires
// once with the view already gone.
TEST(MediaWrapOfTheView, AViewClosedBeforeTheMediaAnswersIsNotReached) {
    FakeMediora::get().reset();
    {
        dovadavov_test::CoreHost host;
        host.sendCommand("user.UserInfo", {{"uid", 7}, {"role", 1}});
        host.sendCommand("user.SetCurrentClassInfo",
                         {{"lessonId", "L1"}, {"studentuid", 7}, {"teacheruid", 9}, {"local", 0}});
        orvtest::ClassroomHost::WindowFields f;
        f.width = 1188;
        f.height = 832;
        host.sendWindowPacket(0x80003, f);
        auto* windows = static_cast<WHSubWinCallback*>(host.root()->getSubWinCallback());
        ASSERT_NE(windows->mainWidget(), nullptr);
        WHView* view = windows->mainWidget()->view();
        view->onS2CMessage(3, 0, 0, QVariant(), QVariant());  // login: media init
        ASSERT_EQ(FakeMediora::get().callsOf("ZelMedia_InitWithProjectType").size(), 1u);
        windows->destroy();
        ASSERT_EQ(windows->mainWidget(), nullptr);
        // The init answer is still delivered after the main widget is gone, and the test passes
        // when that delivery completes.
        ASSERT_TRUE(orvtest::processEventsUntil([] { return FakeMediora::get().fired() == 1; }));
    }
    // Reset after the host's scope has closed, so nothing the host left in the fake reaches later
    // tests.
    FakeMediora::get().reset();
}

}  // namespace
