#pragma once
// ZQPlayerMainWindow: the installer's main window (610 x 460). Pages: 0 the
// licence and quick install, 2 the custom folder, 3 installing (progress
// under rotating banner pictures), 5 finished. It checks the folder and the
// free space before it asks the controller to install, turns the workers'
// posted messages (SetupWindowMessage) into progress and prompts, and talks
// to the installer only through the controller's command interface.
//
// Thread rules: UI thread only.
#include <cstdint>
#include <string>

#include "installer/qvui/core/qvpointer.h"
#include "installer/qvui/widgets/qvframewindow.h"

class IHalvinCommand;
class QvGraphicsItem;
class QvGraphicsPixmapItem;
class QvGraphicsSimpleTextItem;
class QvLineEdit;
class QvProgressBar;
class QvPushButton;
class QvSceneEvent;
class QvTimer;
class ZQPlayerCheckBox;
class ZQPlayerMessageBox;

class ZQPlayerMainWindow : public QvFrameWindow {
    QV_RTTI(ZQPlayerMainWindow)
public:
    using FreeSpaceFunction = double (*)(const std::u16string& path);

    ZQPlayerMainWindow();
    ~ZQPlayerMainWindow() override;

    void setPath(const std::u16string& path);
    void setController(IHalvinCommand* controller) { controller_ = controller; }
    // source: the clicked button, or null.
    void onNextClicked(QvGraphicsItem* source);
    void _showPrompt(int type);
    void _showMessage(int type, const std::u16string& text);

    int page() const { return page_; }
    const std::u16string& setupPath() const { return setupPath_; }
    std::uint64_t requiredMiB() const { return requiredMiB_; }
    bool licenceAccepted() const;

    QvPushButton* nextButton() const { return next_; }
    QvPushButton* closeButton() const { return close_; }
    QvPushButton* customButton() const { return customButton_; }
    QvPushButton* licenceButton() const { return licenceButton_; }
    QvPushButton* agreeButton() const { return agree_; }
    QvGraphicsItem* licenceView() const { return licenceView_; }
    QvGraphicsSimpleTextItem* titleText() const { return title_; }
    QvPushButton* backButton() const { return backButton_; }
    QvPushButton* browserButton() const { return browser_; }
    QvPushButton* disableButton() const { return disable_; }
    ZQPlayerCheckBox* licenceCheckBox() const { return checkBox_; }
    QvLineEdit* pathEdit() const { return edit_; }
    QvProgressBar* progressBar() const { return progress_; }
    QvGraphicsSimpleTextItem* statusText() const { return status_; }
    QvGraphicsPixmapItem* pictureA() const { return pictureA_; }
    QvGraphicsPixmapItem* pictureB() const { return pictureB_; }
    QvTimer* pictureTimer() const { return timer_; }
    // The prompt or message on show; null when none.
    ZQPlayerMessageBox* activeBox() const { return box_.get(); }
    static int pictureCounter();

    // Where the payload is read from (the running program by default) and
    // how free space is measured: tests put fakes in.
    static void setPayloadFile(const std::string& path);
    static void setFreeSpaceFunction(FreeSpaceFunction function);

private:
    void buildFirstPage();
    void buildLicenceView();
    void buildCustomPage();
    void buildInstallingPage();
    void showPage(int page);
    void showLicence(bool show);
    void setNextLook(int page);
    void bindKeys(bool on);
    void startInstall();
    void onCloseClicked();
    void onSystemClose();
    void onPictureTimer();
    void onPathEdited();
    void onBrowse();
    void updateDisableButton();
    ZQPlayerMessageBox* newBox();
    void quitApplication();

    static void onWindowMessage(QvGraphicsItem* item, QvSceneEvent* event);
    static void onButton(QvGraphicsItem* item, QvSceneEvent* event);
    static void onCheckChanged(QvGraphicsItem* item, QvSceneEvent* event);
    static void onEdited(QvGraphicsItem* item, QvSceneEvent* event);
    static void onPromptResult(QvGraphicsItem* item, QvSceneEvent* event);
    static void onMessageResult(QvGraphicsItem* item, QvSceneEvent* event);
    static void onSysCommand(QvGraphicsView* view, QvSceneEvent* event);

    int page_ = 0;
    std::u16string setupPath_;
    std::uint64_t requiredMiB_ = 0;
    bool tracking_ = false;
    bool licenceShown_ = false;
    IHalvinCommand* controller_ = nullptr;

    QvGraphicsSimpleTextItem* title_ = nullptr;
    QvPushButton* close_ = nullptr;
    QvPushButton* min_ = nullptr;
    QvPushButton* next_ = nullptr;
    QvPushButton* disable_ = nullptr;
    ZQPlayerCheckBox* checkBox_ = nullptr;
    QvGraphicsSimpleTextItem* licenceLink_ = nullptr;
    QvPushButton* licenceButton_ = nullptr;
    QvGraphicsSimpleTextItem* customLabel_ = nullptr;
    QvPushButton* customButton_ = nullptr;
    QvGraphicsItem* licenceView_ = nullptr;
    QvPushButton* agree_ = nullptr;
    QvGraphicsItem* customizeArea_ = nullptr;
    QvLineEdit* edit_ = nullptr;
    QvPushButton* browser_ = nullptr;
    QvPushButton* backButton_ = nullptr;
    QvGraphicsItem* installingArea_ = nullptr;
    QvProgressBar* progress_ = nullptr;
    QvGraphicsSimpleTextItem* status_ = nullptr;
    QvGraphicsPixmapItem* pictureA_ = nullptr;
    QvGraphicsPixmapItem* pictureB_ = nullptr;
    QvTimer* timer_ = nullptr;
    QvPointer<ZQPlayerMessageBox> box_;
};
