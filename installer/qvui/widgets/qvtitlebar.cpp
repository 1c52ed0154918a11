/*
 * Implements a frame window's title bar and the framed picture widget it uses as its icon. From
 * left to right, the bar holds an icon, a caption label and a row of window buttons anchored to
 * its right edge. setFrameWindow rebuilds that row for the window, copies the window title into
 * the caption and anchors the bar across the window's top. Button clicks go to one static
 * callback, which climbs from the button through the row to the bar and maps the button's object
 * name to a close or show call. A window is attached from the constructor when the parent is a
 * frame window, and again whenever the bar is reparented to one.
 */
#include "installer/qvui/widgets/qvtitlebar.h"

#include "installer/qvui/gui/qvanchors.h"
#include "installer/qvui/gui/qvevent.h"
#include "installer/qvui/gui/qveventhandler.h"
#include "installer/qvui/platform/qvwinmessages.h"
#include "installer/qvui/widgets/qvframeitem.h"
#include "installer/qvui/widgets/qvframewindow.h"
#include "installer/qvui/widgets/qvgraphicsitems.h"
#include "installer/qvui/widgets/qvlabel.h"
#include "installer/qvui/widgets/qvpositioner.h"
#include "installer/qvui/widgets/qvpushbutton.h"

QV_RTTI_IMPL(QvImageWidget, QvWidgetItem, qvFourCC("IEWT"))
QV_RTTI_IMPL(QvTitleBar, QvWidgetItem, qvFourCC("TEAR"))

namespace {

constexpr double kImageMargin = 2;

// Buttons are told apart by their object names.
bool named(const QvGraphicsItem* item, const char16_t* name) {
    return item->objectName() == QvString(name);
}

}  // namespace

QvImageWidget::QvImageWidget(QvGraphicsItem* parent) : QvWidgetItem(parent) {
    setObjectName(QvString(u"imagewidget"));
    if (QvGraphicsFrameItem* frame = backgroundItem()) {
        frame->setObjectName(QvString(u"background"));
        frame->setStateImage(0, QvString(u"qvgui:edit_normal.png"));
        frame->setStateImage(1, QvString(u"qvgui:edit_hover.png"));
        frame->setStateImage(3, QvString(u"qvgui:edit_focus.png"));
        frame->setStateImage(2, QvString(u"qvgui:edit_pressdown.png"));
        frame->setStateImage(4, QvString(u"qvgui:edit_disable.png"));
        frame->setMargins(QvRect(6, 6, 6, 6));
    }
}

QvImageWidget::~QvImageWidget() = default;

void QvImageWidget::setImage(const QvString& url) {
    // The pixmap item is created on the first call and reused after that.
    if (!image_) {
        image_ = new QvGraphicsPixmapItem(this);
        image_->setObjectName(QvString(u"image"));
        image_->anchors()->setMargins(kImageMargin);
        image_->anchors()->setCenterIn(this);
    }
    image_->setImage(url);
    // With fixedSize_ set, the widget keeps its own size.
    if (fixedSize_) return;
    QvAnchors* a = image_->anchors();
    const QvRectF own = boundingRect();
    // Grows to the picture plus the anchor margins: a 32 by 32 picture with margins of 2 gives 36
    // by 36.
    setRect(QvRectF(own.x, own.y, image_->width() + a->leftMargin() + a->rightMargin(),
                    image_->height() + a->topMargin() + a->bottomMargin()));
    // The offsets balance unequal margins; with equal margins both are 0.
    a->setHorizontalCenterOffset(a->rightMargin() - a->leftMargin());
    a->setVerticalCenterOffset(a->bottomMargin() - a->topMargin());
}

QvTitleBar::QvTitleBar(QvGraphicsItem* parent) : QvWidgetItem(parent) {
    setHeight(50);
    // Clears these four flags, so the bar itself takes no drags, focus or hover.
    setFlag(std::uint32_t{AcceptsDrag} | Focusable | AcceptsHover | HidesItemsBelow, false);
    setAcceptedMouseButtons(QvLeftButton, false);
    setWidgetAttribute(1);
    setObjectName(QvString(u"titlebar"));

    icon_ = new QvImageWidget(this);
    icon_->setObjectName(QvString(u"icon"));
    icon_->anchors()->setLeftMargin(3.0);
    icon_->anchors()->setLeft(qvAnchorLine(this, QvAnchors::Left));
    icon_->anchors()->setVerticalCenter(qvAnchorLine(this, QvAnchors::VCenter));
    icon_->setWidgetAttribute(1);
    icon_->setImage(QvString(u"qvgui:head.png"));

    caption_ = new QvLabel(this);
    caption_->setObjectName(QvString(u"caption"));
    caption_->textItem()->setPointSize(18);
    caption_->anchors()->setLeftMargin(2.0);
    caption_->anchors()->setLeft(qvAnchorLine(icon_, QvAnchors::Right));
    caption_->anchors()->setVerticalCenter(qvAnchorLine(this, QvAnchors::VCenter));
    caption_->setWidgetAttribute(1);

    // For other parents qv_cast gives null, and setFrameWindow(null) matches the null window_ and
    // returns.
    if (parent) setFrameWindow(qv_cast<QvFrameWindow>(parent));
}

