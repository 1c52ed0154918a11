// The installer's windows: the bridge's posted messages, the check window,
// the prompt box, the check box and the main window's pages, offscreen, on
// the framework's fake clock.
#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtGui/QAccessible>
#include <QtGui/QWindow>
#include <QtTest/QTest>

#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "installer/qvui/core/qvmetaclass.h"
#include "installer/qvui/gui/qvevent.h"
#include "installer/qvui/gui/qveventhandler.h"
#include "installer/qvui/gui/qvgraphicsscene.h"
#include "installer/qvui/gui/qvtextdocument.h"
#include "installer/qvui/kernel/qvtimer.h"
#include "installer/qvui/platform/qvapplication.h"
#include "installer/qvui/platform/qvimage.h"
#include "installer/qvui/platform/qvwindow.h"
#include "installer/qvui/tests/fake_clock.h"
#include "installer/qvui/tests/gui_app.h"
#include "installer/qvui/widgets/qvframeitem.h"
#include "installer/qvui/widgets/qvgraphicsitems.h"
#include "installer/qvui/widgets/qvpositioner.h"
#include "installer/qvui/widgets/qvprogressbar.h"
#include "installer/qvui/widgets/qvpushbutton.h"
#include "installer/qvui/widgets/qvsimpleedit.h"
#include "installer/setup/halvin_control.h"
#include "installer/setup/halvin_interfaces.h"
#include "installer/setup/halvin_ui.h"
#include "installer/setup/setup_ui.h"
#include "installer/setup/setup_window_message.h"
#include "installer/setup/tests/halvin_test_util.h"
#include "installer/setup/zq_check_window.h"
#include "installer/setup/zq_player_check_box.h"
#include "installer/setup/zq_player_main_window.h"
#include "installer/setup/zq_player_message_box.h"
#include "platform/win/folder_dialog.h"
#include "testing/qt_app.h"

