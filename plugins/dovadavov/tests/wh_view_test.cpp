// The classroom window: the main window's keys, drops and close, the view's
// meta-object, its connections, layout and page relays, and its media
// callbacks from the media library's thread.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMimeData>
#include <QPropertyAnimation>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "plugins/dovadavov/canvas/ppt_list.h"
#include "plugins/dovadavov/canvas/wh_item.h"
#include "plugins/dovadavov/canvas/wh_scale_helper.h"
#include "plugins/dovadavov/canvas/zq_effects.h"
#include "plugins/dovadavov/canvas/zq_page_item.h"
#include "plugins/dovadavov/canvas/zqcanvas.h"
#include "plugins/dovadavov/canvas/zqclass.h"
#include "plugins/dovadavov/core/wh_data.h"
#include "plugins/dovadavov/core/wh_mediawrap.h"
#include "plugins/dovadavov/core/wh_portavo.h"
#include "plugins/dovadavov/core/wh_subwincallback.h"
#include "plugins/dovadavov/tests/support/classroom_test.h"
#include "plugins/dovadavov/tests/support/core_host.h"
#include "plugins/dovadavov/whiteboard/wh_network.h"
#include "plugins/dovadavov/window/video_frame_sink.h"
#include "plugins/dovadavov/window/wh_mainwidget.h"
#include "plugins/dovadavov/window/wh_message_bar.h"
#include "plugins/dovadavov/window/wh_status_bar.h"
#include "plugins/dovadavov/window/wh_tool_bar.h"
#include "plugins/dovadavov/window/wh_video_bar.h"
#include "plugins/dovadavov/window/wh_view.h"
#include "plugins/dovadavov/window/wh_widget_base.h"
#include "plugins/dovadavov/window/wh_yeah_prompt.h"
#include "plugins/dovadavov/window/zq_tool_widget.h"
#include "testing/fake_mediora.h"
#include "testing/fake_zelmedia.h"
#include "testing/qt_app.h"

namespace {

using dovadavov_test::ClassroomTest;
using dovadavov_test::CoreHost;

using orvtest::FakeZelMedia;

// Fixture for every window test. SetUp sends the user and current-class commands, then a window
// packet that builds the main widget and its view. Tests reach the view through `main_`, and the
// page model through `zq()`. A fatal assert in SetUp makes gtest skip the test body.
class Window : public ClassroomTest {
protected:
    void SetUp() override {
        // `get()` returns one shared fake, so it is reset at both ends. That keeps one test's
        // callbacks and queued frames out of the next.
        FakeZelMedia::get().reset();
        host_.sendCommand("user.UserInfo", {{"uid", 7}, {"role", 1}});
        host_.sendCommand("user.SetCurrentClassInfo", {{"lessonId", "L1"},
                                                       {"studentuid", 7},
                                                       {"teacheruid", 9},
                                                       {"local", 1},
                                                       {"beginTime", "1700000000"},
                                                       {"endTime", "1700003600"}});
        // 1188x832 is the size that the layout test's rects and the prompt's full-window rect
        // assume.
        orvtest::ClassroomHost::WindowFields f;
        f.width = 1188;
        f.height = 832;
        host_.sendWindowPacket(0x80003, f);
        // The main widget is reached through the root's sub-window callback, not kept by the host.
        // The two asserts stop here if the packet built no window or no view.
        main_ = static_cast<WHSubWinCallback*>(host_.root()->getSubWinCallback())->mainWidget();
        ASSERT_NE(main_, nullptr);
        view_ = main_->view();
        ASSERT_NE(view_, nullptr);
        // Pages switch at once, without the sliding effect.
        zq()->setEffectPolicy(nullptr);
    }
    // The fake is reset before the base teardown, so queued media work is dropped before the host
    // goes.
    void TearDown() override {
        FakeZelMedia::get().reset();
        ClassroomTest::TearDown();
    }
    // Read from the root on each call rather than cached.
    ZQClass* zq() const { return host_.root()->getZQClass(); }
    // A page move waits while the page effect runs: end it.
    void endEffect() {
        // The policy may be null after SetUp clears it; the check covers that case as well as an
        // idle effect.
        ZQWhiteboardEffectPolicy* effect = view_->pageHost()->effectPolicy();
        if (effect && effect->isRunning()) effect->stopEffect();
    }
    void toFirstPage() {
        // Bounded at ten steps, so a model that never reports its first page cannot loop forever.
        // Each step ends the effect so the move lands before the next check.
        for (int i = 0; i < 10 && !zq()->isFirstPage(); ++i) {
            zq()->prevPage();
            endEffect();
        }
    }
    // Pages made locally, then the first one made current.
    void addPages(int n) {
        // Each new page ends its effect at once, so the next add starts from a settled page.
        for (int i = 0; i < n; ++i) {
            zq()->addBlankPage();
            endEffect();
        }
        // Assumes the model starts with no pages. A failure here returns only from addPages, not
        // from the calling test.
        ASSERT_EQ(zq()->pageCount(), n);
        toFirstPage();
    }
    // Reads the enabled state of the page list's previous arrow.
    bool prevEnabled() const { return view_->pptList()->button()->prevBtn()->isEnabled(); }
    // Reads the enabled state of the page list's next arrow.
    bool nextEnabled() const { return view_->pptList()->button()->nextBtn()->isEnabled(); }

