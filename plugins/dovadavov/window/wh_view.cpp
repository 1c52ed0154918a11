/*
 * Builds the whiteboard's main view: it creates the page host, tool bar, status and message bars,
 * video bar, buttons and slide list as children, lays them out around a 4:3 page area, and relays
 * their signals to the class, data and network objects it reaches through the owner. Signal wiring
 * is driven by a table: kRows holds 85 sender/signal/receiver/slot rows, and connectRows makes
 * them in runs once each sender exists. Media-library callbacks carry a MediaLink number rather
 * than the view's address, and they find the view under one static lock. Volume and quality
 * results are then applied on the view's thread, either directly or by posting. The destructor
 * drops that number before it tears the media wrapper down.
 */
#include "plugins/dovadavov/window/wh_view.h"

#include <QLabel>
#include <QMetaType>
#include <QPainter>
#include <QPropertyAnimation>
#include <QThread>

#include <mutex>

#include "base/log/zellog.h"
#include "platform/kavrin/izqmain.h"
#include "platform/kavrin/kavrin.h"
#include "plugins/dovadavov/canvas/ppt_list.h"
#include "plugins/dovadavov/canvas/wh_canvas_factory.h"
#include "plugins/dovadavov/canvas/wh_item.h"
#include "plugins/dovadavov/canvas/wh_scale_helper.h"
#include "plugins/dovadavov/canvas/wh_tool_cursor.h"
#include "plugins/dovadavov/canvas/zq_effects.h"
#include "plugins/dovadavov/canvas/zq_page_item.h"
#include "plugins/dovadavov/canvas/zqcanvas.h"
#include "plugins/dovadavov/canvas/zqclass.h"
#include "plugins/dovadavov/core/wh_data.h"
#include "plugins/dovadavov/core/wh_mediawrap.h"
#include "plugins/dovadavov/core/wh_object.h"
#include "plugins/dovadavov/core/wh_portavo.h"
#include "plugins/dovadavov/core/wh_updownload_policy.h"
#include "plugins/dovadavov/whiteboard/wh_network.h"
#include "plugins/dovadavov/window/video_frame_sink.h"
#include "plugins/dovadavov/window/wh_status_bar.h"
#include "plugins/dovadavov/window/wh_tool_bar.h"
#include "plugins/dovadavov/window/wh_video_bar.h"
#include "plugins/dovadavov/window/wh_widget_base.h"
#include "plugins/dovadavov/window/wh_yeah_prompt.h"
#include "plugins/upload/ibrenlo.h"
#include "wbcommon/jvlog.h"

// Logger bound to the media-wrap channel and this source's module path; fn names the calling
// method in the log line.
#define VIEW_LOG(fn) CZelLog("ZelMediaWrap", 1, "private\\wh-view", __LINE__, fn)

