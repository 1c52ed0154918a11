/*
 * Builds and drives the installer's main window, whose pages share one frame. Page 0 has rotating
 * pictures, the acceptance check box and links; page 2 chooses the install path; page 3 shows
 * progress while the controller decompresses; page 5 offers to start the client. showPage and
 * showLicence toggle which items are visible, and updateDisableButton decides which of the two
 * install buttons shows. Static callbacks registered on the buttons, the window and the view find
 * the window again and dispatch to its members, while controller messages arrive as window events.
 * Message boxes ask before quitting and report path, disk and decompress errors.
 */
#include "installer/setup/zq_player_main_window.h"

#include <algorithm>
#include <cmath>

#include "installer/qvui/core/qvresourcelib.h"
#include "installer/qvui/core/qvurl.h"
#include "installer/qvui/gui/qvanchors.h"
#include "installer/qvui/gui/qvcursor.h"
#include "installer/qvui/gui/qvevent.h"
#include "installer/qvui/gui/qveventhandler.h"
#include "installer/qvui/gui/qvgraphicsview.h"
#include "installer/qvui/gui/qvtextdocument.h"
#include "installer/qvui/kernel/qvanimation.h"
#include "installer/qvui/kernel/qveasingcurve.h"
#include "installer/qvui/kernel/qvtimer.h"
#include "installer/qvui/platform/qvapplication.h"
#include "installer/qvui/widgets/qvframeitem.h"
#include "installer/qvui/widgets/qvgraphicsitems.h"
#include "installer/qvui/widgets/qvpositioner.h"
#include "installer/qvui/widgets/qvprogressbar.h"
#include "installer/qvui/widgets/qvpushbutton.h"
#include "installer/qvui/widgets/qvscrollbar.h"
#include "installer/qvui/widgets/qvsimpleedit.h"
#include "installer/setup/halvin_control.h"
#include "installer/setup/halvin_interfaces.h"
#include "installer/setup/payload.h"
#include "installer/setup/setup_log.h"
#include "installer/setup/setup_ui.h"
#include "installer/setup/setup_window_message.h"
#include "installer/setup/zq_player_check_box.h"
#include "installer/setup/zq_player_message_box.h"
#include "platform/win/folder_dialog.h"
#include "platform/win/strings.h"

QV_RTTI_IMPL(ZQPlayerMainWindow, QvFrameWindow, 0)

using namespace setupui;

namespace {

// A picture stays 5000 ms and cross-fades over 700 ms, so each fade ends well before the next
// timer tick.
constexpr int kPictureMs = 5000;
constexpr int kFadeMs = 700;
// Key codes passed to setShortcutItem so Enter acts on next_ and Escape on close_.
constexpr int kEnter = 13;
constexpr int kEscape = 27;
const char16_t* const kPictures[3] = {u"setup:new_ad1.png", u"setup:new_ad2.png",
                                      u"setup:new_ad3.png"};

// File-scope state shared by every window: the rotation position, the file whose payload size sets
// the space needed, and the free-space query. The last two can be replaced through the static
// setters.
int g_pictureCounter = 0;
std::string g_payloadFile = "/proc/self/exe";
ZQPlayerMainWindow::FreeSpaceFunction g_freeSpace = &freeSpaceMiB;

// Both conversions pass the length explicitly, so the text is copied by count rather than up to a
// terminator.
QvString qs(const std::u16string& s) {
    return QvString(s.c_str(), static_cast<int>(s.size()));
}

std::u16string u16(const QvString& s) {
    return std::u16string(s.utf16(), static_cast<std::size_t>(s.length()));
}

// An invisible button over a link text.
QvPushButton* hiddenButton(QvGraphicsItem* parent, const char16_t* name, double w, double h) {
    // With no images the button draws nothing. Its size is chosen to cover the link text placed at
    // the same point, so clicks on the text reach it.
    QvPushButton* b = button(parent, name, u"");
    setImages(b, nullptr, nullptr, nullptr, nullptr, nullptr);
    b->setSize(w, h);
    return b;
}

void fade(QvGraphicsItem* item, double from, double to) {
    // The animation deletes itself when it stops, so nothing has to keep or free it.
    auto* a = new QvPropertyAnimation;
    a->setTargetObject(item);
    a->setPropertyName(QvString(u"opacity"));
    a->setStartValue(QvVariant(from));
    a->setEndValue(QvVariant(to));
    a->setDuration(kFadeMs);
    a->setEasingCurve(QvEasingCurve(0));  // linear
    a->start(QvAbstractAnimation::DeleteWhenStopped);
}

}  // namespace