namespace {

using namespace halvintest;
using Strings = std::vector<std::string>;

// Two images count as the same only when both share one non-null data buffer, so two empty images
// never match and a fresh load of a URL matches only if it hands back the buffer already in use.
bool same(const QvImage& a, const QvImage& b) {
    return a.data() && a.data() == b.data();
}

// Takes the UTF-16 units with an explicit length, so the text needs no terminator.
std::string u8(const QvString& s) {
    return win::utf16ToUtf8(std::u16string(s.utf16(), static_cast<std::size_t>(s.length())));
}

// The commands the windows give, in order.
class RecordingController : public IHalvinCommand {
public:
    // Each command the tests check is appended to calls in the order the windows issue it.
    void recheckEnvironment() override { calls.push_back("recheck"); }
    void stopCheck() override { calls.push_back("stopCheck"); }
    void setSetupPath(const std::u16string& p) override {
        calls.push_back("setSetupPath:" + win::utf16ToUtf8(p));
    }
    void forceQuit() override { calls.push_back("forceQuit"); }
    void startDecompress(bool async) override {
        calls.push_back(async ? "startDecompress:async" : "startDecompress:sync");
    }
    void stopDecompress() override { calls.push_back("stopDecompress"); }
    void launchClient() override { calls.push_back("launchClient"); }
    // These commands leave no entry, so calls only ever holds the seven kinds recorded above.
    void setAutoRun(bool) override {}
    void viewReleaseNote() override {}
    void collectTarvik() override {}
    void openWebSite() override {}
    void noop() override {}
    Strings calls;
};

// The free space reported for every path; each test resets it to 1e9 MiB, so only tests that lower
// it can fail the space check.
double g_freeMiB = 1e9;
double fakeFreeSpace(const std::u16string&) {
    return g_freeMiB;
}

std::string g_pickedFolder;
// Replaces the folder dialog: an empty g_pickedFolder acts as a cancelled dialog, returning false
// and leaving path untouched.
bool scriptedPicker(win::MsgTarget*, const std::string&, std::string& path) {
    if (g_pickedFolder.empty()) return false;
    path = g_pickedFolder;
    return true;
}

// A plain window that records the posted messages it gets.
Strings* g_received = nullptr;
// Each message is recorded as its number in decimal, plus ":path" for a path payload or
// ":fraction:text" for progress; the fraction keeps four characters, so 0.25, printed as
// "0.250000", is recorded as "0.25".
void recordMessage(QvGraphicsItem*, QvSceneEvent* event) {
    auto* e = static_cast<QvWindowEvent*>(event);
    std::string r = std::to_string(e->message);
    if (auto* path = dynamic_cast<SetupPathPayload*>(e->payload))
        r += ":" + win::utf16ToUtf8(path->value);
    if (auto* p = dynamic_cast<ProgressPayload*>(e->payload))
        r += ":" + std::to_string(p->fraction).substr(0, 4) + ":" + win::utf16ToUtf8(p->text);
    g_received->push_back(r);
}

// Lets a test point the bridge at any two windows, or at null to see messages dropped; the handles
// are atomics, so a worker thread may read them while the test thread writes.
class Bridge : public HalvinUI {
public:
    void setHandles(void* check, void* main) {
        checkHandle_.store(check);
        mainHandle_.store(main);
    }
};

struct WindowsTest : ::testing::Test {
    // Runs once for the suite, so the GUI application and the class registrations exist before any
    // window is built.
    static void SetUpTestSuite() {
        qvtest::guiApp();
        halvinRegisterClasses();
    }
    // Each test starts with a fresh log, ample free space, the scripted folder picker and its own
    // scratch directory.
    WindowsTest() {
        freshLog();
        g_freeMiB = 1e9;
        ZQPlayerMainWindow::setFreeSpaceFunction(&fakeFreeSpace);
        win::setFolderBrowseHook(&scriptedPicker);
        g_pickedFolder.clear();
        root = scratch();
    }
    // A window that already deleted itself on close has a null QvPointer and is skipped; posted
    // work is drained before the hooks are removed, so late handlers still run against the fakes.
    ~WindowsTest() override {
        for (QvPointer<QvFrameWindow>& w : windows)
            if (QvFrameWindow* p = w.get()) delete p;
        settle();
        clock.settle();
        win::setFolderBrowseHook(nullptr);
        ZQPlayerMainWindow::setFreeSpaceFunction(nullptr);
        ZQPlayerMainWindow::setPayloadFile("/proc/self/exe");
    }
    // Qt events first, then work posted on the fake clock, which may itself have been posted by
    // those events.
    void settle() {
        QCoreApplication::processEvents();
        clock.runPosted();
    }
    template <typename W>
    W* keep(W* w) {
        windows.emplace_back(w);
        return w;
    }
    // The click is sent synchronously through the item's scene; running posted work afterwards
    // makes deferred effects, such as a window closing, visible to the next assertion.
    void click(QvGraphicsItem* item) {
        QvMouseClickedEvent e(item);
        item->scene()->sendEvent(&e);
        clock.runPosted();
    }
    // A payload file of `mib` MiB; the window reads its size.
    void payloadOf(int mib) {
        // 1048576 bytes per MiB, so payloadOf(3) writes a 3 MiB archive and the window reports
        // requiredMiB() == 3.
        const std::string archive(static_cast<std::size_t>(mib) * 1048576, 'x');
        ZQPlayerMainWindow::setPayloadFile(makePayloadFile(root + "halvin", archive));
    }
    // An empty path means root + "install"; the window is kept so teardown deletes it if the test
    // does not.
    ZQPlayerMainWindow* mainWindow(const std::u16string& path = {}) {
        auto* w = keep(new ZQPlayerMainWindow);
        w->setController(&controller);
        w->setPath(path.empty() ? win::utf8ToUtf16(root + "install") : path);
        return w;
    }
    void post(QvFrameWindow* w, std::uint32_t message,
              std::unique_ptr<QvWindowPayload> payload = nullptr) {
        // Posting needs a native handle, and a window only gets one once shown.
        if (!w->winId()) w->show();
        // The payload's ownership moves with the message.
        ASSERT_TRUE(qvPostWindowMessage(w->winId(), message, 0, 0, std::move(payload)));
        settle();
    }
    std::string promptText(ZQPlayerMainWindow* w) {
        ZQPlayerMessageBox* box = w->activeBox();
        // Returns an empty string when no box exists or it is hidden, so "no prompt" compares as
        // "".
        return box && box->isVisible() ? u8(box->messageText()->text()) : std::string();
    }