namespace {

// Row senders, resolved to live objects by rowSender. kUndoButton through kExitButton must stay
// consecutive and in this order, because rowSender maps them to buttons_[0..5] by subtracting
// kUndoButton.
enum Sender {
    kVideoBar,
    kTopStatusBar,
    kSelf,
    kUndoButton,
    kRedoButton,
    kClearButton,
    kNewPageButton,
    kNewImageButton,
    kExitButton,
    kPptList,
    kPptAnimation,
    kToolBar,
    kMessageBar,
    kClass,
    kPageHost,
    kData,
    kPortavo,
    kNetwork,
    kMediaWrap,
};

// kToClass routes a row to the owner's ZQClass; rowReceiver treats every other value as the view
// itself.
enum Receiver { kToView, kToClass };

// One connection to make or undo; sender and receiver hold Sender and Receiver values.
struct Row {
    int sender;
    const char* signal;  // Qt's signature texts, "2..." and "1..."
    int receiver;
    const char* slot;
    // True rows use Qt::QueuedConnection, so the slot runs later from the event loop even when the
    // signal is emitted on the view's own thread; false rows use AutoConnection.
    bool queued;
};

// The view's connections, row by row; the constructor makes them in runs
// as the children they need come (1-3, 4-10, 11-14, 15, 16-76, 77-85) and
// the destructor undoes 77-85.

#define R(s, sig, r, sl, q) \
    { s, "2" sig, r, "1" sl, q }
// Row i of the runs named above is kRows[i - 1]. Rows 77-85 are the media wrapper's rows, so they
// can only be made after mediaWrap_ exists.
const Row kRows[] = {
    R(kVideoBar, "sigMicOn(bool)", kToView, "on_toggleStudentMicStatus(bool)", false),
    R(kTopStatusBar, "sigMicOn(bool)", kToView, "on_toggleMyMicStatus(bool)", false),
    R(kTopStatusBar, "sigMicOnClicked()", kToView, "on_micOnClicked()", false),
    R(kSelf, "signalUploadImageResult(bool,std::string)", kToView,
      "slotUploadImageResult(bool,std::string)", false),
    R(kUndoButton, "sigYeahButtonClick()", kToView, "on_undoPage()", false),
    R(kRedoButton, "sigYeahButtonClick()", kToView, "on_redoPage()", false),
    R(kClearButton, "sigYeahButtonClick()", kToView, "on_clearPage()", false),
    R(kNewPageButton, "sigYeahButtonClick()", kToView, "on_newPage()", false),
    R(kNewImageButton, "sigYeahButtonClick()", kToView, "on_newImagePage()", false),
    R(kExitButton, "sigYeahButtonClick()", kToView, "on_close()", false),
    R(kPptList, "sigPPTButtonClick(bool)", kToView, "on_showPptList(bool)", false),
    R(kPptList, "sig_gotoFrame(QString)", kToView, "on_gotoFrame(QString)", false),
    R(kPptList, "sig_prevFrame()", kToView, "on_prev()", false),
    R(kPptList, "sig_nextFrame()", kToView, "on_next()", false),
    R(kPptAnimation, "finished()", kToView, "on_pptListEffectFinished()", false),
    R(kToolBar, "sigChangeDrawShapeMode(int)", kToView, "on_canvasMode(int)", false),
    R(kToolBar, "sigResetCursor()", kToView, "on_resetCursor()", false),
    R(kToolBar, "sigNewPageClick()", kToView, "on_newPage()", false),
    R(kToolBar, "sigNewImagePageClick()", kToView, "on_newImagePage()", false),
    R(kToolBar, "sigUndoPageClick()", kToView, "on_undoPage()", false),
    R(kToolBar, "sigRedoPageClick()", kToView, "on_redoPage()", false),
    R(kToolBar, "sigClearPageClick()", kToView, "on_clearPage()", false),
    R(kToolBar, "sigHomeWorkClick()", kToView, "on_homework()", false),
    R(kToolBar, "sigTagStarClick()", kToView, "on_tagStar()", false),
    R(kToolBar, "sigExitClassClick()", kToView, "on_exitClassPage()", false),
    R(kToolBar, "sigGotoClassClick()", kToView, "on_gotoClassPage()", false),
    R(kToolBar, "sigGotoBreakClick()", kToView, "on_gotoBreakPage()", false),
    R(kToolBar, "sigEraseChange(int)", kToClass, "on_erase_changed(int)", false),
    R(kToolBar, "sigAllColorChanged(QColor)", kToClass, "on_allcolor_changed(QColor)", false),
    R(kToolBar, "sigBrushColor(int,QColor)", kToClass, "on_color_changed(int,QColor)", false),
    R(kToolBar, "sigClicked()", kToView, "on_clickedItem()", false),
    R(kMessageBar, "sigResumeClicked()", kToView, "on_gotoClassPage()", false),
    R(kMessageBar, "sigBreakClicked()", kToView, "on_gotoBreakPage()", false),
    R(kClass, "sigStart()", kToView, "on_start()", false),
    R(kClass, "sigPageItemChanged(int)", kToView, "on_pageItemChanged(int)", false),
    R(kClass, "sigDestroyPage()", kToView, "on_Destroy()", false),
    R(kClass, "sigGotoPage(QString)", kToView, "on_GotoPage(QString)", false),
    R(kClass, "sigAddPage(QString,bool)", kToView, "on_AddPage(QString,bool)", false),
    R(kClass, "sigUpdatePageImage(QString,QPixmap)", kToView, "on_UpdatePageImage(QString,QPixmap)",
      false),
    R(kClass, "sigUpdatePageImageByPath(QString,QString)", kToView,
      "on_UpdatePageImageByPath(QString,QString)", false),
    R(kClass, "sigPaintDataChanged()", kToView, "on_paintDataChanged()", false),
    R(kClass, "sigUndo()", kToView, "on_undo_fromzqclass()", false),
    R(kClass, "sigRedo()", kToView, "on_redo_fromzqclass()", false),
    R(kClass, "sigClear()", kToView, "on_clear_fromzqclass()", false),
    R(kClass, "sigShiningPoints(std::vector<QPoint>,int,int,QString)", kToView,
      "on_shiningPoints(std::vector<QPoint>,int,int,QString)", false),
    R(kClass, "animationIndexChanged(int)", kToView, "on_animationIndex_changed(int)", false),
    R(kPageHost, "sigClicked()", kToView, "on_clickedItem()", false),
    R(kPageHost, "sigEffectFinished()", kToView, "on_pageItemEffectFinished()", false),
    R(kData, "sigUpdateClassBreakInfo(bool)", kToView, "onUpdateClassBreakInfo(bool)", false),
    R(kData, "sigClassStatusChanged()", kToView, "onClassStatusChanged()", false),
    R(kData, "sigUserListChanged()", kToView, "onUserListChanged()", false),
    R(kData, "sigUserInfoChanged(uint32_t,uint16_t)", kToView,
      "onUserInfoChanged(uint32_t,uint16_t)", false),
    R(kData, "sigUserInOutChanged(uint32_t,uint16_t,uint8_t)", kToView,
      "onUserInOutChanged(uint32_t,uint16_t,uint8_t)", false),
    R(kData, "sigAddTagStar(uint32_t)", kToView, "onAddTagStar(uint32_t)", false),
    R(kData, "sigAddHomeWork(uint32_t)", kToView, "onAddHomeWork(uint32_t)", false),
    R(kPortavo, "sig_api2wh_getUserVideoConfigRes(bool,std::string,std::string)", kToView,
      "on_api2wh_GetUserVideoConfigRes(bool,std::string,std::string)", false),
    R(kPortavo, "sig_api2wh_getUserInfoRes(bool,std::string,std::string)", kToView,
      "on_api2wh_GetUserInfoRes(bool,std::string,std::string)", false),
    R(kPortavo, "sig_api2wh_getServiceInfoRes(bool,std::string,std::u16string)", kToView,
      "on_api2wh_GetServiceInfoRes(bool,std::string,std::u16string)", false),
    R(kPortavo, "sig_api2wh_getHomeworkRes(bool,std::string,std::string)", kToView,
      "on_api2wh_GetHomeworkRes(bool,std::string,std::string)", false),
    R(kPortavo, "sig_api2wh_addTagRes(bool,std::string,std::string)", kToView,
      "on_api2wh_AddTagRes(bool,std::string,std::string)", false),
    R(kPortavo, "sig_api2wh_addHomeworkRes(bool,std::string,std::string)", kToView,
      "on_api2wh_AddHomeworkRes(bool,std::string,std::string)", false),
    R(kPortavo, "sig_api2wh_getAllLessonsRes(JsonParser)", kToView,
      "on_api2wh_getAllLessonsRes(JsonParser)", false),
    R(kPortavo, "sig_api2wh_getAuthorizationRes(bool,std::string,std::string)", kToView,
      "on_api2wh_GetAuthorizationRes(bool,std::string,std::string)", false),
    R(kNetwork, "sigBeginClass(quint32,std::string)", kToView, "on_beginclass(quint32,std::string)",
      false),
    R(kNetwork, "sigStopClass(quint32,std::string,quint32)", kToView,
      "on_stopClass(quint32,std::string,quint32)", false),
    R(kNetwork, "sigByeBye()", kToView, "on_byeBye()", false),
    R(kNetwork, "sigStart()", kToView, "on_start()", false),
    R(kNetwork, "sigNetCmd(int,int,int,QVariant,QVariant)", kToView,
      "onS2CMessage(int,int,int,QVariant,QVariant)", false),
    R(kNetwork, "sigPushMessage(int,QString)", kToView, "onS2CPushMessage(int,QString)", false),
    R(kNetwork, "sigTrailPoints(std::vector<QPoint>,int,int,QString)", kToView,
      "on_trailPoints(std::vector<QPoint>,int,int,QString)", false),
    R(kSelf, "sigEndClass()", kToView, "onEndClass()", true),
    R(kSelf, "sigShowDevicesStatus(bool,bool,bool,bool)", kToView,
      "onShowDevicesStatus(bool,bool,bool,bool)", true),
    R(kSelf, "sigNetQuality(quint32,int,int)", kToView, "on_NetQuality(quint32,int,int)", false),
    R(kSelf, "sigVolume(qint32,qint32)", kToView, "on_Volume(qint32,qint32)", false),
    R(kSelf, "sigStopClass(bool)", kToView, "onStopClass(bool)", true),
    R(kSelf, "sigComplaint(bool)", kToView, "onComplaint(bool)", true),
    R(kMediaWrap, "sigInitSuccess()", kToView, "on_mediaInitSuccess()", false),
    R(kMediaWrap, "sigDeInitSuccess()", kToView, "on_mediaDeInitSuccess()", false),
    R(kMediaWrap, "sigJoinGroupSuccess()", kToView, "on_mediaJoinGroupSuccess()", false),
    R(kMediaWrap, "sigLeaveGroupSuccess()", kToView, "on_mediaLeaveGroupSuccess()", false),
    R(kMediaWrap, "sigMuteMediaSuccess()", kToView, "on_mediaMuteMediaSuccess()", false),
    R(kMediaWrap, "sigInitFail()", kToView, "on_mediaInitFail()", false),
    R(kMediaWrap, "sigJoinGroupFail()", kToView, "on_mediaJoinGroupFail()", false),
    R(kMediaWrap, "sigMuteMediaFail()", kToView, "on_mediaMuteMediaFail()", false),
    R(kMediaWrap, "sigLeaveGroupFail()", kToView, "on_mediaLeaveGroupFail()", false),
};
#undef R
// Pins the row count so that the hard-coded runs in the constructor and destructor still cover the
// whole table; adding or removing a row breaks the build until the runs are checked.
static_assert(sizeof(kRows) / sizeof(kRows[0]) == 85);

// Sole accessor used by connectRows and disconnectRows.
const Row* rows() {
    return kRows;
}

}  // namespace