    CoreHost host_;
    // Non-owning. Tests that delete the main window set this and `view_` to null afterwards.
    WHMainWidget* main_ = nullptr;
    WHView* view_ = nullptr;
};

// Starting at `methodOffset()` skips every method inherited from QObject and other bases, so only
// the class's own declarations are returned, in index order. For example, `destroyed()` is not in
// the list.
std::vector<std::string> methods(const QMetaObject* mo, QMetaMethod::MethodType type) {
    std::vector<std::string> r;
    for (int i = mo->methodOffset(); i < mo->methodCount(); ++i) {
        const QMetaMethod m = mo->method(i);
        // `methodSignature()` gives name and parameter types with no parameter names or return
        // type, for example `sigEndClass()`.
        if (m.methodType() == type) r.push_back(m.methodSignature().toStdString());
    }
    return r;
}

// The signatures as the meta-object spells them: moc writes quint32 as uint
// and qint32 as int.
std::vector<std::string> normalized(const std::vector<std::string>& list) {
    std::vector<std::string> r;
    for (const std::string& s : list) {
        QString t = QString::fromStdString(s);
        // For example, `sigNetQuality(quint32,int,int)` becomes `sigNetQuality(uint,int,int)`. A
        // type that contains neither text passes through unchanged.
        t.replace(QLatin1String("quint32"), QLatin1String("uint"));
        t.replace(QLatin1String("qint32"), QLatin1String("int"));
        r.push_back(t.toStdString());
    }
    return r;
}

// Any added, removed or reordered signal or slot fails this test, and so does a changed parameter
// type. The lists follow the order in which the meta-object numbers the methods.
TEST(ViewMeta, SignalsAndSlotsInDeclarationOrder) {
    const std::vector<std::string> signalList = {
        "sigEndClass()",
        "sigShowDevicesStatus(bool,bool,bool,bool)",
        "sigNetQuality(quint32,int,int)",
        "sigVolume(qint32,qint32)",
        "signalUploadImageResult(bool,std::string)",
        "sigStopClass(bool)",
        "sigComplaint(bool)",
    };
    const std::vector<std::string> slotList = {
        "onEndClass()",
        "onShowDevicesStatus(bool,bool,bool,bool)",
        "slotUploadImageResult(bool,std::string)",
        "onStopClass(bool)",
        "onComplaint(bool)",
        "on_prev()",
        "on_next()",
        "on_gotoFrame(QString)",
        "on_delete()",
        "on_Volume(qint32,qint32)",
        "on_NetQuality(quint32,int,int)",
        "on_mediaInitSuccess()",
        "on_mediaDeInitSuccess()",
        "on_mediaJoinGroupSuccess()",
        "on_mediaLeaveGroupSuccess()",
        "on_mediaMuteMediaSuccess()",
        "on_mediaInitFail()",
        "on_mediaJoinGroupFail()",
        "on_mediaMuteMediaFail()",
        "on_mediaLeaveGroupFail()",
        "on_start()",
        "on_beginclass(quint32,std::string)",
        "on_stopClass(quint32,std::string,quint32)",
        "on_byeBye()",
        "on_testEquipment()",
        "on_doTestEquipmentCmd()",
        "on_prompt_cmd(int,int)",
        "on_prompt_cmd(int,int,QVariant,QVariant)",
        "on_yeahprompt_cmd(int,int,QVariant,QVariant)",
        "on_yeahprompt2_cmd(int,int,QVariant,QVariant)",
        "on_endclassprompt_cmd(int,int)",
        "on_goodbyeprompt_cmd(int,int)",
        "on_canvasMode(int)",
        "on_resetCursor()",
        "on_undoPage()",
        "on_redoPage()",
        "on_clearPage()",
        "on_newPage()",
        "on_newImagePage()",
        "on_exitClassPage()",
        "on_homework()",
        "on_tagStar()",
        "on_showPptList(bool)",
        "on_toggleMyMicStatus(bool)",
        "on_toggleStudentMicStatus(bool)",
        "on_micOnClicked()",
        "on_gotoClassPage()",
        "on_gotoBreakPage()",
        "onAliUploadImage(std::string,std::string)",
        "on_close()",
        "on_pageItemChanged(int)",
        "on_paintDataChanged()",
        "on_undo_fromzqclass()",
        "on_redo_fromzqclass()",
        "on_clear_fromzqclass()",
        "on_Destroy()",
        "on_GotoPage(QString)",
        "on_AddPage(QString,bool)",
        "on_UpdatePageImage(QString,QPixmap)",
        "on_UpdatePageImageByPath(QString,QString)",
        "on_clickedItem()",
        "on_pageItemEffectFinished()",
        "on_api2wh_GetUserVideoConfigRes(bool,std::string,std::string)",
        "on_api2wh_GetUserInfoRes(bool,std::string,std::string)",
        "on_api2wh_GetServiceInfoRes(bool,std::string,std::u16string)",
        "on_api2wh_GetHomeworkRes(bool,std::string,std::string)",
        "on_api2wh_AddHomeworkRes(bool,std::string,std::string)",
        "on_api2wh_AddTagRes(bool,std::string,std::string)",
        "on_api2wh_GetAuthorizationRes(bool,std::string,std::string)",
        "on_api2wh_getAllLessonsRes(JsonParser)",
        "onShowNotice()",
        "onAddTagStar(uint32_t)",
        "onAddHomeWork(uint32_t)",
        "onUpdateClassBreakInfo(bool)",
        "onUserListChanged()",
        "onClassStatusChanged()",
        "onUserInfoChanged(uint32_t,uint16_t)",
        "onUserInOutChanged(uint32_t,uint16_t,uint8_t)",
        "onS2CMessage(int,int,int,QVariant,QVariant)",
        "onS2CPushMessage(int,QString)",
        "onHandleData(QString)",
        "on_trailPoints(std::vector<QPoint>,int,int,QString)",
        "on_shiningPoints(std::vector<QPoint>,int,int,QString)",
        "on_animationIndex_changed(int)",
        "on_pptListEffectFinished()",
        "stopPptListEffect()",
    };
    // Pins the slot count on its own, so a line dropped from the list fails here before the longer
    // diff below.
    ASSERT_EQ(slotList.size(), 86u);
    EXPECT_EQ(methods(&WHView::staticMetaObject, QMetaMethod::Signal), normalized(signalList));
    EXPECT_EQ(methods(&WHView::staticMetaObject, QMetaMethod::Slot), normalized(slotList));
    // The main widget declares exactly one signal and one slot of its own.
    EXPECT_EQ(methods(&WHMainWidget::staticMetaObject, QMetaMethod::Signal),
              std::vector<std::string>{"ansyRelease()"});
    EXPECT_EQ(methods(&WHMainWidget::staticMetaObject, QMetaMethod::Slot),
              std::vector<std::string>{"closeWindow()"});
}

// QObject::receivers of any object.
struct Receivers : QObject {
    // `receivers` is protected in QObject. Taking its member pointer inside a derived class is
    // allowed, and the pointer can then be applied to any QObject to read that object's count.
    static int of(const QObject* o, const char* signal) {
        const auto fn = &Receivers::receivers;
        return (o->*fn)(signal);
    }
};

// Counts the queued calls a receiver gets.
class MetaCalls : public QObject {
public:
    // Reset by the caller before the emits it wants to count.
    int count = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        // Queued connections reach the receiver as posted MetaCall events. Returning false lets
        // each one through to its slot.
        if (e->type() == QEvent::MetaCall) ++count;
        return false;
    }
};