QvTitleBar::~QvTitleBar() {
    window_ = nullptr;
}

QvPushButton* QvTitleBar::addButton(const char16_t* name, const char16_t* normal,
                                    const char16_t* hover, const char16_t* down) {
    // Buttons are parented to the row and appear in the order they are added.
    auto* button = new QvPushButton(buttons_);
    button->setObjectName(QvString(name));
    button->setBackgroundImage(QvString(normal));
    button->setStateImage(1, QvString(hover));
    button->setStateImage(2, QvString(down));
    button->eventHandler()->addEventCallback(QvMouseClickedEvent::staticMetaClass(),
                                             &QvTitleBar::onButtonClicked);
    return button;
}

void QvTitleBar::setFrameWindow(QvFrameWindow* window) {
    // Reattaching the same window keeps the existing row.
    if (window == window_.get()) return;
    // A null window detaches without removing the buttons.
    if (!window) {
        window_ = nullptr;
        return;
    }
    // All four button pointers are cleared together with the old row, so none points into it.
    delete buttons_;
    close_ = maximize_ = minimize_ = restore_ = nullptr;
    buttons_ = new QvRowPositioner(this);
    buttons_->setObjectName(QvString(u"buttonList"));
    buttons_->anchors()->setTopMargin(1.0);
    buttons_->anchors()->setRight(qvAnchorLine(this, QvAnchors::Right));
    buttons_->anchors()->setTop(qvAnchorLine(this, QvAnchors::Top));
    // Only resizable windows get minimize, restore and maximize; restore starts hidden. Close is
    // always added.
    if (window->testAttribute(QvFrameWindow::Resizable)) {
        minimize_ = addButton(u"minimum", u"qvgui:min_normal.png", u"qvgui:min_hover.png",
                              u"qvgui:min_down.png");
        restore_ = addButton(u"restore", u"qvgui:restore_normal.png", u"qvgui:restore_hover.png",
                             u"qvgui:restore_down.png");
        maximize_ = addButton(u"maximum", u"qvgui:max_normal.png", u"qvgui:max_hover.png",
                              u"qvgui:max_down.png");
        restore_->setVisible(false);
    }
    close_ = addButton(u"closed", u"qvgui:close_normal.png", u"qvgui:close_hover.png",
                       u"qvgui:close_down.png");
    // The caption copies the title once, here.
    caption_->setText(window->windowTitle());
    QvAnchors* a = anchors();
    a->setLeft(qvAnchorLine(window, QvAnchors::Left));
    a->setRight(qvAnchorLine(window, QvAnchors::Right));
    a->setTop(qvAnchorLine(window, QvAnchors::Top));
    // window_ is set last, after the row and anchors are built.
    window_ = window;
}

void QvTitleBar::onButtonClicked(QvGraphicsItem* item, QvSceneEvent*) {
    // The item is a button, its parent is the row, and the row's parent is the bar.
    QvGraphicsItem* row = item ? item->parentItem() : nullptr;
    auto* bar = qv_cast<QvTitleBar>(row ? row->parentItem() : nullptr);
    QvFrameWindow* window = bar ? bar->frameWindow() : nullptr;
    if (!window) return;
    // These names match those given to addButton in setFrameWindow.
    if (named(item, u"closed"))
        window->close();
    else if (named(item, u"maximum"))
        window->show(qvwin::SW_SHOWMAXIMIZED);
    else if (named(item, u"minimum"))
        window->show(qvwin::SW_SHOWMINIMIZED);
    else if (named(item, u"restore"))
        window->show(qvwin::SW_RESTORE);
}

void QvTitleBar::itemHasChanged(int change, const QvVariant& newValue, const QvVariant& oldValue) {
    // Only a move to a frame-window parent attaches; any other parent keeps the current window.
    if (change == ParentChange) {
        if (auto* window = qv_cast<QvFrameWindow>(newValue.toObject()))
            setFrameWindow(window);
    }
    QvWidgetItem::itemHasChanged(change, newValue, oldValue);
}