// The views the media library's callbacks may reach, by number. The lock is
// held while a callback works on its view, and the view's destructor leaves
// the list under it before anything of the view goes.
class WHView::MediaLink {
public:
    // Numbers start at 1 and only grow, so no view is ever given 0, and a callback whose user
    // pointer is null never matches a view.
    static std::uintptr_t add(WHView* view) {
        std::lock_guard<std::mutex> lock(m());
        const std::uintptr_t id = ++next();
        views()[id] = view;
        return id;
    }
    // Takes the same lock as with(), so it waits for any callback that is working on this view
    // before returning.
    static void remove(std::uintptr_t id) {
        std::lock_guard<std::mutex> lock(m());
        views().erase(id);
    }
    // Runs fn with the view of user under the lock; false when it is gone.
    template <typename Fn>
    static bool with(void* user, Fn fn) {
        std::lock_guard<std::mutex> lock(m());
        const auto it = views().find(reinterpret_cast<std::uintptr_t>(user));
        if (it == views().end()) return false;
        // fn runs with the lock still held; anything fn does that calls back into MediaLink on the
        // same thread would deadlock on this non-recursive mutex.
        fn(it->second);
        return true;
    }

private:
    // Function-local statics, so the lock, the list and the counter exist before the first view
    // registers, whatever the order of static initialisation.
    static std::mutex& m() {
        static std::mutex lock;
        return lock;
    }
    static std::map<std::uintptr_t, WHView*>& views() {
        static std::map<std::uintptr_t, WHView*> list;
        return list;
    }
    static std::uintptr_t& next() {
        static std::uintptr_t n = 0;
        return n;
    }
};

namespace {

// No-op handlers, installed by registerMediaCallbacks when callbacks are on and replaced with null
// when they are off.
void onDeviceOperation(EMedioraDeviceOperationType, int, void*) {}
void onRemoteVideo(const dUvodVideoFrame*, void*) {}

// Null owner gives null; every caller checks the result before using it.
ZQClass* classOf(WHObject* owner) {
    return owner ? owner->getZQClass() : nullptr;
}

// Labels for buttons_[0..7], in the same order as the button Sender values for indices 0-5.
const char* const kButtonTexts[8] = {"撤销/undo",  "重做/redo", "清空页",   "新建页",
                                     "新建图片页", "退出白板",  "显示视频", "显示视频"};

}  // namespace