// Each row names a sender, a signal and how many connections it must have. A missing connect gives
// 0, and a connect made twice gives 2. The second half checks which of the view's own signals are
// delivered through the event loop.
TEST_F(Window, EveryRowOfTheTableIsConnected) {
    WHObject* root = host_.root();
    const struct {
        QObject* sender;
        const char* signal;
        int receivers;
    } rows[] = {
        {view_->videoBar(), "sigMicOn(bool)", 1},
        {view_->topStatusBar(), "sigMicOn(bool)", 1},
        {view_->topStatusBar(), "sigMicOnClicked()", 1},
        {view_, "signalUploadImageResult(bool,std::string)", 1},
        {view_->button(0), "sigYeahButtonClick()", 1},
        {view_->button(5), "sigYeahButtonClick()", 1},
        {view_->pptList(), "sigPPTButtonClick(bool)", 1},
        {view_->pptList(), "sig_gotoFrame(QString)", 1},
        {view_->pptList(), "sig_prevFrame()", 1},
        {view_->pptList(), "sig_nextFrame()", 1},
        {view_->pptListAnimation(), "finished()", 1},
        {view_->toolBar(), "sigChangeDrawShapeMode(int)", 1},
        {view_->toolBar(), "sigNewPageClick()", 1},
        {view_->toolBar(), "sigEraseChange(int)", 1},
        {view_->toolBar(), "sigAllColorChanged(QColor)", 1},
        {view_->toolBar(), "sigBrushColor(int,QColor)", 1},
        {view_->toolBar(), "sigClicked()", 1},
        {view_->toolBar(), "sigGotoBreakClick()", 1},
        {view_->messageBar(), "sigResumeClicked()", 1},
        {view_->messageBar(), "sigBreakClicked()", 1},
        {zq(), "sigPageItemChanged(int)", 1},
        {zq(), "sigShiningPoints(std::vector<QPoint>,int,int,QString)", 1},
        {zq(), "animationIndexChanged(int)", 1},
        {view_->pageHost(), "sigEffectFinished()", 1},
        {root->getWHData(), "sigUserInOutChanged(uint32_t,uint16_t,uint8_t)", 1},
        {root->getWHData(), "sigAddHomeWork(uint32_t)", 1},
        {root->getPortavo(), "sig_api2wh_getServiceInfoRes(bool,std::string,std::u16string)", 1},
        {root->getPortavo(), "sig_api2wh_getAllLessonsRes(JsonParser)", 1},
        {root->getWHNetWork(), "sigNetCmd(int,int,int,QVariant,QVariant)", 1},
        {root->getWHNetWork(), "sigTrailPoints(std::vector<QPoint>,int,int,QString)", 1},
        {view_, "sigEndClass()", 1},
        {view_, "sigComplaint(bool)", 1},
        {view_->mediaWrap(), "sigInitSuccess()", 1},
        {view_->mediaWrap(), "sigLeaveGroupFail()", 1},
    };
    for (const auto& row : rows) {
        // A null sender means the view did not build that part; the signal text is streamed so the
        // failing row can be told apart.
        ASSERT_NE(row.sender, nullptr) << row.signal;
        // `indexOfSignal()` takes the bare normalized signature and returns -1 when the class has
        // no such signal.
        ASSERT_GE(row.sender->metaObject()->indexOfSignal(row.signal), 0) << row.signal;
        // `receivers()` wants the signal in `SIGNAL()` form, which Qt writes with a leading "2".
        EXPECT_EQ(Receivers::of(row.sender, (std::string("2") + row.signal).c_str()), row.receivers)
            << row.signal;
    }

    // The four queued rows wait for the event loop; the others do not post.
    MetaCalls calls;
    // The filter sits on the view, so it counts only the queued slot calls whose receiver is the
    // view.
    view_->installEventFilter(&calls);
    // Flushes events already pending, so that only the emits below are counted.
    QCoreApplication::processEvents();
    calls.count = 0;
    emit view_->sigEndClass();
    emit view_->sigShowDevicesStatus(true, true, false, false);
    emit view_->sigStopClass(true);
    emit view_->sigComplaint(false);
    emit view_->sigVolume(1, 20);
    emit view_->sigNetQuality(7, 1, 2);
    // Queued calls are only posted at emit time, so nothing has been delivered yet.
    EXPECT_EQ(calls.count, 0);
    QCoreApplication::processEvents();
    // Of the six emits, four reach the view as posted calls.
    EXPECT_EQ(calls.count, 4);
    view_->removeEventFilter(&calls);
}