    QvFakeClock clock;
    RecordingController controller;
    std::vector<QvPointer<QvFrameWindow>> windows;
    std::string root;
};

// The worker thread only posts, so every window callback still runs on the test thread when it
// settles.
TEST_F(WindowsTest, BridgePostsEachMessageToItsWindowFromAWorker) {
    Strings received;
    g_received = &received;
    QvFrameWindow* check = keep(new QvFrameWindow);
    QvFrameWindow* main = keep(new QvFrameWindow);
    for (QvFrameWindow* w : {check, main}) {
        w->eventHandler()->addEventCallback(QvWindowEvent::staticMetaClass(), &recordMessage);
        w->show();
    }
    settle();
    Bridge bridge;
    bridge.setHandles(check->winId(), main->winId());
    std::thread worker([&] {
        bridge.onShowSetupExist();
        bridge.onPrepareShowMainUI(u"/opt/学生端/");
        bridge.onShowZQRunning();
        bridge.onShowRetryUI();
        bridge.onProgress(0.25, u"a.txt");
        bridge.onProgressCount(1, 2);
        bridge.onDecompressFinish();
        bridge.onQuitSetup();
    });
    worker.join();
    // Nothing is delivered until the event loop runs.
    EXPECT_TRUE(received.empty());  // posted, never sent
    settle();
    EXPECT_EQ(received, (Strings{"1126", "1128:/opt/学生端/", "1129", "1130", "1131:0.25:a.txt",
                                 "1132", "1133"}));
    // Which window got which: the check window the first two.
    received.clear();
    // With a null main handle, messages meant for the main window are dropped, and only the check
    // window's message arrives.
    bridge.setHandles(check->winId(), nullptr);
    bridge.onShowSetupExist();
    bridge.onDecompressFinish();  // no main window: dropped
    settle();
    EXPECT_EQ(received, Strings{"1126"});

    const Strings log = logLines();
    for (const char* line :
         {"HalvinUI::onShowSetupExist, post message MSG_SETUP_EXIST to check window.",
          "HalvinUI::onPrepareShowMainUI, post message MSG_SHOW_MAIN_UI to main window.",
          "HalvinUI::onShowZQRunning, post message MSG_ZQ_RUNNING to main window.",
          "HalvinUI::onShowRetryUI, post message MSG_RETRY_DECOMPRESS to main window.",
          "HalvinUI::onDecompressFinish, post message MSG_DECOMPRESS_FINISH to main window.",
          "HalvinUI::onQuitSetup, post message MSG_QUIT_SETUP to main window."})
        EXPECT_GE(countLines(log, line), 1) << line;

    // Progress to a window that has gone: the payload goes with the message
    // (the leak checker sees it otherwise).
    bridge.setHandles(nullptr, main->winId());
    // One progress message is posted before the window closes and one after; received still holds
    // only the earlier entry, so neither reaches recordMessage.
    bridge.onProgress(0.5, u"late");
    main->close();
    settle();
    bridge.onProgress(0.75, u"later");
    settle();
    EXPECT_EQ(received, Strings{"1126"});
    g_received = nullptr;
}

TEST_F(WindowsTest, CheckAndMainWindowsKeepTheirSize) {
    // Both windows are fixed size: minimum and maximum equal the size, and show() changes nothing.
    const struct {
        QvFrameWindow* window;
        QSize size;
    } cases[] = {{keep(new ZQCheckWindow), QSize(362, 222)}, {mainWindow(), QSize(610, 460)}};
    for (const auto& c : cases) {
        c.window->show();
        settle();
        QWindow* q = c.window->nativeWindow()->qwindow();
        ASSERT_NE(q, nullptr);
        EXPECT_EQ(q->size(), c.size);
        EXPECT_EQ(q->minimumSize(), c.size);
        EXPECT_EQ(q->maximumSize(), c.size);
    }
}

TEST_F(WindowsTest, CheckWindowAnotherInstallerTurnsCancelIntoOk) {
    auto* w = keep(new ZQCheckWindow);
    w->setController(&controller);
    EXPECT_EQ(u8(w->windowTitle()), "Orvanto 安装");
    EXPECT_EQ(w->iconId(), 102);
    EXPECT_EQ(u8(w->statusText()->text()), "正在检测安装环境，请稍等...");
    // The one-button state: the cancel button takes the confirm button's text, white text and
    // images, while the confirm button stays hidden.
    post(w, MSG_SETUP_EXIST);
    EXPECT_EQ(u8(w->statusText()->text()), "Orvanto安装程序已经在运行。");
    EXPECT_EQ(u8(w->cancelButton()->textItem()->text()), "确定");
    EXPECT_EQ(w->cancelButton()->textItem()->font().color(), QvColor(255, 255, 255));
    QvGraphicsFrameItem* frame = w->cancelButton()->backgroundItem();
    ASSERT_NE(frame->stateItem(0), nullptr);
    // Compares the cancel button's normal-state image with the confirm image loaded by URL, by
    // shared data.
    EXPECT_TRUE(
        same(frame->stateItem(0)->image(), QvImage(QvUrl(u"setup:new_confirmbtn_normal.png"))));
    EXPECT_TRUE(w->confirmButton()->isVisible() == false);
    // The click closes the window, the last one: the installer ends.
    click(w->cancelButton());
    settle();
    // Closing the only window deletes it, so its QvPointer is null, and no command reaches the
    // controller.
    EXPECT_TRUE(windows.back().isNull());
    EXPECT_TRUE(controller.calls.empty());
}

TEST_F(WindowsTest, CheckWindowOpensTheMainWindowWithThePath) {
    Bridge bridge;
    bridge.setController(&controller);
    // The bridge builds the check window itself; onPrepareShowMainUI then posts the path to it.
    bridge.showCheckWindow();
    settle();
    QvWindow* native = QvWindow::fromHandle(bridge.checkWindowHandle());
    ASSERT_NE(native, nullptr);
    bridge.onPrepareShowMainUI(u"/opt/x/");
    settle();
    // A second pass runs the work that handling the first message posts.
    settle();
    EXPECT_EQ(QvWindow::fromHandle(bridge.checkWindowHandle()), nullptr);  // closed
    QvWindow* mainNative = QvWindow::fromHandle(bridge.mainWindowHandle());
    ASSERT_NE(mainNative, nullptr);
    auto* w = qv_cast<ZQPlayerMainWindow>(QvFrameWindow::fromView(mainNative->view()));
    ASSERT_NE(w, nullptr);
    // Kept so teardown deletes the main window that the bridge created.
    keep(w);
    EXPECT_EQ(win::utf16ToUtf8(w->setupPath()), "/opt/x/");
    EXPECT_EQ(u8(w->windowTitle()), "Orvanto学生端安装");
    EXPECT_GE(countLines(logLines(), "HalvinUI::showSetupMainUI, setup path is /opt/x/"), 1);
}

// With a 3 MiB payload, 3.0 MiB free passes and 2.0 fails, so the check accepts free space equal
// to the requirement; a relative folder is rejected even with ample space.
TEST_F(WindowsTest, QuickInstallChecksFolderAndSpace) {
    payloadOf(3);
    const struct {
        const char* what;
        std::string path;
        double free;
        std::string prompt;
        int page;
    } cases[] = {
        {"relative folder", "relative/dir", 1e9, "安装路径非法", 0},
        {"too little space", "", 2.0, "读写磁盘发生错误", 0},
        {"just enough space", "", 3.0, "", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        controller.calls.clear();
        g_freeMiB = c.free;
        ZQPlayerMainWindow* w =
            mainWindow(c.path.empty() ? std::u16string() : win::utf8ToUtf16(c.path));
        EXPECT_EQ(w->requiredMiB(), 3u);
        click(w->nextButton());
        EXPECT_EQ(w->page(), c.page);
        // Only the prompt's leading bytes are compared; on success the expected prompt is empty.
        EXPECT_EQ(promptText(w).substr(0, c.prompt.size()), c.prompt);
        if (c.page == 3) {
            EXPECT_EQ(controller.calls,
                      (Strings{"setSetupPath:" + root + "install", "startDecompress:async"}));
            EXPECT_FALSE(w->closeButton()->isEnabled());
            EXPECT_TRUE(w->pictureTimer()->isActive());
            EXPECT_EQ(w->pictureTimer()->interval(), 5000);
            EXPECT_FALSE(w->nextButton()->isVisible());
        } else {
            EXPECT_TRUE(controller.calls.empty());
        }
        // Deleting the window nulls its QvPointer, so teardown skips it.
        delete w;
    }
}

TEST_F(WindowsTest, NoPayloadNeedsNoSpaceAndLicenceGatesTheButton) {
    // A missing payload file gives a requirement of 0 MiB, so even zero free space passes.
    ZQPlayerMainWindow::setPayloadFile(root + "missing");
    g_freeMiB = 0;
    ZQPlayerMainWindow* w = mainWindow();
    EXPECT_EQ(w->requiredMiB(), 0u);
    EXPECT_TRUE(w->licenceCheckBox()->isChecked());
    EXPECT_FALSE(w->disableButton()->isVisible());
    // The box starts ticked; unticking it shows disableButton, which covers the next button.
    click(w->licenceCheckBox());
    EXPECT_FALSE(w->licenceAccepted());
    EXPECT_TRUE(w->disableButton()->isVisible());
    // Calling the handler directly bypasses the covering button, yet the page stays 0 while the
    // licence is not accepted.
    w->onNextClicked(w->nextButton());
    EXPECT_EQ(w->page(), 0);
    click(w->licenceCheckBox());
    EXPECT_FALSE(w->disableButton()->isVisible());
    click(w->nextButton());
    EXPECT_EQ(w->page(), 3);
}

TEST_F(WindowsTest, LicenceViewComesAndGoes) {
    ZQPlayerMainWindow* w = mainWindow();
    click(w->licenceCheckBox());  // not accepted
    // The licence view hides every page-0 control, including the ticked or unticked box.
    click(w->licenceButton());
    EXPECT_TRUE(w->licenceView()->isVisible());
    EXPECT_EQ(u8(w->titleText()->text()), "Orvanto学生端用户协议");
    for (QvGraphicsItem* hidden : {static_cast<QvGraphicsItem*>(w->nextButton()),
                                   static_cast<QvGraphicsItem*>(w->disableButton()),
                                   static_cast<QvGraphicsItem*>(w->licenceCheckBox()),
                                   static_cast<QvGraphicsItem*>(w->customButton())})
        EXPECT_FALSE(hidden->isVisible()) << u8(hidden->objectName());
    // Agreeing only closes the view and restores the title; the box keeps its earlier state.
    click(w->agreeButton());
    EXPECT_FALSE(w->licenceView()->isVisible());
    EXPECT_EQ(u8(w->titleText()->text()), "Orvanto学生端");
    EXPECT_FALSE(w->licenceAccepted());  // agreeing does not tick the box
    EXPECT_TRUE(w->disableButton()->isVisible());
    EXPECT_TRUE(w->licenceCheckBox()->isVisible());
}

TEST_F(WindowsTest, FinishPageLaunchesTheClient) {
    ZQPlayerMainWindow* w = mainWindow();
    click(w->nextButton());
    ASSERT_EQ(w->page(), 3);
    // The finish message fills the bar, moves to page 5, re-enables close and turns the next
    // button into the start-now button bound to key code 13.
    post(w, MSG_DECOMPRESS_FINISH);
    EXPECT_EQ(w->progressBar()->value(), w->progressBar()->maximum());
    EXPECT_EQ(w->page(), 5);
    EXPECT_TRUE(w->closeButton()->isEnabled());
    EXPECT_EQ(u8(w->nextButton()->objectName()), "startNowButton");
    EXPECT_EQ(w->shortcutItem(13), w->nextButton());
    controller.calls.clear();
    // Launching sends one command and closes the window.
    click(w->nextButton());
    settle();
    EXPECT_EQ(controller.calls, Strings{"launchClient"});
    EXPECT_TRUE(windows.back().isNull());
}

TEST_F(WindowsTest, CustomPageEditsPicksAndGoesBack) {
    ZQPlayerMainWindow* w = mainWindow(u"/opt/a");
    click(w->customButton());
    EXPECT_EQ(w->page(), 2);
    EXPECT_EQ(u8(w->nextButton()->objectName()), "installNowButton");
    QvTextDocument* doc = w->pathEdit()->document();
    // Every edit is written through to setupPath at once: inserting "b" after "/opt/a" gives
    // "/opt/ab", and removing character 0 drops the leading slash.
    doc->insertText(QvString(u"b"));
    EXPECT_EQ(win::utf16ToUtf8(w->setupPath()), "/opt/ab");
    doc->removeChar(0);
    EXPECT_EQ(win::utf16ToUtf8(w->setupPath()), "opt/ab");
    g_pickedFolder = root + "picked";
    click(w->browserButton());
    // The picked folder gets a trailing "/" in both the path and the edit's text.
    EXPECT_EQ(win::utf16ToUtf8(w->setupPath()), root + "picked/");
    EXPECT_EQ(u8(doc->toPlainText()), root + "picked/");
    g_pickedFolder.clear();  // cancelled: nothing changes
    click(w->browserButton());
    EXPECT_EQ(win::utf16ToUtf8(w->setupPath()), root + "picked/");
    // Going back to page 0 and returning to the custom page keeps the picked path, which is sent
    // with setSetupPath.
    click(w->backButton());
    EXPECT_EQ(w->page(), 0);
    click(w->customButton());
    click(w->nextButton());
    EXPECT_EQ(w->page(), 3);
    EXPECT_EQ(controller.calls[0], "setSetupPath:" + root + "picked/");
}

TEST_F(WindowsTest, ProgressIsClampedAndShown) {
    ZQPlayerMainWindow* w = mainWindow();
    click(w->nextButton());
    const struct {
        double fraction;
        double value;
    } cases[] = {{-1, 0}, {0.5, 0.5}, {2, 1}, {NAN, 0}};
    for (const auto& c : cases) {
        post(w, MSG_PROGRESS, std::make_unique<ProgressPayload>(c.fraction, u"解压 a.txt"));
        EXPECT_DOUBLE_EQ(w->progressBar()->value(),
                         w->progressBar()->minimum() +
                             c.value * (w->progressBar()->maximum() - w->progressBar()->minimum()))
            << c.fraction;
        EXPECT_EQ(u8(w->statusText()->text()), "解压 a.txt");
    }
}

TEST_F(WindowsTest, RunningClientPromptContinuesOrStops) {
    // Each round builds a new window, starts the install, then answers the running-client prompt
    // with one button.
    for (bool goOn : {true, false}) {
        SCOPED_TRACE(goOn);
        controller.calls.clear();
        ZQPlayerMainWindow* w = mainWindow();
        click(w->nextButton());
        controller.calls.clear();
        post(w, MSG_ZQ_RUNNING);
        ZQPlayerMessageBox* box = w->activeBox();
        ASSERT_NE(box, nullptr);
        // Only the first 20 UTF-8 bytes are compared, the same cut on both sides.
        EXPECT_EQ(promptText(w).substr(0, 20),
                  std::string("检测到Orvanto学生端正在运行").substr(0, 20));
        EXPECT_TRUE(box->okButton()->isVisible());
        EXPECT_EQ(u8(box->okButton()->textItem()->text()), "继续");
        EXPECT_EQ(u8(box->cancelButton()->textItem()->text()), "取消");
        click(goOn ? box->okButton() : box->cancelButton());
        EXPECT_EQ(w->activeBox(), nullptr);  // deleted
        // Continue sends forceQuit and cancel sends stopDecompress; either way the box is deleted.
        EXPECT_EQ(controller.calls, goOn ? Strings{"forceQuit"} : Strings{"stopDecompress"});
        delete w;
    }
}

TEST_F(WindowsTest, RetryAndFailureMessages) {
    ZQPlayerMainWindow* w = mainWindow();
    click(w->nextButton());
    // The retry message stops the banner timer and shows a box with only a cancel button, which
    // sends stopDecompress.
    post(w, MSG_RETRY_DECOMPRESS);
    EXPECT_FALSE(w->pictureTimer()->isActive());
    EXPECT_EQ(promptText(w), "解压文件失败");
    EXPECT_FALSE(w->activeBox()->okButton()->isVisible());
    EXPECT_EQ(u8(w->activeBox()->cancelButton()->textItem()->text()), "取消");
    controller.calls.clear();
    click(w->activeBox()->cancelButton());
    EXPECT_EQ(controller.calls, Strings{"stopDecompress"});

    // Restarted so the next check shows that the quit message stops the timer too.
    w->pictureTimer()->start(5000);
    post(w, MSG_QUIT_SETUP);
    EXPECT_FALSE(w->pictureTimer()->isActive());
    ZQPlayerMessageBox* box = w->activeBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(promptText(w), "解压文件失败");
    EXPECT_FALSE(box->cancelButton()->isVisible());
    EXPECT_FALSE(box->closeButton()->isEnabled());
    // The lone OK button sits 265 px from the dialog's left edge.
    EXPECT_EQ(box->okButton()->mapToScene(QvPointF()).x - box->dialog()->mapToScene(QvPointF()).x,
              265);
    click(box->okButton());
    settle();
    EXPECT_TRUE(windows.back().isNull());  // the installer ends
}

// On page 0 closing asks first; cancelling keeps the window and rebinds key code 13 to the next
// button.
TEST_F(WindowsTest, ClosingAsksOnTheFirstPageAndIsKeptDuringInstall) {
    ZQPlayerMainWindow* w = mainWindow();
    w->show();
    settle();
    click(w->closeButton());
    EXPECT_EQ(promptText(w), "确定要退出安装吗？");
    click(w->activeBox()->cancelButton());
    EXPECT_FALSE(windows.back().isNull());
    EXPECT_EQ(w->shortcutItem(13), w->nextButton());  // bindings back
    // Alt+F4 asks too, and never closes directly.
    w->nativeWindow()->qwindow()->close();
    settle();
    ASSERT_FALSE(windows.back().isNull());
    EXPECT_EQ(promptText(w), "确定要退出安装吗？");
    click(w->activeBox()->cancelButton());

    click(w->nextButton());
    ASSERT_EQ(w->page(), 3);
    // During the install, key 13 is unbound, a native close is ignored without any prompt, and the
    // close button is disabled.
    EXPECT_EQ(w->shortcutItem(13), nullptr);
    w->nativeWindow()->qwindow()->close();
    settle();
    ASSERT_FALSE(windows.back().isNull());
    EXPECT_EQ(w->activeBox(), nullptr);
    click(w->closeButton());  // disabled
    EXPECT_EQ(w->activeBox(), nullptr);

    post(w, MSG_DECOMPRESS_FINISH);
    ASSERT_EQ(w->page(), 5);
    // On the finish page a native close still leaves the window open; only the close button ends
    // it, and it does not launch the client.
    w->nativeWindow()->qwindow()->close();
    settle();
    ASSERT_FALSE(windows.back().isNull());
    controller.calls.clear();
    click(w->closeButton());
    settle();
    EXPECT_TRUE(windows.back().isNull());
    EXPECT_TRUE(controller.calls.empty());  // no launch
}

TEST_F(WindowsTest, FirstPageQuitQuestionOkEndsTheInstaller) {
    ZQPlayerMainWindow* w = mainWindow();
    w->show();
    settle();
    click(w->closeButton());
    // OK on the quit question closes the last window, ending the installer.
    click(w->activeBox()->okButton());
    settle();
    EXPECT_TRUE(windows.back().isNull());
}

TEST_F(WindowsTest, BannerFadesEveryFiveSecondsOnTheFakeClock) {
    ZQPlayerMainWindow* w = mainWindow();
    click(w->nextButton());
    // The counter is static and shared by all windows, so expectations are relative to its value
    // at the start.
    const int n0 = ZQPlayerMainWindow::pictureCounter();
    // The timer's 5000 ms interval has not elapsed at 4999 ms; one more millisecond fires it.
    clock.advance(4999);
    EXPECT_DOUBLE_EQ(w->pictureA()->opacity(), 1.0);
    EXPECT_DOUBLE_EQ(w->pictureB()->opacity(), 0.0);
    clock.advance(1);  // the timer fires
    const QvImage ad[3] = {QvImage(QvUrl(u"setup:new_ad1.png")),
                           QvImage(QvUrl(u"setup:new_ad2.png")),
                           QvImage(QvUrl(u"setup:new_ad3.png"))};
    EXPECT_TRUE(same(w->pictureA()->image(), ad[n0 % 3]));
    EXPECT_TRUE(same(w->pictureB()->image(), ad[(n0 + 1) % 3]));
    // Linear over 700 ms, sampled on the driver's ticks.
    for (int t : {176, 352, 528}) {
        clock.advance(176);
        const double p = w->pictureB()->opacity();
        EXPECT_NEAR(p, t / 700.0, 0.05) << t;
        EXPECT_NEAR(w->pictureA()->opacity(), 1.0 - p, 1e-9) << t;
    }
    // After 828 ms in all the 700 ms fade has ended.
    clock.advance(300);
    EXPECT_DOUBLE_EQ(w->pictureA()->opacity(), 0.0);
    EXPECT_DOUBLE_EQ(w->pictureB()->opacity(), 1.0);
    clock.advance(4300);
    clock.advance(5000);
    // 4999 + 1 + 528 + 300 + 4300 + 5000 = 15128 ms covers firings at 5000, 10000 and 15000, so
    // the counter has moved three times and comes back to its start modulo 3.
    EXPECT_EQ(ZQPlayerMainWindow::pictureCounter(), (n0 + 3) % 3);
    w->pictureTimer()->stop();
    // Stopping the timer and settling leaves no clock callback pending after the window is gone.
    clock.settle();
}

TEST_F(WindowsTest, PromptBoxFlashesOutsideAndReportsItsButton) {
    ZQPlayerMainWindow* w = mainWindow();
    w->_showPrompt(0);
    ZQPlayerMessageBox* box = w->activeBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->dialog()->width(), 340);
    // The message centred in the frame whatever its length.
    QvRowPositioner* row = box->contentRow();
    // The content row's centre stays within 1 px of its parent's centre.
    EXPECT_NEAR(row->pos().x + row->width() / 2, row->parentItem()->width() / 2, 1);
    EXPECT_EQ(box->dialog()->height(), 200);
    EXPECT_EQ(box->metaClass()->name(), QvString(u"ZQPlayerMessageBox"));
    // Clicking the box itself, the layer outside its frame, makes the border flash.
    click(box);  // the layer outside the frame
    std::vector<bool> shown;
    // Sampled every 16 ms for 1100 ms, the border is seen both shown and hidden, and the flash has
    // finished by the end.
    for (int t = 0; t < 1100; t += 16) {
        clock.advance(16);
        shown.push_back(box->border()->isVisible());
    }
    EXPECT_NE(std::count(shown.begin(), shown.end(), true), 0);
    EXPECT_NE(std::count(shown.begin(), shown.end(), false), 0);
    EXPECT_EQ(box->flash(), 30);
    EXPECT_FALSE(box->isFlashing());
    // On page 0 a prompt just closes.
    click(box->cancelButton());
    EXPECT_EQ(w->activeBox(), nullptr);
    EXPECT_TRUE(controller.calls.empty());
}

TEST_F(WindowsTest, CheckBoxImagesFollowItsState) {
    ZQPlayerMainWindow* w = mainWindow();
    ZQPlayerCheckBox* box = w->licenceCheckBox();
    const auto icon = [&] { return box->iconItem()->image(); };
    const auto picture = [](const char16_t* url) { return QvImage(QvUrl(url)); };
    EXPECT_TRUE(same(icon(), picture(u"setup:new_checkbox_checkednormal.png")));
    // A pressed, checked box shows the checked hover image; updateIcon is called so the change is
    // picked up.
    box->backgroundItem()->setPressedState(true);
    box->updateIcon();
    EXPECT_TRUE(same(icon(), picture(u"setup:new_checkbox_checkedhover.png")));
    box->backgroundItem()->setPressedState(false);
    // A disabled box shows the normal image for its state.
    box->setEnabled(false);
    EXPECT_TRUE(same(icon(), picture(u"setup:new_checkbox_checkednormal.png")));
    box->setEnabled(true);
    box->setChecked(false);
    EXPECT_TRUE(same(icon(), picture(u"setup:new_checkbox_uncheckednormal.png")));
    // Every state from 0 to 4 has a checked image that loads with a non-zero width.
    for (int state = 0; state < 5; ++state)
        EXPECT_NE(QvImage(QvUrl(ZQPlayerCheckBox::imageFor(true, state))).size().width, 0) << state;
}

TEST_F(WindowsTest, ButtonsAreFoundByNameThroughAccessibility) {
    // The accessibility bridge must exist before the window is shown, or no interface is found.
    QvApplication app;  // installs the accessibility bridge
    ZQPlayerMainWindow* w = mainWindow();
    w->show();
    settle();
    QAccessibleInterface* root =
        QAccessible::queryAccessibleInterface(w->nativeWindow()->qwindow());
    ASSERT_NE(root, nullptr);
    Strings names;
    // A depth-first walk on an explicit stack collects the Name of every interface under the
    // window.
    std::vector<QAccessibleInterface*> todo{root};
    while (!todo.empty()) {
        QAccessibleInterface* i = todo.back();
        todo.pop_back();
        names.push_back(i->text(QAccessible::Name).toStdString());
        for (int c = 0; c < i->childCount(); ++c)
            if (QAccessibleInterface* child = i->child(c)) todo.push_back(child);
    }
    for (const char* name :
         {"quickInstallBtn", "closeButton", "haveReadCheckbox", "customButton", "licenceButton"})
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
}

// The whole interactive road with the real controller: its check and
// extraction workers reach the windows only through posted messages.
TEST_F(WindowsTest, InteractiveInstallThroughTheWindows) {
    // Two files under InstallDir, one in a subdirectory, are packed into a 7z archive and wrapped
    // into the payload file.
    writeFile(root + "tree/InstallDir/a.txt", "a");
    writeFile(root + "tree/InstallDir/sub/b.txt", "b");
    const std::string payload =
        makePayloadFile(root + "halvin", readFile(make7z(root + "tree/", {"InstallDir"})));
    ZQPlayerMainWindow::setPayloadFile(payload);
    Bridge ui;
    QvPointer<QvFrameWindow> main;
    {
        HalvinControl control(&ui);
        control.core().decompressor().setPayloadPath(payload);
        // startSetup creates the check window before it returns; the main window appears only once
        // the check worker's message has been handled.
        control.startSetup({u"halvin"});
        ASSERT_NE(ui.checkWindowHandle(), nullptr);
        ASSERT_TRUE(orvtest::processEventsUntil([&] { return ui.mainWindowHandle() != nullptr; }));
        // Stopping the check worker here keeps it from posting to windows during the install.
        control.stopCheck();
        QvWindow* native = QvWindow::fromHandle(ui.mainWindowHandle());
        ASSERT_NE(native, nullptr);
        auto* w = qv_cast<ZQPlayerMainWindow>(QvFrameWindow::fromView(native->view()));
        ASSERT_NE(w, nullptr);
        main = w;
        w->setPath(win::utf8ToUtf16(root + "inst/"));
        click(w->nextButton());
        ASSERT_EQ(w->page(), 3);
        // The extraction worker reports back only through posted messages, so events are pumped
        // until the finish page appears.
        ASSERT_TRUE(orvtest::processEventsUntil([&] { return w->page() == 5; }));
        control.stopDecompress();
        EXPECT_EQ(w->progressBar()->value(), w->progressBar()->maximum());
        // The InstallDir prefix is stripped, so sub/b.txt lands directly under the chosen path.
        EXPECT_EQ(readFile(root + "inst/sub/b.txt"), "b");
        EXPECT_FALSE(u8(w->statusText()->text()).empty());
        w->pictureTimer()->stop();
    }
    // The window is deleted only after the controller has been destroyed at the end of the block,
    // so no worker can still post to it.
    if (QvFrameWindow* w = main.get()) delete w;
    settle();
}

}  // namespace