WHView::WHView(QWidget* mainWindow, WHObject* owner)
    : QWidget(mainWindow), mainWindow_(mainWindow), owner_(owner) {
    // Strong focus on both the main window and the view, so either can take keyboard focus by tab
    // or click.
    if (mainWindow_) mainWindow_->setFocusPolicy(Qt::StrongFocus);
    setFocusPolicy(Qt::StrongFocus);

    ZQClass* zq = classOf(owner_);
    item_ = new WHItem(this, owner_);
    item_->setObjectName(QStringLiteral("zqWhiteBoardItem"));
    item_->setClass(zq);
    // Only a WHCanvasFactory learns the view; any other factory type, or a class without a
    // factory, is left as it is.
    if (zq) {
        if (auto* factory = dynamic_cast<WHCanvasFactory*>(zq->canvasFactory()))
            factory->setView(this);
    }

    toolBar_ = new WHToolBar(this);
    toolBar_->setObjectName(QStringLiteral("whiteboardToolBar"));

    messageBar_ = new WHMessageBar(this);
    messageBar_->setObjectName(QStringLiteral("whiteboardMessageBar"));
    messageBar_->hideBar();

    statusBar_ = new WHStatusBar(this);
    statusBar_->setObjectName(QStringLiteral("whiteboardStatusBar"));
    topStatusBar_ = new WHTopStatusBar(this);
    topStatusBar_->setObjectName(QStringLiteral("whiteboardTopStatusBar"));
    videoBar_ = new WHVideoBar(this);
    videoBar_->setObjectName(QStringLiteral("whiteboardVideoBar"));

    // Six buttons start hidden; indices 6 and 7 are hidden again on every relayout.
    for (int i = 0; i < 8; ++i) {
        buttons_[i] = new YeahButton(QString::fromUtf8(kButtonTexts[i]), this);
        if (i < 6) buttons_[i]->hide();
    }

    // Rows 1-3 need only the video bar and the top status bar, which exist by now.
    connectRows(1, 3);
    // Registered before the rows carrying std::string arguments, so that any of them delivered
    // across threads can queue a copy of the argument.
    qRegisterMetaType<std::string>("std::string");
    // Rows 5-10 need buttons_[0..5], made just above.
    connectRows(4, 10);

    pptList_ = new PPTList(this);
    // Rows 11-14 wire the slide list, which must exist first.
    connectRows(11, 14);

    // No parent object: the view deletes it.
    pptListAnimation_ = new QPropertyAnimation(pptList_.data(), "geometry");
    // Row 15 needs the animation object as its sender.
    connectRows(15, 15);
    pptListAnimation_->setDuration(100);
    pptListAnimation_->setEasingCurve(QEasingCurve::Linear);

    trailDot_ = new WHWidgetBase(this);
    trailDot_->setFixedSize(24, 24);
    trailDot_->hide();
    trailPointer_ = new QLabel(this);
    trailPointer_->setFixedSize(72, 72);
    trailPointer_->hide();
    trailMarker_ = new WHWidgetBase(this);
    trailMarker_->setFixedSize(24, 24);
    trailMarker_->hide();

    // Tool-bar effect acts on the tool bar. The trail effect uses the marker as both target and
    // cursor, the dot as its shining widget and the label as its shining label, so all three are
    // made before it.
    toolBarEffect_ = new ZQEffectOfToolBar(toolBar_.data(), this);
    trailEffect_ = new ZQEffectOfTrail(this);
    trailEffect_->setTarget(trailMarker_.data());
    trailEffect_->setCursorWidget(trailMarker_.data());
    trailEffect_->setShiningWidget(trailDot_.data());
    trailEffect_->setShiningLabel(trailPointer_.data());

    // The bulk of the wiring. Rows whose owner parts are missing, such as the class, data, Portavo
    // or network objects, are skipped without an error.
    connectRows(16, 76);

    // The view becomes the receiver of the owner's transfer policy, when that policy exists.
    if (owner_ && owner_->getUpDownloadPolicy()) owner_->getUpDownloadPolicy()->setReceiver(this);

    // Shows the current page number and count before any page signal arrives.
    refreshPageNumbers();

    // Order matters here. The wrapper must exist before rows 77-85 can find a sender. The
    // MediaLink number is the user pointer the callbacks carry, so it is taken before they are
    // registered. The sink is fetched before registration so that local frames go to it.
    mediaWrap_ = new WHMedidaWrap();
    mediaId_ = MediaLink::add(this);
    if (videoBar_) videoSink_ = videoBar_->frameSink();
    registerMediaCallbacks(true);
    connectRows(77, 85);

    // Handlers keyed by server message id; the ids come from the protocol and are used as they
    // stand.
    serverHandlers_[3] = &WHView::onWhiteboardLogin;
    serverHandlers_[4106] = &WHView::onSessionCreated;
    serverHandlers_[4107] = &WHView::onSessionRestored;

    // Initial state: microphone on, not taking a photo, media neither initialised nor in a group.
    micOn_ = true;
    takingPhoto_ = false;
    mediaInitialised_ = false;
    mediaGroupJoined_ = false;
}

WHView::~WHView() {
    VIEW_LOG("WHView::~WHView") << " ~WHView begin";
    // No media callback reaches the view from here on; a late frame converts
    // into nothing.
    MediaLink::remove(mediaId_);
    // Reached after remove, so no camera callback is still running inside the wrapper while the
    // teardown below proceeds.
    if (videoSink_) videoSink_->close();
    // Undone while mediaWrap_ is still set: rowSender returns null without it, and the disconnect
    // would then be skipped. Leaving the group and deinitialising below can no longer reach the
    // half-destroyed view's slots.
    disconnectRows(77, 85);
    if (mediaWrap_) {
        // Leaves the group before deinitialising, and only does each step when the library reports
        // that state.
        if (ZelMedia_IsInGroup()) mediaWrap_->leaveGroup(" ~WHView");
        if (ZelMedia_IsInit()) mediaWrap_->deInit();
        registerMediaCallbacks(false);
        delete mediaWrap_;
        mediaWrap_ = nullptr;
    }
    VIEW_LOG("WHView::~WHView") << " ~WHView end";
    // Deleted here, before the base destructor deletes the slide list it animates.
    delete pptListAnimation_.data();
}