// Checks the object names of the window and its parts. The message bar and all eight numbered
// buttons start hidden. The view tracks the main widget's size on each resize.
TEST_F(Window, ObjectNamesAndTheViewFillsTheWindow) {
    EXPECT_EQ(main_->objectName(), "WhiteBoardMainWidget");
    EXPECT_EQ(view_->objectName(), "zqWhiteBoardView");
    EXPECT_EQ(view_->pageHost()->objectName(), "zqWhiteBoardItem");
    EXPECT_EQ(view_->toolBar()->objectName(), "whiteboardToolBar");
    EXPECT_EQ(view_->messageBar()->objectName(), "whiteboardMessageBar");
    EXPECT_EQ(view_->statusBar()->objectName(), "whiteboardStatusBar");
    EXPECT_EQ(view_->topStatusBar()->objectName(), "whiteboardTopStatusBar");
    EXPECT_EQ(view_->videoBar()->objectName(), "whiteboardVideoBar");
    EXPECT_TRUE(view_->messageBar()->isHidden());
    for (int i = 0; i < 8; ++i) EXPECT_TRUE(view_->button(i)->isHidden()) << i;
    EXPECT_EQ(view_->geometry(), QRect(0, 0, 1188, 832));
    main_->resize(800, 600);
    EXPECT_EQ(view_->geometry(), QRect(0, 0, 800, 600));
}

TEST_F(Window, CloseWindowByNameEmitsAnsyRelease) {
    // Attached before the call, so the single emit made during closeWindow is caught.
    QSignalSpy released(main_, SIGNAL(ansyRelease()));
    main_->show();
    // `invokeMethod` by name only succeeds because `closeWindow` is a slot. The call hides the
    // window and emits `ansyRelease` once.
    ASSERT_TRUE(QMetaObject::invokeMethod(main_, "closeWindow"));
    EXPECT_EQ(released.count(), 1);
    EXPECT_FALSE(main_->isVisible());
}