ZQPlayerMainWindow::ZQPlayerMainWindow() {
    registerResources();
    setAttribute(DeleteOnDestroy, true);
    setAttribute(Resizable, false);
    setIconId(102);
    setWindowTitle(QvString(u"Orvanto学生端安装"));
    QvObject::setObjectName(QvString(u"zqplayerSetupFrame"));
    resize(610, 460);
    setFrameMargin(11);
    setBackgroundColor(kWhite);

    timer_ = new QvTimer(this);
    timer_->timeout().connect(this, &ZQPlayerMainWindow::onPictureTimer);

    // The pages are built before showPage(0), which touches items from all of them, and bindKeys
    // needs next_ and close_ to exist.
    buildFirstPage();
    buildLicenceView();
    buildCustomPage();
    buildInstallingPage();
    showPage(0);
    bindKeys(true);

    // Controller messages come in as window events, while close requests from the system menu come
    // through the view's handler instead.
    eventHandler()->addEventCallback(QvWindowEvent::staticMetaClass(),
                                     &ZQPlayerMainWindow::onWindowMessage);
    if (auto* vh = static_cast<QvViewEventHandler*>(view()->eventHandler()))
        vh->setEventCallback(QvWinSysCommandEvent::staticMetaClass(),
                             &ZQPlayerMainWindow::onSysCommand);
}

ZQPlayerMainWindow::~ZQPlayerMainWindow() = default;

int ZQPlayerMainWindow::pictureCounter() {
    return g_pictureCounter;
}

void ZQPlayerMainWindow::setPayloadFile(const std::string& path) {
    g_payloadFile = path;
}

void ZQPlayerMainWindow::setFreeSpaceFunction(FreeSpaceFunction function) {
    // A null function restores freeSpaceMiB, so g_freeSpace is never null.
    g_freeSpace = function ? function : &freeSpaceMiB;
}

void ZQPlayerMainWindow::buildFirstPage() {
    pictureA_ = new QvGraphicsPixmapItem(this);
    pictureA_->setObjectName(QvString(u"pictureA"));
    pictureA_->setImage(QvString(kPictures[0]));
    pictureB_ = new QvGraphicsPixmapItem(this);
    pictureB_->setObjectName(QvString(u"pictureB"));
    pictureB_->setImage(QvString(kPictures[1]));
    // pictureB starts transparent over pictureA; onPictureTimer reloads and cross-fades the two.
    pictureB_->setOpacity(0.0);

    title_ = text(this, u"Orvanto学生端", 14, kWhite);
    title_->setZValue(2);
    pinTopLeft(title_, 10, 5);
    close_ = button(this, u"closeButton", u"");
    close_->setZValue(2);
    setImages(close_, u"setup:new_normal_close.png", u"setup:new_normal_close02.png",
              u"setup:new_normal_close02.png", nullptr, nullptr);
    pinTopRight(close_, 6, 6);
    min_ = button(this, u"minButton", u"");
    min_->setZValue(2);
    setImages(min_, u"setup:new_normal_min.png", u"setup:new_normal_min02.png",
              u"setup:new_normal_min02.png", nullptr, nullptr);
    min_->setSize(16, 16);
    pinTopRight(min_, 30, 8);

    // Two buttons share the install spot. disable_ is a plain picture shown while the licence is
    // not accepted, and next_, above it at z 1, is the live one. updateDisableButton shows one or
    // the other on page 0, and setNextLook gives next_ its look.
    disable_ = button(this, u"disableBtn", u"快速安装");
    setImages(disable_, u"setup:new_installationbutton_disable.png", nullptr, nullptr, nullptr,
              nullptr);
    setTextStyle(disable_, 18, kWhite);
    disable_->setSize(200, 50);
    pinBottomCenter(disable_, 40);
    next_ = button(this, u"quickInstallBtn", u"快速安装");
    next_->setZValue(1);

    checkBox_ = new ZQPlayerCheckBox(this);
    checkBox_->setObjectName(QvString(u"haveReadCheckbox"));
    checkBox_->setAccessibleName(QvString(u"haveReadCheckbox"));
    checkBox_->setText(QvString(u"  接受"));
    if (QvGraphicsSimpleTextItem* t = checkBox_->textItem()) {
        t->setFont(QvFont(QvString(u"Microsoft YaHei"), 14));
        t->setColor(kInk);
        checkBox_->layoutContent();
    }
    // Starts checked, so next_ is the button shown first. The event this sends comes before
    // onCheckChanged is registered at the end of this method; showPage(0) sets the buttons
    // instead.
    checkBox_->setChecked(true);
    pinTopLeft(checkBox_, 20, 400);
    licenceLink_ = text(this, u"用户协议", 14, kLink);
    pinTopLeft(licenceLink_, 80, 402);
    // The hidden buttons sit at the same points as the link texts and take their clicks.
    licenceButton_ = hiddenButton(this, u"licenceButton", 57, 22);
    pinTopLeft(licenceButton_, 80, 402);
    customLabel_ = text(this, u"自定义安装>", 14, kLink);
    customLabel_->setObjectName(QvString(u"customLabel"));
    pinTopLeft(customLabel_, 490, 402);
    customButton_ = hiddenButton(this, u"customButton", 77, 22);
    pinTopLeft(customButton_, 490, 402);

    // All these clicks go to onButton, which tells them apart by identity.
    for (QvPushButton* b : {close_, min_, next_, licenceButton_, customButton_})
        b->eventHandler()->addEventCallback(QvMouseClickedEvent::staticMetaClass(),
                                            &ZQPlayerMainWindow::onButton);
    checkBox_->eventHandler()->addEventCallback(QvCheckBoxEvent::staticMetaClass(),
                                                &ZQPlayerMainWindow::onCheckChanged);
}