void WHView::registerMediaCallbacks(bool on) {
    // Every view callback carries the MediaLink number, so a callback that arrives after remove
    // reaches no view.
    void* user = reinterpret_cast<void*>(mediaId_);
    WHMedidaWrap::setVoiceStatusCallback(on ? &WHView::onVoiceStatus : nullptr, user);
    WHMedidaWrap::setDeviceOperationCallback(on ? &onDeviceOperation : nullptr, user);
    WHMedidaWrap::setCameraCallBack(on ? &WHView::onCameraFrame : nullptr, user);
    // Local frames convert in the video bar's sink, found by its own number.
    if (on && videoSink_)
        WHMedidaWrap::setLocalVideoCallBack(&VideoFrameSink::onMediaFrame,
                                            videoSink_->callbackUser());
    else
        WHMedidaWrap::setLocalVideoCallBack(nullptr, user);
    WHMedidaWrap::setRemoteVideoCallBack(on ? &onRemoteVideo : nullptr, user);
    WHMedidaWrap::setQualityParamCallback(on ? &WHView::onQualityParam : nullptr, user);
}

// Maps a Sender value to its object. Owner parts give null when the owner or that part is missing,
// and a kMediaWrap row gives null before the wrapper is made; connectRows then skips the row.
QObject* WHView::rowSender(int sender) const {
    switch (sender) {
        case kVideoBar:
            return videoBar_.data();
        case kTopStatusBar:
            return topStatusBar_.data();
        case kSelf:
            return const_cast<WHView*>(this);
        case kUndoButton:
        case kRedoButton:
        case kClearButton:
        case kNewPageButton:
        case kNewImageButton:
        case kExitButton:
            // Example: kClearButton is two past kUndoButton, so it yields buttons_[2].
            return buttons_[sender - kUndoButton].data();
        case kPptList:
            return pptList_.data();
        case kPptAnimation:
            return pptListAnimation_.data();
        case kToolBar:
            return toolBar_.data();
        case kMessageBar:
            return messageBar_.data();
        case kClass:
            return classOf(owner_);
        case kPageHost:
            return item_.data();
        case kData:
            return owner_ ? owner_->getWHData() : nullptr;
        case kPortavo:
            return owner_ ? owner_->getPortavo() : nullptr;
        case kNetwork:
            return owner_ ? owner_->getWHNetWork() : nullptr;
        case kMediaWrap:
            return mediaWrap_;
    }
    return nullptr;
}

// Every value other than kToClass yields the view.
QObject* WHView::rowReceiver(int receiver) const {
    if (receiver == kToClass) return classOf(owner_);
    return const_cast<WHView*>(this);
}

// first and last are 1-based and inclusive, e.g. connectRows(4, 10) makes kRows[3] through
// kRows[9].
void WHView::connectRows(int first, int last) {
    for (int i = first; i <= last; ++i) {
        const Row& row = rows()[i - 1];
        QObject* sender = rowSender(row.sender);
        QObject* receiver = rowReceiver(row.receiver);
        // A missing end is skipped silently; only a connect that Qt itself rejects is logged.
        if (!sender || !receiver) continue;
        if (!QObject::connect(sender, row.signal, receiver, row.slot,
                              row.queued ? Qt::QueuedConnection : Qt::AutoConnection)) {
            // The "+ 1" drops the leading "2", e.g. row 16 logs "sigChangeDrawShapeMode(int)".
            CZelLog("WbView", 1, "wh-view", __LINE__, "WHView::WHView")
                << "connect failed: row " << i << " " << (row.signal + 1);
        }
    }
}

// Mirrors connectRows; rows with a missing end are skipped, just as they were when connecting.
void WHView::disconnectRows(int first, int last) {
    for (int i = first; i <= last; ++i) {
        const Row& row = rows()[i - 1];
        QObject* sender = rowSender(row.sender);
        QObject* receiver = rowReceiver(row.receiver);
        if (sender && receiver) QObject::disconnect(sender, row.signal, receiver, row.slot);
    }
}

WHItem* WHView::pageHost() const {
    return item_.data();
}
WHToolBar* WHView::toolBar() const {
    return toolBar_.data();
}
WHVideoBar* WHView::videoBar() const {
    return videoBar_.data();
}
WHStatusBar* WHView::statusBar() const {
    return statusBar_.data();
}
WHTopStatusBar* WHView::topStatusBar() const {
    return topStatusBar_.data();
}
WHMessageBar* WHView::messageBar() const {
    return messageBar_.data();
}
PPTList* WHView::pptList() const {
    return pptList_.data();
}
QPropertyAnimation* WHView::pptListAnimation() const {
    return pptListAnimation_.data();
}
WHMedidaWrap* WHView::mediaWrap() const {
    return mediaWrap_;
}
WHYeahPrompt* WHView::yeahPrompt() const {
    return yeahPrompt_.data();
}

// Valid indices are 0-7; e.g. button(8) or button(-1) gives null.
YeahButton* WHView::button(int index) const {
    return index >= 0 && index < 8 ? buttons_[index].data() : nullptr;
}

// --- media callbacks -------------------------------------------------------