// At 1188x832, the left column is the status bar, 98 wide, below a 32-high top bar. The page is
// 800x600, so the right column starts at 898 (98+800) and is 290 wide (1188-898). The video bar
// fills 72 to 318 and the tool bar runs from 318 to the bottom (318+514=832).
TEST_F(Window, LayoutAtTheEdgeSizes) {
    main_->resize(1188, 832);
    EXPECT_EQ(view_->pageHost()->geometry(), QRect(98, 132, 800, 600));
    EXPECT_EQ(view_->messageBar()->geometry(), QRect(98, 32, 800, 81));
    EXPECT_EQ(view_->statusBar()->geometry(), QRect(0, 32, 98, 800));
    EXPECT_EQ(view_->videoBar()->geometry(), QRect(898, 72, 290, 246));
    EXPECT_EQ(view_->toolBar()->geometry(), QRect(898, 318, 290, 514));
    EXPECT_EQ(view_->topStatusBar()->geometry(), QRect(0, 0, 1188, 32));
    // The page list sits 30 pixels above the bottom edge, so only 30 of its 120 rows show until it
    // slides up.
    EXPECT_EQ(view_->pptList()->geometry(), QRect(0, 832 - 30, 1188, 120));

    // Below 800 high the right column starts at 5.
    main_->resize(1188, 600);
    // 32 for the top bar plus 5 gives 37.
    EXPECT_EQ(view_->videoBar()->geometry().y(), 37);
    // The video bar's 246 rows below 37 give 283.
    EXPECT_EQ(view_->toolBar()->geometry().y(), 283);

    // Too narrow: nothing moves and the scale record keeps its size.
    const QRect before = view_->pageHost()->geometry();
    const QSize viewSize(WHScaleHelper::instance()->viewWidth(),
                         WHScaleHelper::instance()->viewHeight());
    // 388 is the left column's 98 plus the right column's 290, leaving no width for the page.
    main_->resize(388, 600);
    EXPECT_EQ(view_->pageHost()->geometry(), before);
    EXPECT_EQ(
        QSize(WHScaleHelper::instance()->viewWidth(), WHScaleHelper::instance()->viewHeight()),
        viewSize);

    // A relayout hides the show-video buttons again.
    view_->button(6)->show();
    // Any relayout hides the buttons again and places them at the rect checked below.
    main_->resize(1188, 832);
    EXPECT_TRUE(view_->button(6)->isHidden());
    EXPECT_EQ(view_->button(6)->geometry(), QRect(840, 150, 400, 300));
}

// Each key in the table goes first to the view, then to a line edit inside it; both must move the
// page or paste the same way. From page 1 of 3, the moves alternate 2,1,2,1,2,1,2,1,2 and Enter
// reaches 3. The remaining cases stay there, so no move runs past either end.
TEST_F(Window, KeysMovePagesDeleteAndPasteAndStillReachTheChild) {
    addPages(3);
    main_->show();
    // A focused child of the view: it still receives every key.
    auto* edit = new QLineEdit(view_);
    const struct {
        int key;
        Qt::KeyboardModifiers modifiers;
        int pageStep;  // +1 next, -1 previous, 0 stays
        int pastes;
    } cases[] = {
        {Qt::Key_Right, Qt::NoModifier, 1, 0},    {Qt::Key_Left, Qt::NoModifier, -1, 0},
        {Qt::Key_Space, Qt::NoModifier, 1, 0},    {Qt::Key_Up, Qt::NoModifier, -1, 0},
        {Qt::Key_Down, Qt::NoModifier, 1, 0},     {Qt::Key_Backspace, Qt::NoModifier, -1, 0},
        {Qt::Key_PageDown, Qt::NoModifier, 1, 0}, {Qt::Key_PageUp, Qt::NoModifier, -1, 0},
        {Qt::Key_Return, Qt::NoModifier, 1, 0},   {Qt::Key_Enter, Qt::KeypadModifier, 1, 0},
        {Qt::Key_V, Qt::ControlModifier, 0, 1},   {Qt::Key_V, Qt::NoModifier, 0, 0},
        {Qt::Key_Y, Qt::ControlModifier, 0, 0},   {Qt::Key_Z, Qt::ControlModifier, 0, 0},
        {Qt::Key_Delete, Qt::NoModifier, 0, 0},
    };
    // A paste hands the clipboard's file to the host.
    auto* files = new QMimeData;
    // One local file on the clipboard. The clipboard takes ownership of the mime data.
    files->setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/a.ppt"))});
    QGuiApplication::clipboard()->setMimeData(files);
    // Counts the messages the host has recorded under that command name.
    const auto pastes = [this] { return host_.messagesOf("user.dropFile").size(); };
    for (QWidget* target : {static_cast<QWidget*>(view_), static_cast<QWidget*>(edit)}) {
        // Rewinds between the two targets so the same page walk holds for the edit.
        toFirstPage();
        for (const auto& c : cases) {
            const int before = zq()->currentPageIndex();
            const std::size_t pasted = pastes();
            QTest::keyClick(target, static_cast<Qt::Key>(c.key), c.modifiers);
            endEffect();
            // The target's class name tells the view's failures apart from the edit's.
            EXPECT_EQ(zq()->currentPageIndex(), before + c.pageStep)
                << c.key << " on " << target->metaObject()->className();
            EXPECT_EQ(pastes(), pasted + c.pastes) << c.key;
        }
    }
    edit->setText(QString());
    // After the table, the edit must still act on keys itself: typing "ab" then Left leaves the
    // text intact and the cursor at 1.
    QTest::keyClicks(edit, QStringLiteral("ab"));
    QTest::keyClick(edit, Qt::Key_Left);
    EXPECT_EQ(edit->text(), "ab");
    EXPECT_EQ(edit->cursorPosition(), 1);

    // A key outside the window does nothing to the pages.
    QLineEdit outside;
    const int before = zq()->currentPageIndex();
    QTest::keyClick(&outside, Qt::Key_Right);
    EXPECT_EQ(zq()->currentPageIndex(), before);
}