void ZQPlayerMainWindow::buildLicenceView() {
    licenceView_ = new QvGraphicsItem(this);
    licenceView_->setObjectName(QvString(u"licenceView"));
    licenceView_->anchors()->setFill(this);
    licenceView_->setZValue(1);
    auto* background = new QvGraphicsMarginsPixmapItem(licenceView_);
    background->setObjectName(QvString(u"licenseBackground"));
    background->setMargins(QvRect(8, 8, 8, 8));
    background->setImage(QvString(u"setup:new_licence_bk.png"));
    background->anchors()->setFill(licenceView_);
    auto* area = new QvScrollArea(licenceView_);
    area->setSize(QvSizeF(548, 300));
    area->setPos(20, 40);
    auto* column = new QvColumnPositioner;
    column->setObjectName(QvString(u"licenceText"));
    column->setSpacing(4);
    const QvByteArray bytes = QvResourceLib::instance().data(QvUrl(u"setup:new_licence.txt"));
    const QvString all = QvString::fromUtf8(bytes.constData(), bytes.size());
    int from = 0;
    // Splits the text at each newline and adds one text item per line, blank lines included. A
    // final empty piece after a trailing newline is skipped, so "a\n\nb\n" gives a, an empty line
    // and b. Empty text adds nothing.
    while (from <= all.length()) {
        int end = all.indexOf(u'\n', from);
        if (end < 0) end = all.length();
        const QvString line = all.mid(from, end - from);
        if (!(end == all.length() && line.isEmpty()))
            text(column, line.utf16() ? line.utf16() : u"", 12, QvColor(51, 51, 51));
        from = end + 1;
    }
    area->setContentItem(column);
    agree_ = button(licenceView_, u"agreeButton", u"同  意");
    setImages(agree_, u"setup:new_quickinstall_normal.png", u"setup:new_quickinstall_hover.png",
              u"setup:new_quickinstall_normal.png", u"setup:new_quickinstall_normal.png",
              u"setup:new_installationbutton_disable.png");
    setTextStyle(agree_, 18, kWhite);
    agree_->setSize(232, 50);
    pinBottomCenter(agree_, 45);
    agree_->eventHandler()->addEventCallback(QvMouseClickedEvent::staticMetaClass(),
                                             &ZQPlayerMainWindow::onButton);
    // Hidden until the licence link is clicked; at z 1 it covers the first page when shown.
    licenceView_->setVisible(false);
}