void WHView::onVoiceStatus(EMedioraDeviceType kind, int volume, void* user) {
    // Set only when the callback is already on the view's thread, so that applyVolume runs after
    // with() has released the lock.
    WHView* here = nullptr;
    MediaLink::with(user, [&](WHView* view) {
        // On the view's thread the view cannot go meanwhile: it is applied
        // after the lock, so that what it sets off may call the library.
        if (QThread::currentThread() == view->thread()) {
            here = view;
            return;
        }
        // Widgets only on their thread; the view is alive while the lock is
        // held, and an event posted to it goes with it.
        QMetaObject::invokeMethod(
            view, [view, kind, volume] { view->applyVolume(kind, volume); }, Qt::QueuedConnection);
    });
    // When the view is gone, with() returns false, here stays null and the status is dropped.
    if (here) here->applyVolume(kind, volume);
}

// Same routing as onVoiceStatus: applied directly after the lock on the view's thread, queued
// otherwise.
void WHView::onQualityParam(dUvodQualityParam quality, void* user) {
    WHView* here = nullptr;
    MediaLink::with(user, [&](WHView* view) {
        if (QThread::currentThread() == view->thread()) {
            here = view;
            return;
        }
        // The quality struct is captured by value, so the posted call does not depend on the
        // library's copy.
        QMetaObject::invokeMethod(
            view,
            [view, quality] {
                view->applyQuality(quality.uid, quality.txQuality, quality.rxQuality);
            },
            Qt::QueuedConnection);
    });
    // uid is passed through only in the signal; tx quality goes to the video bar and rx quality to
    // the top status bar.
    if (here) here->applyQuality(quality.uid, quality.txQuality, quality.rxQuality);
}

// The wrapper's return value is dropped. When the view is gone, the frame goes nowhere.
void WHView::onCameraFrame(const dUvodCameraFrame* frame, void* user) {
    // Under the lock: the destructor waits for the frame before the wrapper
    // goes. The library calls its callbacks outside its own locks.
    MediaLink::with(user, [&](WHView* view) { view->forwardCameraFrame(frame); });
}

// Kind 1 updates the video bar and kind 2 the top status bar; any other kind only emits sigVolume,
// e.g. kind 3 with volume 40 touches no widget.
void WHView::applyVolume(int kind, int volume) {
    if (kind == 1 && videoBar_) videoBar_->setVolume(volume);
    if (kind == 2 && topStatusBar_) topStatusBar_->setVolume(volume);
    // Connected to on_Volume through row 74 without queueing, so on the view's thread it runs
    // before this returns.
    emit sigVolume(kind, volume);
}

// Same pairing as the callback: first to the student's video tile, second to the top status bar,
// then row 73 carries all three values on.
void WHView::applyQuality(quint32 uid, int first, int second) {
    if (videoBar_) videoBar_->setNetQuality(first);
    if (topStatusBar_) topStatusBar_->setNetQuality(second);
    emit sigNetQuality(uid, first, second);
}

// Returns 0 without a wrapper; otherwise it returns whatever the wrapper's fill reports.
int WHView::forwardCameraFrame(const dUvodCameraFrame* frame) {
    return mediaWrap_ ? mediaWrap_->fillExternalCaptureFrame(frame) : 0;
}

// --- lookups ---------------------------------------------------------------

comptr<IBrenlo> WHView::getBrenlo() {
    // Looked up by service name and interface id on every call; the found interface is moved from
    // u into r rather than copied.
    static const std::string iid = "IBrenlo_UUID";
    comptr<IUnk> u = kavrin::comMgr()->find("com.zq.brenlo", iid.c_str());
    comptr<IBrenlo> r;
    r.attach(static_cast<IBrenlo*>(u.detach()));
    return r;
}

comptr<IZQMain> WHView::getMainFrame() {
    static const std::string iid = "IZQMain_UUID";
    comptr<IUnk> u = kavrin::comMgr()->find("com.zq.mainframeservice", iid.c_str());
    comptr<IZQMain> r;
    r.attach(static_cast<IZQMain*>(u.detach()));
    return r;
}

// False when any of class, current page or canvas is missing.
bool WHView::isEditingText() const {
    ZQClass* zq = classOf(owner_);
    ZQPageItem* page = zq ? zq->currentPageItem() : nullptr;
    ZQCanvas* canvas = page ? page->canvas() : nullptr;
    return canvas && canvas->isTextEditing();
}

// --- painting and layout ---------------------------------------------------

void WHView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Only the background is painted here; the children draw themselves on top.
    painter.fillRect(rect(), QColor(233, 233, 233, 255));
}

void WHView::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    // A move keeps the size, but the layout is still recomputed from the view's own rectangle.
    relayout(QRect(0, 0, width(), height()));
}

void WHView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    relayout(QRect(0, 0, width(), height()));
}