// The draw type set here, followed by a press, must leave the view editing text, as the assert
// checks. While it is open, none of the page keys may move the page.
TEST_F(Window, PageKeysWaitWhileTheTextEditorIsOpen) {
    addPages(3);
    // Moves to page 2 so that a step either way would show as a change.
    zq()->nextPage();
    endEffect();
    ZQCanvas* canvas = zq()->currentPageItem()->canvas();
    ASSERT_NE(canvas, nullptr);
    canvas->setDrawType(4);
    canvas->mousePress(QPointF(100, 100));
    ASSERT_TRUE(view_->isEditingText());
    const int before = zq()->currentPageIndex();
    for (const Qt::Key key : {Qt::Key_Left, Qt::Key_Right, Qt::Key_Space, Qt::Key_Return,
                              Qt::Key_Backspace, Qt::Key_PageUp, Qt::Key_PageDown}) {
        QTest::keyClick(view_, key);
        endEffect();
        EXPECT_EQ(zq()->currentPageIndex(), before) << key;
    }
}

// Returns a new object that the caller owns; the drop test holds it in a `unique_ptr`.
QMimeData* urls(const QList<QUrl>& list) {
    auto* data = new QMimeData;
    data->setUrls(list);
    return data;
}

// The drop handler sends one `user.dropFile` with the local paths joined by "|", skipping every
// non-local URL. If no URL is local it sends nothing, but the drop is still accepted. For example,
// the png and ppt give "/tmp/a.png|/tmp/b.ppt".
TEST_F(Window, DropsSendLocalPathsOnly) {
    // As the class start does.
    main_->setAcceptDrops(true);
    const struct {
        QList<QUrl> urls;
        const char* sent;  // null: nothing sent
    } cases[] = {
        {{QUrl::fromLocalFile("/tmp/a.png"), QUrl::fromLocalFile("/tmp/b.ppt")},
         "/tmp/a.png|/tmp/b.ppt"},
        {{QUrl("http://example.invalid/x.png"), QUrl::fromLocalFile("/tmp/c.pdf")}, "/tmp/c.pdf"},
        {{QUrl("http://example.invalid/x.png"), QUrl("https://example.invalid/y")}, nullptr},
    };
    for (const auto& c : cases) {
        // Clears the host's log so each case counts only its own message.
        host_.clear();
        std::unique_ptr<QMimeData> data(urls(c.urls));
        // QDropEvent does not own its mime data, so the `unique_ptr` keeps it alive through the
        // call and frees it after.
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction | Qt::MoveAction, data.get(),
                        Qt::LeftButton, Qt::NoModifier);
        // Straight to the window's handler, as a platform drop reaches it.
        static_cast<QObject*>(main_)->event(&drop);
        EXPECT_TRUE(drop.isAccepted());
        const auto sent = host_.messagesOf("user.dropFile");
        if (!c.sent) {
            EXPECT_TRUE(sent.empty());
            continue;
        }
        ASSERT_EQ(sent.size(), 1u);
        // The paths travel as one string under `filesPath`.
        EXPECT_EQ(sent[0].data, nlohmann::json({{"filesPath", c.sent}}));
    }
    // Text without URLs: nothing sent, not accepted.
    host_.clear();
    QMimeData text;
    text.setText(QStringLiteral("/tmp/a.png"));
    QDropEvent drop(QPointF(10, 10), Qt::MoveAction, &text, Qt::LeftButton, Qt::NoModifier);
    // A new event starts accepted, so it is ignored first; otherwise the check below could not
    // tell that the handler declined it.
    drop.ignore();
    static_cast<QObject*>(main_)->event(&drop);
    EXPECT_FALSE(drop.isAccepted());
    EXPECT_TRUE(host_.messagesOf("user.dropFile").empty());
}

// With one page both arrows are off. With three pages, the first page disables only previous and
// the last disables only next. The current text shows the page index.
TEST_F(Window, ArrowsAndNumbersFollowThePages) {
    addPages(1);
    EXPECT_FALSE(prevEnabled());
    EXPECT_FALSE(nextEnabled());
    zq()->addBlankPage();
    endEffect();
    zq()->addBlankPage();
    endEffect();
    toFirstPage();
    EXPECT_FALSE(prevEnabled());
    EXPECT_TRUE(nextEnabled());
    EXPECT_EQ(view_->pptList()->button()->totalText(), "3");
    zq()->nextPage();
    endEffect();
    EXPECT_TRUE(prevEnabled());
    EXPECT_TRUE(nextEnabled());
    zq()->nextPage();
    endEffect();
    EXPECT_TRUE(prevEnabled());
    EXPECT_FALSE(nextEnabled());
    EXPECT_EQ(view_->pptList()->button()->currentText(), QString::number(zq()->currentPageIndex()));

    // The page list's arrows and picks come back as page moves.
    // Page numbers count from 1.
    EXPECT_EQ(zq()->currentPageIndex(), 3);
    // The page list's signal reaches the page model through the view's connection.
    emit view_->pptList()->sig_prevFrame();
    endEffect();
    EXPECT_EQ(zq()->currentPageIndex(), 2);
    // The slot called directly moves the page just as the signal does.
    view_->on_next();
    endEffect();
    EXPECT_EQ(zq()->currentPageIndex(), 3);
}