void ZQPlayerMainWindow::buildCustomPage() {
    customizeArea_ = new QvGraphicsItem(this);
    customizeArea_->setObjectName(QvString(u"customizeArea"));
    customizeArea_->anchors()->setFill(this);
    auto* label = text(customizeArea_, u"安装路径:", 13, QvColor(51, 51, 51));
    label->setObjectName(QvString(u"installDirLabel"));
    pinTopLeft(label, 40, 300);
    edit_ = new QvLineEdit(customizeArea_);
    edit_->setObjectName(QvString(u"customizePathEdit"));
    edit_->setAccessibleName(QvString(u"customizePathEdit"));
    edit_->setSize(380, 30);
    pinTopLeft(edit_, 110, 294);
    if (QvCharFormat* format = edit_->document()->charFormat(0)) {
        QvFont font(QvString(u"Courier New"), 14);
        font.setColor(QvColor(40, 40, 40));
        format->setFont(font);
    }
    edit_->document()->addValidater(new QvNumWidthDocValidater(120));
    // Every text change reaches onPathEdited, which copies the edit's text into setupPath_ only
    // while tracking_ is on.
    edit_->eventHandler()->addEventCallback(QvTextEditEvent::staticMetaClass(),
                                            &ZQPlayerMainWindow::onEdited);
    browser_ = button(customizeArea_, u"browserButton", u"更改");
    setImages(browser_, u"setup:new_cancelbtn_normal.png", u"setup:new_cancelbtn_hover.png",
              u"setup:new_cancelbtn_normal.png", u"setup:new_cancelbtn_normal.png",
              u"setup:new_cancelbtn_normal.png");
    setTextStyle(browser_, 12, kInk);
    browser_->setSize(60, 26);
    pinTopLeft(browser_, 500, 296);
    // The hand shape while the pointer is over it.
    browser_->eventHandler()->addEventCallback(
        QvHoverEnterEvent::staticMetaClass(), [](QvGraphicsItem*, QvSceneEvent*) {
            QvCursor::setOverrideCursor(QvCursor::PointingHand);
        });
    browser_->eventHandler()->addEventCallback(
        QvHoverLeaveEvent::staticMetaClass(),
        [](QvGraphicsItem*, QvSceneEvent*) { QvCursor::setOverrideCursor(QvCursor::Arrow); });
    auto* back = text(customizeArea_, u"返回>", 14, kLink);
    back->setObjectName(QvString(u"backLabel"));
    pinTopLeft(back, 20, 402);
    backButton_ = hiddenButton(customizeArea_, u"backButton", 40, 25);
    pinTopLeft(backButton_, 20, 400);
    for (QvPushButton* b : {browser_, backButton_})
        b->eventHandler()->addEventCallback(QvMouseClickedEvent::staticMetaClass(),
                                            &ZQPlayerMainWindow::onButton);
}

void ZQPlayerMainWindow::buildInstallingPage() {
    installingArea_ = new QvGraphicsItem(this);
    installingArea_->setObjectName(QvString(u"installingArea"));
    installingArea_->anchors()->setFill(this);
    progress_ = new QvProgressBar(installingArea_);
    progress_->setObjectName(QvString(u"progressBar"));
    if (QvGraphicsFrameItem* frame = progress_->backgroundItem()) {
        frame->setMargins(QvRect(0, 0, 0, 0));
        frame->setStateImage(0, QvString(u"setup:new_installation-progress_bg.png"));
    }
    progress_->setBarImage(QvString(u"setup:new_installation-progress.png"));
    progress_->setHeight(8);
    QvAnchors* a = progress_->anchors();
    a->setLeft(qvAnchorLine(installingArea_, QvAnchors::Left));
    a->setRight(qvAnchorLine(installingArea_, QvAnchors::Right));
    a->setBottom(qvAnchorLine(installingArea_, QvAnchors::Bottom));
    a->setLeftMargin(30);
    a->setRightMargin(30);
    a->setBottomMargin(40);
    status_ = text(installingArea_, u"", 15, kInk);
    status_->setObjectName(QvString(u"statusText"));
    pinBottomCenter(status_, 20);
}

bool ZQPlayerMainWindow::licenceAccepted() const {
    return checkBox_ && checkBox_->isChecked();
}

void ZQPlayerMainWindow::setPath(const std::u16string& path) {
    // tracking_ is off while the edit is refilled, so the clear and insert do not pass an empty or
    // partial text into setupPath_.
    tracking_ = false;
    setupPath_ = path;
    edit_->document()->clear();
    edit_->document()->insertText(qs(path));
    const std::uint64_t bytes = PayloadResource::payloadSize(g_payloadFile);
    // Whole MiB, rounded down: a payload of 3,500,000 bytes gives 3.
    requiredMiB_ = bytes / 1048576;
    tracking_ = true;
}