// Lays children out around a 4:3 page area. The 388 pixels kept out of the width are the left
// column's 98 plus the right column's 290, and the top 32 pixels belong to the top status bar.
void WHView::relayout(const QRect& rect) {
    const int W = rect.width();
    const int H = rect.height();
    // Right-column offset below the top status bar: 5 on short windows under 800 pixels, 40
    // otherwise.
    const int top = H < 800 ? 5 : 40;
    const int aw = W - 388;
    const int ah = H - 32;
    WHScaleHelper* scale = WHScaleHelper::instance();
    scale->setAspectFrom(4, 3);
    int w = 0;
    int h = 0;
    // If fit rejects the area, nothing is moved and nothing is repainted.
    if (!scale->fit(aw, ah, w, h)) return;
    // Example: W=1600, H=900 gives aw=1212 and ah=868. If fit yields 1152x864, then mx=30, the
    // page sits at (128, 34), the video bar at x=1295 (margin/4 = 15) and y=72, and the tool bar
    // at (1280, 318) with size 320x582.
    const int mx = (aw - w) / 2;

    if (topStatusBar_) topStatusBar_->setGeometryAndRelayout(QRect(0, 0, W, 32));
    if (messageBar_) messageBar_->setGeometryAndRelayout(QRect(mx + 98, 32, w, 81));
    if (item_) item_->setGeometry(QRect(mx + 98, (ah - h) / 2 + 32, w, h));
    if (videoBar_)
        videoBar_->setGeometryAndRelayout(QRect(W - 290 - (aw - w) / 4, top + 32, 290, 246));
    if (toolBar_)
        toolBar_->setGeometryAndRelayout(QRect(W - 290 - mx, top + 278, 290 + mx, H - top - 278));
    if (statusBar_) statusBar_->setGeometryAndRelayout(QRect(0, 32, mx + 98, ah));
    // Buttons 0-5 form a column at x=20, 50 pixels apart: y=80, 130, ..., 330.
    for (int i = 0; i < 6; ++i) {
        if (buttons_[i]) buttons_[i]->setGeometryAndRelayout(QRect(20, 80 + 50 * i, 90, 30));
    }
    // Buttons 6 and 7 get fixed spots and are hidden again on every relayout.
    for (int i = 6; i < 8; ++i) {
        if (!buttons_[i]) continue;
        buttons_[i]->setGeometryAndRelayout(QRect(840, i == 6 ? 150 : 650, 400, 300));
        buttons_[i]->hide();
    }
    if (pptList_) {
        // Stops a running slide or hide first; a running geometry animation would otherwise
        // overwrite the rectangle set below.
        stopPptListEffect();
        // Open, the full 120-pixel list shows at the bottom; closed, only its top 30 pixels show,
        // at H-30.
        pptList_->setGeometry(QRect(0, pptList_->isListOpen() ? H - 120 : H - 30, W, 120));
    }
    // Prompts and message overlays cover the whole view.
    if (yeahPrompt_) yeahPrompt_->setGeometryAndRelayout(QRect(0, 0, W, H));
    if (yeahPrompt2_) yeahPrompt2_->setGeometryAndRelayout(QRect(0, 0, W, H));
    if (yeahMessage_) yeahMessage_->setGeometryAndRelayout(QRect(0, 0, W, H));
    repaint();
}

// --- relays ----------------------------------------------------------------

void WHView::on_prev() {
    // Every relay below does nothing when the owner or its class is missing.
    if (ZQClass* zq = classOf(owner_)) zq->prevPage();
}

void WHView::on_next() {
    if (ZQClass* zq = classOf(owner_)) zq->nextPage();
}

void WHView::on_gotoFrame(QString pageId) {
    if (ZQClass* zq = classOf(owner_)) zq->selectPage(pageId);
}

void WHView::on_newPage() {
    if (ZQClass* zq = classOf(owner_)) zq->addBlankPage();
}

void WHView::on_undoPage() {
    if (ZQClass* zq = classOf(owner_)) zq->undoCurrentPage();
}

void WHView::on_redoPage() {
    if (ZQClass* zq = classOf(owner_)) zq->redoCurrentPage();
}

void WHView::on_canvasMode(int drawType) {
    if (ZQClass* zq = classOf(owner_)) zq->setDrawType(drawType);
}

// Erases at the canvas cursor on the current page, then repaints; without a current page nothing
// happens, and there is no repaint.
void WHView::on_delete() {
    ZQClass* zq = classOf(owner_);
    ZQPageItem* page = zq ? zq->currentPageItem() : nullptr;
    if (!page) return;
    if (ZQCanvas* canvas = page->canvas()) canvas->eraseAtCursor();
    repaint();
}

void WHView::on_resetCursor() {
    ZQClass* zq = classOf(owner_);
    if (!zq) return;
    // Resets to the pen cursor in the class's current colour.
    if (WHCursorPolicy* cursor = zq->cursorPolicy()) cursor->penCursor(zq->colour(), true);
}

void WHView::on_clearPage() {
    // Only asks: the page is not cleared here, and the two button texts and positions go to the
    // prompt.
    showYeahPrompt(30, QString(), QStringLiteral("清除本页您的所有笔迹吗?"), QStringLiteral("取消"),
                   QStringLiteral("是"), QVariant(), QVariant(), 230, 150);
}

// Disables "previous" on the first page and "next" on the last; when the class reports both, e.g.
// with a single page, both arrows are off.
void WHView::refreshPageArrows() {
    ZQClass* zq = classOf(owner_);
    if (!pptList_ || !zq) return;
    if (zq->isFirstPage())
        pptList_->setPrevDisabled();
    else
        pptList_->setPrevEnabled();
    if (zq->isLastPage())
        pptList_->setNextDisabled();
    else
        pptList_->setNextEnabled();
}

void WHView::refreshPageNumbers() {
    ZQClass* zq = classOf(owner_);
    if (pptList_ && zq) pptList_->setPageNumbers(zq->currentPageIndex(), zq->pageCount());
}

// Always refreshes the arrows first. The tool buttons follow only when there is a current page and
// a tool bar.
void WHView::updateUndoRedoButtons() {
    refreshPageArrows();
    ZQClass* zq = classOf(owner_);
    ZQPageItem* page = zq ? zq->currentPageItem() : nullptr;
    if (!page || !toolBar_) return;
    // Brush, erase and edit follow the page's readiness; a page not yet ready disables all three.
    const bool drawing = page->isReady();
    if (ZQToolWidget* brush = toolBar_->toolButton("brush")) brush->setEnabled(drawing);
    ZQCanvas* canvas = page->canvas();
    // Redo is enabled only when the canvas holds undone strokes of the user's own.
    toolBar_->setToolButtonDisabled("redo", !(canvas && canvas->hasOwnUndone()));
    // An unset property reads as false, so undo stays disabled until the tool bar marks it
    // visible, even if there are strokes to undo.
    const bool undoVisible = toolBar_->property("__undoVisible__").toBool();
    toolBar_->setToolButtonDisabled("undo", !undoVisible || !(canvas && canvas->hasOwnPaints()));
    toolBar_->setToolButtonDisabled("erase", !drawing);
    toolBar_->setToolButtonDisabled("edit", !drawing);
}