// Page states 0 and 1 enable the brush, while 2 and 3 disable it. `updateUndoRedoButtons` is
// called after each change so the tool bar reads the new state. The final 0 shows that the brush
// comes back.
TEST_F(Window, TheBrushFollowsThePageState) {
    addPages(1);
    ZQToolWidget* brush = view_->toolBar()->toolButton("brush");
    ASSERT_NE(brush, nullptr);
    const struct {
        int state;
        bool enabled;
    } cases[] = {{0, true}, {2, false}, {1, true}, {3, false}, {0, true}};
    for (const auto& c : cases) {
        zq()->currentPageItem()->setState(c.state);
        view_->updateUndoRedoButtons();
        EXPECT_EQ(brush->isEnabled(), c.enabled) << c.state;
    }
}

TEST_F(Window, ThePageListSlidesInOneHundredMilliseconds) {
    main_->resize(1200, 900);
    QPropertyAnimation* a = view_->pptListAnimation();
    EXPECT_EQ(a->duration(), 100);
    // At 900 high, hidden sits at 870 (900-30) and shown at 780 (900-120).
    view_->on_showPptList(true);
    EXPECT_EQ(a->startValue().toRect(), QRect(0, 870, 1200, 120));
    EXPECT_EQ(a->endValue().toRect(), QRect(0, 780, 1200, 120));
    // The animation's own time, set rather than waited for.
    a->setCurrentTime(50);
    // At 50 of 100 ms, the default linear curve gives 870-45=825.
    EXPECT_EQ(view_->pptList()->geometry(), QRect(0, 825, 1200, 120));
    a->setCurrentTime(100);
    EXPECT_EQ(view_->pptList()->geometry(), QRect(0, 780, 1200, 120));
    EXPECT_EQ(WHScaleHelper::instance()->viewWidth(), 796);  // fitted into 1200 - 404

    view_->on_showPptList(false);
    // Hiding reverses the slide: the end is back at 870.
    EXPECT_EQ(a->endValue().toRect(), QRect(0, 870, 1200, 120));
    // A relayout stops it.
    main_->resize(1200, 901);
    EXPECT_EQ(a->state(), QAbstractAnimation::Stopped);
}

TEST_F(Window, LocalVideoFromTheMediaThreadAndAViewGoneMidStream) {
    FakeZelMedia& media = FakeZelMedia::get();
    // The view registers for local video when it is built.
    ASSERT_TRUE(media.hasVideoCallback(FakeZelMedia::Target::localVideo));
    const orvtest::I420Frame frame = orvtest::I420Frame::pattern(320, 240);
    media.pushFrame(0, frame);
    // `drain` runs the fake's pending deliveries. The bar then gets its image only after the UI
    // thread processes events, which is why the test waits.
    media.drain();
    ASSERT_TRUE(orvtest::processEventsUntil([&] { return !view_->videoBar()->frame().isNull(); }));

    // The main window goes while frames keep coming: the late ones find
    // nothing, and no image is handed to a bar that is gone.
    media.pushFrames(0, frame, 300);
    // The window goes with 300 frames still queued.
    delete main_;
    main_ = nullptr;
    view_ = nullptr;
    media.drain();
    // Deleting the window clears the local video callback. The later `processEvents` flushes any
    // posts left behind; nothing may reach the freed bar.
    EXPECT_FALSE(media.hasVideoCallback(FakeZelMedia::Target::localVideo));
    QCoreApplication::processEvents();
}