// Only pages 0, 2 and 5 restyle next_. Any other page keeps the last look, and on page 3 the
// button is hidden anyway.
void ZQPlayerMainWindow::setNextLook(int page) {
    QvPushButton* b = next_;
    const auto apply = [&](const char16_t* name, const char16_t* label, double w, double h,
                           double bottom, const char16_t* normal, const char16_t* hover,
                           const char16_t* disabled) {
        b->setObjectName(QvString(name));
        b->setAccessibleName(QvString(name));
        b->setText(QvString(label));
        setImages(b, normal, hover, normal, normal, disabled);
        setTextStyle(b, 18, kWhite);
        b->setSize(w, h);
        // Anchors are reset before pinning, so the previous page's bottom margin does not stay.
        b->resetAnchors();
        pinBottomCenter(b, bottom);
    };
    switch (page) {
        case 0:
            apply(u"quickInstallBtn", u"快速安装", 232, 50, 45,
                  u"setup:new_quickinstall_normal.png", u"setup:new_quickinstall_hover.png",
                  u"setup:new_quickinstall_normal.png");
            break;
        case 2:
            apply(u"installNowButton", u"立即安装", 136, 37, 20, u"setup:new_nextbtn_normal.png",
                  u"setup:new_nextbtn_hover.png", u"setup:new_nextbtn_normal.png");
            break;
        case 5:
            apply(u"startNowButton", u"安装完成，立刻体验", 274, 52, 31,
                  u"setup:new_startnowbtn_normal.png", u"setup:new_startnowbtn_hover.png",
                  u"setup:new_startnowbtn_normal.png");
            break;
        default:
            break;
    }
}

void ZQPlayerMainWindow::updateDisableButton() {
    // On page 0 with the licence closed, exactly one of the two buttons shows: disable_ while
    // unaccepted, and next_ once accepted. Pages 2 and 5 show next_. Page 3, or an open licence
    // view, shows neither.
    const bool firstPage = page_ == 0 && !licenceShown_;
    disable_->setVisible(firstPage && !licenceAccepted());
    next_->setVisible((page_ == 0 || page_ == 2 || page_ == 5) && !licenceShown_ &&
                      (page_ != 0 || licenceAccepted()));
}

void ZQPlayerMainWindow::showPage(int page) {
    page_ = page;
    const bool first = page == 0;
    checkBox_->setVisible(first);
    licenceLink_->setVisible(first);
    licenceButton_->setVisible(first);
    customLabel_->setVisible(first);
    customButton_->setVisible(first);
    customizeArea_->setVisible(page == 2);
    installingArea_->setVisible(page == 3);
    title_->setVisible(page != 5);
    // setNextLook runs before updateDisableButton, so next_ has the page's look when it is made
    // visible.
    setNextLook(page);
    updateDisableButton();
}

void ZQPlayerMainWindow::showLicence(bool show) {
    licenceShown_ = show;
    licenceView_->setVisible(show);
    // The pictures and first-page controls are hidden under the licence view and shown again when
    // it closes.
    for (QvGraphicsItem* item :
         {static_cast<QvGraphicsItem*>(pictureA_), static_cast<QvGraphicsItem*>(pictureB_),
          static_cast<QvGraphicsItem*>(checkBox_), static_cast<QvGraphicsItem*>(licenceLink_),
          static_cast<QvGraphicsItem*>(licenceButton_), static_cast<QvGraphicsItem*>(customLabel_),
          static_cast<QvGraphicsItem*>(customButton_)})
        item->setVisible(!show);
    title_->setText(QvString(show ? u"Orvanto学生端用户协议" : u"Orvanto学生端"));
    title_->setColor(show ? QvColor(120, 120, 120) : kWhite);
    // On the licence view all three close images are the same.
    if (show)
        setImages(close_, u"setup:new_normal_close.png", u"setup:new_normal_close.png",
                  u"setup:new_normal_close.png", nullptr, nullptr);
    else
        setImages(close_, u"setup:new_normal_close.png", u"setup:new_normal_close02.png",
                  u"setup:new_normal_close02.png", nullptr, nullptr);
    updateDisableButton();
}

void ZQPlayerMainWindow::bindKeys(bool on) {
    if (on) {
        // bindKeys(false) removes both keys while installing and while a quit question is open.
        setShortcutItem(kEnter, next_);
        setShortcutItem(kEscape, close_);
    } else {
        removeShortcutItem(kEnter);
        removeShortcutItem(kEscape);
    }
}