void WHView::refreshPptButtons(bool) {
    updateUndoRedoButtons();
}

void WHView::on_paintDataChanged() {
    updateUndoRedoButtons();
}

void WHView::on_undo_fromzqclass() {
    updateUndoRedoButtons();
}

void WHView::on_redo_fromzqclass() {
    updateUndoRedoButtons();
}

void WHView::on_clear_fromzqclass() {
    updateUndoRedoButtons();
}

void WHView::on_pageItemChanged(int kind) {
    // Kinds 1 and 2 refresh the arrows. Kind 3 runs the effect-finished path, which also
    // relayouts. Kind 8 only updates the buttons and returns. Any other kind, and 1-3 as well,
    // then renumbers and repaints.
    if (kind == 1 || kind == 2) refreshPageArrows();
    if (kind == 3) on_pageItemEffectFinished();
    if (kind == 8) {
        updateUndoRedoButtons();
        return;
    }
    refreshPageNumbers();
    repaint();
}

// Relayout after an effect, so the children go back to the rectangles the current size gives them.
void WHView::on_pageItemEffectFinished() {
    updateUndoRedoButtons();
    relayout(QRect(0, 0, width(), height()));
}

void WHView::on_animationIndex_changed(int) {
    refreshPageArrows();
}

// These page relays only reach the slide list; each does nothing when the list is missing.
void WHView::on_AddPage(QString pageId, bool downloading) {
    if (pptList_) pptList_->addPage(pageId, downloading);
}

void WHView::on_GotoPage(QString pageId) {
    if (pptList_) pptList_->gotoPage(pageId);
}

void WHView::on_UpdatePageImage(QString pageId, QPixmap picture) {
    if (pptList_) pptList_->addPageFromPixmap(pageId, picture);
}

void WHView::on_UpdatePageImageByPath(QString pageId, QString path) {
    if (pptList_) pptList_->addPageFromFile(pageId, path);
}

void WHView::on_Destroy() {
    // The class stopped: the microphone must not keep publishing until the
    // window goes.
    leaveMedia("on_Destroy");
    // Both lesson lists are emptied and the slide animation is stopped before the list itself is
    // cleared.
    lessons_.clear();
    lessons2_.clear();
    stopPptListEffect();
    if (pptList_) pptList_->clear();
}

void WHView::on_shiningPoints(std::vector<QPoint> points, int kind, int state, QString) {
    if (!trailEffect_) return;
    // Mode and colour are set for every state; only state 1 goes on to start shining.
    trailEffect_->setMode(state);
    trailEffect_->setColor(kind);
    if (state != 1) return;
    // Shining needs exactly one point. Example: two points in state 1 only log, and nothing shows.
    if (points.size() == 1)
        trailEffect_->startShining(points.front());
    else
        jvloginfo("ZelWhiteboardJV", u"error...shining but pointSize != 1");
}

void WHView::on_trailPoints(std::vector<QPoint>, int, int, QString) {}

// The fitted size computed below is not used for the list's rectangle; its position comes only
// from the heights and the width.
void WHView::on_showPptList(bool show) {
    if (!pptList_) return;
    WHScaleHelper* scale = WHScaleHelper::instance();
    scale->setAspectFrom(4, 3);
    int w = 0;
    int h = 0;
    scale->fit(width() - 404, height() - 32, w, h);
    // Height comes from the main window when there is one, so the list is placed against that
    // window's bottom edge.
    const int H = mainWindow_ ? mainWindow_->height() : height();
    const int W = width();
    // Restarting from the current geometry lets a toggle made mid-slide continue from where the
    // list is, instead of jumping.
    pptListAnimation_->stop();
    pptListAnimation_->setStartValue(pptList_->geometry());
    // Same two rectangles as relayout: shown at H-120, hidden at H-30 with 30 pixels still
    // visible.
    pptListAnimation_->setEndValue(show ? QRect(0, H - 120, W, 120) : QRect(0, H - 30, W, 120));
    pptListAnimation_->start();
}

void WHView::stopPptListEffect() {
    if (pptListAnimation_) pptListAnimation_->stop();
}

// --- transfer results --------------------------------------------------------

void WHView::onAvatarDownloaded(const QString& id, const QString& path, int status) {
    applyAvatar(id, path, status);
}

// False when there is no class; otherwise it returns the class's result for that page file.
bool WHView::addImagePageFromUpload(const QString& pageId, const QString& path, int status) {
    // The page's picture: without it the page never becomes ready to draw on.
    ZQClass* zq = classOf(owner_);
    return zq && zq->onPageFileReady(pageId, path, status);
}

void WHView::onZelRpt_Event(std::string text, std::string object, std::string action,
                            std::string module) {
    // Nothing is reported without an owner; the strings are moved through unchanged.
    if (owner_)
        owner_->onZelRpt_Event(std::move(text), std::move(object), std::move(action),
                               std::move(module));
}

// Empty by design.
void WHView::on_toggleMyMicStatus(bool) {}
void WHView::on_toggleStudentMicStatus(bool) {}
void WHView::on_micOnClicked() {}
void WHView::on_gotoClassPage() {}
void WHView::on_close() {}
void WHView::on_clickedItem() {}
void WHView::on_pptListEffectFinished() {}