// A view built and deleted on its own leaves the group and deinitialises only when the library
// reports it is in a group and initialised. Each of the four media callbacks is set twice: with a
// function and user pointer at build, then with a null function at delete.
TEST_F(Window, TheViewLeavesTheMediaLibraryAsItFindsIt) {
    const struct {
        int inGroup, initialised;
        std::size_t leaves, deInits;
    } cases[] = {{0, 0, 0, 0}, {1, 1, 1, 1}};
    orvtest::FakeMediora& media = orvtest::FakeMediora::get();
    for (const auto& c : cases) {
        // Labels each failure with the case's group flag.
        SCOPED_TRACE(c.inGroup);
        media.reset();
        media.setResult("ZelMedia_IsInGroup", c.inGroup);
        media.setResult("ZelMedia_IsInit", c.initialised);
        auto* view = new WHView(nullptr, host_.root());
        delete view;
        EXPECT_EQ(media.callsOf("ZelMedia_LeaveGroup").size(), c.leaves);
        EXPECT_EQ(media.callsOf("ZelMedia_DeInit").size(), c.deInits);
        // Registered with the view, then cleared.
        for (const char* fn :
             {"ZelMedia_SetVoiceStatusCallback", "ZelMedia_SetCameraCallBack",
              "ZelMedia_SetQualityParamCallback", "ZelMedia_SetDeviceOperationCallback"}) {
            const auto calls = media.callsOf(fn);
            ASSERT_EQ(calls.size(), 2u) << fn;
            EXPECT_EQ(calls[0].args, "fn,user") << fn;
            // The second registration passes a null function, so later media calls no longer reach
            // the deleted view.
            EXPECT_EQ(calls[1].args.substr(0, 2), "0,") << fn;
        }
    }
    media.reset();
}

TEST_F(Window, TheClearPagePromptLocksTheViewOnce) {
    // The callback tracks whether a main widget exists and whether the view is locked.
    auto* sub = static_cast<WHSubWinCallback*>(host_.root()->getSubWinCallback());
    EXPECT_TRUE(sub->hasWidget());
    EXPECT_FALSE(sub->isViewLocked());
    main_->show();
    // Clearing a page shows a full-window prompt and locks the view.
    view_->on_clearPage();
    WHYeahPrompt* prompt = view_->yeahPrompt();
    ASSERT_NE(prompt, nullptr);
    EXPECT_EQ(prompt->objectName(), "whYeahPrompt");
    EXPECT_TRUE(prompt->isVisible());
    EXPECT_EQ(prompt->geometry(), QRect(0, 0, 1188, 832));
    EXPECT_TRUE(sub->isViewLocked());
    // A second request while locked is dropped.
    view_->on_clearPage();
    EXPECT_EQ(view_->findChildren<WHYeahPrompt*>().size(), 1);
    sub->setViewLocked(false);
    EXPECT_FALSE(sub->isViewLocked());

    delete main_;
    main_ = nullptr;
    view_ = nullptr;
    // Deleting the window clears both the widget and the lock.
    EXPECT_FALSE(sub->hasWidget());
    EXPECT_FALSE(sub->isViewLocked());
    // These are called with no widget present; the test requires only that they return.
    sub->setViewLocked(true);  // nothing to lock
    sub->setFocus();
}

TEST_F(Window, VolumeAndQualityFromAMediaThreadReachTheBarsOnTheUiThread) {
    orvtest::FakeMediora& media = orvtest::FakeMediora::get();
    media.reset();
    auto* view = new WHView(nullptr, host_.root());
    // Holds the callbacks and user pointers that the view handed to the fake.
    const orvtest::FakeMediora::Registrations r = media.registrations();
    ASSERT_NE(r.voiceStatus, nullptr);
    ASSERT_NE(r.quality, nullptr);
    QSignalSpy volume(view, SIGNAL(sigVolume(qint32, qint32)));
    QSignalSpy quality(view, SIGNAL(sigNetQuality(quint32, int, int)));

    // On the UI thread at once.
    r.voiceStatus(eMedioraDeviceType_Local, 40, r.voiceStatusUser);
    EXPECT_EQ(volume.count(), 1);
    EXPECT_EQ(view->videoBar()->volume(), 40);

    // From another thread: posted, and applied when the UI thread runs it.
    std::thread([&] {
        // The remote call arrives with 2 as the signal's first argument.
        r.voiceStatus(eMedioraDeviceType_Remote, 90, r.voiceStatusUser);
        // The first field reaches `sigNetQuality` as 7 and the second sets the bar's quality to 2.
        r.quality(dUvodQualityParam{7, 2, 3}, r.qualityUser);
    }).join();
    // Calls from another thread are only posted, so neither signal has fired yet.
    EXPECT_EQ(volume.count(), 1);
    EXPECT_EQ(quality.count(), 0);
    // The UI thread runs the two posts here.
    QCoreApplication::processEvents();
    ASSERT_EQ(volume.count(), 2);
    EXPECT_EQ(volume[1].at(0).toInt(), 2);
    EXPECT_EQ(volume[1].at(1).toInt(), 90);
    ASSERT_EQ(quality.count(), 1);
    EXPECT_EQ(quality[0].at(0).toUInt(), 7u);
    EXPECT_EQ(view->videoBar()->netQuality(), 2);

    // A late call for a view that is gone, and a post it left, find nothing.
    std::thread([&] { r.voiceStatus(eMedioraDeviceType_Local, 10, r.voiceStatusUser); }).join();
    delete view;
    std::thread([&] {
        r.voiceStatus(eMedioraDeviceType_Local, 10, r.voiceStatusUser);
        r.quality(dUvodQualityParam{7, 1, 1}, r.qualityUser);
    }).join();
    QCoreApplication::processEvents();
    // Resets the fake so the stale registrations do not reach later tests.
    media.reset();
}

}  // namespace