void ZQPlayerMainWindow::onNextClicked(QvGraphicsItem* source) {
    // Nothing proceeds on any page while the licence is not accepted.
    if (!licenceAccepted()) return;
    SetupLog::write(u"ZQPlayerMainWindow::onNextClicked, current page is %d", page_);
    switch (page_) {
        case 0:
            // On page 0 the custom link opens the path page, and next_ starts the install with the
            // current path.
            if (source == customButton_) {
                showPage(2);
                return;
            }
            startInstall();
            return;
        case 2:
            startInstall();
            return;
        // Page 3 is left through MSG_DECOMPRESS_FINISH, which calls this with no source. The
        // finished page enables close and the keys again.
        case 3:
            showPage(5);
            close_->setEnabled(true);
            bindKeys(true);
            return;
        case 5:
            // Closes the window, asks the controller to launch the client if there is a
            // controller, then quits.
            close();
            if (controller_) controller_->launchClient();
            quitApplication();
            return;
        default:
            return;
    }
}

void ZQPlayerMainWindow::startInstall() {
    // The checks run before anything changes: an invalid path shows prompt 0, and too little free
    // space shows prompt 1, with the page left as it is. For example, requiredMiB_ 300 with 250
    // MiB free shows prompt 1.
    if (!isValidInstallPath(setupPath_)) {
        _showPrompt(0);
        return;
    }
    if (static_cast<double>(requiredMiB_) > g_freeSpace(setupPath_)) {
        _showPrompt(1);
        return;
    }
    // Blanks are trimmed only after the checks, and the trimmed path is what the controller gets.
    setupPath_ = trimBlanks(setupPath_);
    if (controller_) controller_->setSetupPath(setupPath_);
    showPage(3);
    // The keys go off so Enter and Escape do nothing during the install; close_ stays disabled
    // until page 5.
    bindKeys(false);
    if (controller_) controller_->startDecompress(true);
    pictureA_->setImage(QvString(kPictures[0]));
    close_->setEnabled(false);
    // The timer starts only once. g_pictureCounter is not reset, so the rotation continues from
    // where it stands.
    if (!timer_->isActive()) timer_->start(kPictureMs);
}

void ZQPlayerMainWindow::quitApplication() {
    if (QvApplication* app = QvApplication::instance()) app->quit(0);
}

ZQPlayerMessageBox* ZQPlayerMainWindow::newBox() {
    // Only one box is kept at a time: the previous one is handed to deleteLater rather than
    // deleted at once.
    if (ZQPlayerMessageBox* old = box_.get()) old->deleteLater();
    auto* box = new ZQPlayerMessageBox(this);
    box->setFrameImage(QvString(u"setup:new_tip_bg.png"));
    box->setLogoImage(QvString(u"setup:new_tip_logo.png"));
    box->setButtonText(ZQPlayerMessageBox::CloseButton, QvString());
    box_ = box;
    return box;
}

void ZQPlayerMainWindow::_showPrompt(int type) {
    SetupLog::write(u"ZQPlayerMainWindow::_showPrompt, current page is %d, type is %d", page_,
                    type);
    static const char16_t* const kTexts[4] = {
        u"安装路径非法",
        u"读写磁盘发生错误，请检查磁盘空间是\n否足够以及安装目录是否具有读写权限！",
        u"检测到Orvanto学生端正在运行，是否\n将其关闭并继续安装？",
        u"解压文件失败",
    };
    // Types outside 0 to 3 show nothing. Only type 2 shows the OK button, labelled to continue,
    // next to a grey cancel. The other types show a single button with the confirm pictures, and
    // its label differs for type 3.
    if (type < 0 || type > 3) return;
    ZQPlayerMessageBox* box = newBox();
    box->setMessage(QvString(kTexts[type]));
    QvPushButton* ok = box->okButton();
    QvPushButton* cancel = box->cancelButton();
    ok->setVisible(false);
    setImages(cancel, u"setup:new_confirmbtn_normal.png", u"setup:new_confirmbtn_hover.png",
              u"setup:new_confirmbtn_down.png", u"setup:new_confirmbtn_normal.png",
              u"setup:new_confirmbtn_normal.png");
    QvColor cancelInk = kWhite;
    const char16_t* cancelText = type == 3 ? u"取消" : u"确定";
    if (type == 2) {
        ok->setVisible(true);
        box->setButtonText(ZQPlayerMessageBox::OkButton, QvString(u"继续"));
        setTextStyle(ok, 12, kWhite);
        setImages(cancel, u"setup:new_cancelbtn_normal.png", u"setup:new_cancelbtn_hover.png",
                  u"setup:new_cancelbtn_normal.png", u"setup:new_cancelbtn_normal.png",
                  u"setup:new_cancelbtn_normal.png");
        cancelText = u"取消";
        cancelInk = QvColor(62, 62, 62);
    }
    box->setButtonText(ZQPlayerMessageBox::CancelButton, QvString(cancelText));
    setTextStyle(cancel, 12, cancelInk);
    // Results go to onPromptResult, which acts only on the installing page.
    box->eventHandler()->addEventCallback(QvMessageBoxEvent::staticMetaClass(),
                                          &ZQPlayerMainWindow::onPromptResult);
    box->showBox();
}

