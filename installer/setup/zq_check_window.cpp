/*
 * Builds the fixed-size window shown while the install environment is checked: a status line and a
 * cancel button that closes it, plus a hidden confirm button that asks the controller to recheck.
 * Posted window messages drive it: one turns cancel into a confirm-styled button that still only
 * closes, and another hands the message's path to the bridge to open the main window, then closes
 * this one. The callbacks are static and find their window from the item clicked or receiving the
 * message; bridge_ and controller_ may be null and are checked before use.
 */
#include "installer/setup/zq_check_window.h"

#include "installer/qvui/gui/qvanchors.h"
#include "installer/qvui/gui/qvevent.h"
#include "installer/qvui/gui/qveventhandler.h"
#include "installer/qvui/widgets/qvframeitem.h"
#include "installer/qvui/widgets/qvgraphicsitems.h"
#include "installer/qvui/widgets/qvpushbutton.h"
#include "installer/setup/halvin_interfaces.h"
#include "installer/setup/halvin_ui.h"
#include "installer/setup/setup_ui.h"
#include "installer/setup/setup_window_message.h"

QV_RTTI_IMPL(ZQCheckWindow, QvFrameWindow, 0)

using namespace setupui;

ZQCheckWindow::ZQCheckWindow() {
    registerResources();
    // Closing frees the window, so a QvPointer to it becomes null.
    setAttribute(DeleteOnDestroy, true);
    setAttribute(Resizable, false);
    setIconId(102);
    setWindowTitle(QvString(u"Orvanto 安装"));
    QvObject::setObjectName(QvString(u"SetupCheckWindow"));
    // With Resizable off, this size is also the minimum and the maximum.
    resize(362, 222);
    setFrameMargin(11);

    auto* background = new QvGraphicsMarginsPixmapItem(this);
    background->setObjectName(QvString(u"checkBackground"));
    background->setImage(QvString(u"setup:new_tip_bg.png"));
    background->anchors()->setFill(this);
    background->anchors()->setRightMargin(1);
    background->anchors()->setTopMargin(1);
    // The frame's state image is set, but the frame stays hidden; the margins pixmap above draws
    // the background.
    if (QvGraphicsFrameItem* frame = backgroundItem()) {
        frame->setStateImage(0, QvString(u"setup:new_installation_bg.png"));
        frame->setVisible(false);
    }

    auto* logo = new QvGraphicsPixmapItem(this);
    logo->setImage(QvString(u"setup:new_tip_logo.png"));
    pinTopLeft(logo, 7, 1);
    pinTopLeft(text(this, u"Orvanto学生端", 13, kWhite), 38, 5);
    close_ = button(this, u"closeButton", u"");
    setImages(close_, u"setup:new_tip_normal_close.png", u"setup:new_tip_normal_close02.png",
              u"setup:new_tip_normal_close.png", nullptr, nullptr);
    pinTopRight(close_, 10, 10);
    close_->eventHandler()->addEventCallback(QvMouseClickedEvent::staticMetaClass(),
                                             &ZQCheckWindow::onCloseClicked);

    status_ = text(this, u"正在检测安装环境，请稍等...", 15, kInk);
    pinTopLeft(status_, 55, 80);
    // Created hidden on the status line's row; nothing in this file shows it.
    second_ = text(this, u"", 15, kInk);
    pinTopLeft(second_, 60, 80);
    second_->setVisible(false);

    cancel_ = button(this, u"cancelButton", u"取消");
    setImages(cancel_, u"setup:new_cancelbtn_normal.png", u"setup:new_cancelbtn_hover.png",
              u"setup:new_cancelbtn_normal.png", u"setup:new_cancelbtn_normal.png",
              u"setup:new_cancelbtn_normal.png");
    setTextStyle(cancel_, 12, kInk);
    // Cancel and confirm share one spot, and only one of them is visible at a time.
    pinTopRight(cancel_, 10, 168);
    // Cancel shares the close handler, so even in its confirm style it only closes the window.
    cancel_->eventHandler()->addEventCallback(QvMouseClickedEvent::staticMetaClass(),
                                              &ZQCheckWindow::onCloseClicked);

    confirm_ = button(this, u"confirmButton", u"确定");
    setImages(confirm_, u"setup:new_confirmbtn_normal.png", u"setup:new_confirmbtn_hover.png",
              u"setup:new_confirmbtn_down.png", u"setup:new_confirmbtn_normal.png",
              u"setup:new_confirmbtn_normal.png");
    setTextStyle(confirm_, 12, kWhite);
    pinTopRight(confirm_, 10, 168);
    confirm_->setVisible(false);
    confirm_->eventHandler()->addEventCallback(QvMouseClickedEvent::staticMetaClass(),
                                               &ZQCheckWindow::onConfirmClicked);

    eventHandler()->addEventCallback(QvWindowEvent::staticMetaClass(),
                                     &ZQCheckWindow::onWindowMessage);
}

ZQCheckWindow::~ZQCheckWindow() = default;

// Cancel is restyled rather than confirm_ being shown, so the single button closes the window
// instead of asking for a recheck.
void ZQCheckWindow::onSetupExist() {
    cancel_->setText(QvString(u"确定"));
    setTextStyle(cancel_, 12, kWhite);
    setImages(cancel_, u"setup:new_confirmbtn_normal.png", u"setup:new_confirmbtn_hover.png",
              u"setup:new_confirmbtn_down.png", u"setup:new_confirmbtn_normal.png",
              u"setup:new_confirmbtn_normal.png");
    status_->setText(QvString(u"Orvanto安装程序已经在运行。"));
}

void ZQCheckWindow::onWindowMessage(QvGraphicsItem* item, QvSceneEvent* event) {
    auto* w = qv_cast<ZQCheckWindow>(item);
    auto* e = static_cast<QvWindowEvent*>(event);
    // Messages for any other item, or any other message number, are left unaccepted.
    if (!w) return;
    switch (e->message) {
        case MSG_SETUP_EXIST:
            w->onSetupExist();
            e->setAccepted(true);
            break;
        case MSG_SHOW_MAIN_UI: {
            // The path belongs to the message and goes with it.
            auto* path = dynamic_cast<SetupPathPayload*>(e->payload);
            // A missing payload yields an empty path.
            if (w->bridge_) w->bridge_->showSetupMainUI(path ? path->value : std::u16string());
            e->setAccepted(true);
            // The main window is requested before this window closes.
            w->close();
            break;
        }
        default:
            break;
    }
}

void ZQCheckWindow::onCloseClicked(QvGraphicsItem* item, QvSceneEvent*) {
    // Works for both the close and the cancel buttons, since it walks up from the clicked item to
    // its window.
    if (auto* w = ancestorOf<ZQCheckWindow>(item)) w->close();
}

void ZQCheckWindow::onConfirmClicked(QvGraphicsItem* item, QvSceneEvent*) {
    auto* w = ancestorOf<ZQCheckWindow>(item);
    if (w && w->controller_) w->controller_->recheckEnvironment();
}
