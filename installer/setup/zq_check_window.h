#pragma once
// ZQCheckWindow: the small window shown while the environment check runs.
// It shows the running check with a cancel button; another installer
// running (MSG_SETUP_EXIST) turns that button into an OK button that ends
// the installer; a passed check (MSG_SHOW_MAIN_UI) opens the main window
// through the bridge and closes this one. The object deletes itself once
// its native window is gone.
//
// Thread rules: UI thread only.
#include "installer/qvui/widgets/qvframewindow.h"

class HalvinUI;
class IHalvinCommand;
class QvGraphicsSimpleTextItem;
class QvPushButton;
class QvSceneEvent;

class ZQCheckWindow : public QvFrameWindow {
    QV_RTTI(ZQCheckWindow)
public:
    ZQCheckWindow();
    ~ZQCheckWindow() override;

    void setBridge(HalvinUI* bridge) { bridge_ = bridge; }
    void setController(IHalvinCommand* controller) { controller_ = controller; }

    QvGraphicsSimpleTextItem* statusText() const { return status_; }
    QvPushButton* cancelButton() const { return cancel_; }
    QvPushButton* confirmButton() const { return confirm_; }
    QvPushButton* closeButton() const { return close_; }

private:
    static void onWindowMessage(QvGraphicsItem* item, QvSceneEvent* event);
    static void onCloseClicked(QvGraphicsItem* item, QvSceneEvent* event);
    static void onConfirmClicked(QvGraphicsItem* item, QvSceneEvent* event);
    void onSetupExist();

    HalvinUI* bridge_ = nullptr;
    IHalvinCommand* controller_ = nullptr;
    QvGraphicsSimpleTextItem* status_ = nullptr;
    QvGraphicsSimpleTextItem* second_ = nullptr;
    QvPushButton* cancel_ = nullptr;
    QvPushButton* confirm_ = nullptr;
    QvPushButton* close_ = nullptr;
};