void ZQPlayerMainWindow::_showMessage(int type, const std::u16string& message) {
    ZQPlayerMessageBox* box = newBox();
    box->setMessage(qs(message));
    QvPushButton* ok = box->okButton();
    box->setButtonText(ZQPlayerMessageBox::OkButton, QvString(u"确定"));
    setTextStyle(ok, 12, kWhite);
    QvPushButton* cancel = box->cancelButton();
    // Type 0 is a yes/no question. Type 1 is a notice with only OK and a disabled close button,
    // and onMessageResult closes the window on OK.
    if (type == 0) {
        box->setButtonText(ZQPlayerMessageBox::CancelButton, QvString(u"取消"));
        setTextStyle(cancel, 12, QvColor(62, 62, 62));
    } else if (type == 1) {
        cancel->setVisible(false);
        box->closeButton()->setEnabled(false);
        // 265 units from the dialog's left edge.
        QvGraphicsItem* row = ok->parentItem();
        ok->resetAnchors();
        ok->anchors()->setVerticalCenter(qvAnchorLine(row, QvAnchors::VCenter));
        // x is relative to the row, so subtracting the row's x puts OK at 265 in dialog terms;
        // with the row at 40, OK gets 225.
        ok->setX(265 - row->pos().x);
    }
    box->eventHandler()->addEventCallback(QvMessageBoxEvent::staticMetaClass(),
                                          &ZQPlayerMainWindow::onMessageResult);
    box->showBox();
}

void ZQPlayerMainWindow::onCloseClicked() {
    // The keys stay unbound while the question is open; onMessageResult binds them again except on
    // page 3.
    bindKeys(false);
    if (page_ == 5) {
        close();
        quitApplication();
        return;
    }
    _showMessage(0, u"确定要退出安装吗？");
}

void ZQPlayerMainWindow::onSystemClose() {
    // During the install and on the finished page, a system close is ignored.
    if (page_ == 3 || page_ == 5) return;
    bindKeys(false);
    _showMessage(0, u"确定要退出安装吗？");
}

void ZQPlayerMainWindow::onPictureTimer() {
    // Each tick loads picture n into A and picture n+1 into B, then fades A out and B in. With n
    // 2, A gets picture 2, B picture 0, and the counter goes to 0. The fades start from full and
    // zero opacity, so A is visible again at the start of every tick.
    const int n = g_pictureCounter;
    pictureA_->setImage(QvString(kPictures[n % 3]));
    pictureB_->setImage(QvString(kPictures[(n + 1) % 3]));
    g_pictureCounter = (n + 1) % 3;
    fade(pictureA_, 1.0, 0.0);
    fade(pictureB_, 0.0, 1.0);
}

void ZQPlayerMainWindow::onPathEdited() {
    // Ignored while tracking_ is off, during refills made by the code.
    if (tracking_) setupPath_ = u16(edit_->document()->toPlainText());
}

void ZQPlayerMainWindow::onBrowse() {
    std::string folder = win::utf16ToUtf8(setupPath_);
    // The dialog opens at the current path; a cancel or an empty choice leaves everything
    // unchanged.
    if (!win::browseForFolder(nullptr, std::string(), folder) || folder.empty()) return;
    // A trailing '/' is added when missing, so C:/Apps becomes C:/Apps/.
    if (folder.back() != '/') folder += '/';
    const std::u16string path = win::utf8ToUtf16(folder);
    tracking_ = false;
    edit_->document()->clear();
    edit_->document()->insertText(qs(path));
    tracking_ = true;
    setupPath_ = path;
}

void ZQPlayerMainWindow::onWindowMessage(QvGraphicsItem* item, QvSceneEvent* event) {
    auto* w = qv_cast<ZQPlayerMainWindow>(item);
    auto* e = static_cast<QvWindowEvent*>(event);
    // Messages not handled below return without accepting the event.
    if (!w) return;
    switch (e->message) {
        case MSG_ZQ_RUNNING:
            w->_showPrompt(2);
            break;
        case MSG_RETRY_DECOMPRESS:
            w->timer_->stop();
            w->_showPrompt(3);
            break;
        case MSG_PROGRESS: {
            // Both values belong to the message and go with it.
            auto* p = dynamic_cast<ProgressPayload*>(e->payload);
            if (!p) break;
            w->status_->setText(qs(p->text));
            QvProgressBar* bar = w->progress_;
            // A NaN fraction shows the minimum, and other values are clamped to the bar's range;
            // with a range of 0 to 1, 1.3 shows as 1.
            const double value = std::isnan(p->fraction)
                                     ? bar->minimum()
                                     : std::clamp(p->fraction, bar->minimum(), bar->maximum());
            bar->setValue(value);
            bar->updateBar();
            break;
        }
        case MSG_DECOMPRESS_FINISH:
            // The bar is filled before onNextClicked moves page 3 to the finished page.
            w->progress_->setValue(w->progress_->maximum());
            w->progress_->updateBar();
            w->onNextClicked(nullptr);
            break;
        case MSG_QUIT_SETUP:
            // Both failure paths stop the picture timer before their box opens.
            w->timer_->stop();
            w->_showMessage(1, u"解压文件失败");
            break;
        default:
            return;
    }
    e->setAccepted(true);
}

void ZQPlayerMainWindow::onButton(QvGraphicsItem* item, QvSceneEvent*) {
    // The clicked button is matched against the window's members, so the window is found from the
    // item first.
    auto* w = ancestorOf<ZQPlayerMainWindow>(item);
    if (!w) return;
    if (item == w->close_) {
        w->onCloseClicked();
    } else if (item == w->min_) {
        w->show(qvwin::SW_MINIMIZE);
    } else if (item == w->next_ || item == w->customButton_) {
        w->onNextClicked(item);
    } else if (item == w->licenceButton_) {
        w->showLicence(true);
    } else if (item == w->agree_) {
        w->showLicence(false);
    } else if (item == w->backButton_) {
        w->showPage(0);
    } else if (item == w->browser_) {
        w->onBrowse();
    }
}

void ZQPlayerMainWindow::onCheckChanged(QvGraphicsItem* item, QvSceneEvent*) {
    if (auto* w = ancestorOf<ZQPlayerMainWindow>(item)) w->updateDisableButton();
}

void ZQPlayerMainWindow::onEdited(QvGraphicsItem* item, QvSceneEvent*) {
    if (auto* w = ancestorOf<ZQPlayerMainWindow>(item)) w->onPathEdited();
}

void ZQPlayerMainWindow::onPromptResult(QvGraphicsItem* item, QvSceneEvent* event) {
    auto* box = qv_cast<ZQPlayerMessageBox>(item);
    auto* w = box ? qv_cast<ZQPlayerMainWindow>(box->owner()) : nullptr;
    // Prompt results act only on page 3. There, OK (the continue of type 2) asks the controller to
    // force quit and stays, and any other button stops decompressing and quits the application.
    if (!w || w->page_ != 3) return;
    auto* e = static_cast<QvMessageBoxEvent*>(event);
    if (e->clickedButton() == box->okButton()) {
        if (w->controller_) w->controller_->forceQuit();
        return;
    }
    if (w->controller_) w->controller_->stopDecompress();
    w->quitApplication();
}

void ZQPlayerMainWindow::onMessageResult(QvGraphicsItem* item, QvSceneEvent* event) {
    auto* box = qv_cast<ZQPlayerMessageBox>(item);
    auto* w = box ? qv_cast<ZQPlayerMainWindow>(box->owner()) : nullptr;
    if (!w) return;
    // The keys come back unless installing, where startInstall turned them off. OK closes the
    // window.
    if (w->page_ != 3) w->bindKeys(true);
    auto* e = static_cast<QvMessageBoxEvent*>(event);
    if (e->clickedButton() == box->okButton()) w->close();
}

void ZQPlayerMainWindow::onSysCommand(QvGraphicsView* view, QvSceneEvent* event) {
    auto* e = static_cast<QvWinSysCommandEvent*>(event);
    // Only a close command is handled, compared after masking the low four bits of wParam; other
    // system commands pass on.
    if ((e->wParam & 0xFFF0) != qvwin::SC_CLOSE) return;
    // Never closed directly: the window asks first, or ignores it.
    e->setAccepted(true);
    e->result = 0;
    if (auto* w = qv_cast<ZQPlayerMainWindow>(QvFrameWindow::fromView(view))) w->onSystemClose();
}
