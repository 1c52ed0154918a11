/*
 * Builds push buttons and check boxes. A push button's content item fills the button; its icon and
 * text are made on first use as children of that item and anchored by anchorContent, beside each
 * other or stacked. Press and release callbacks on the event handler move the content by the
 * pressed offset and back. A check box swaps in QvCheckBoxEventHandler, which runs the widget
 * behaviour and then picks the icon again through updateIcon. Its clicks go through setChecked,
 * which sends a QvCheckBoxEvent only when the state really changes.
 */
#include "installer/qvui/widgets/qvpushbutton.h"

#include "installer/qvui/core/qvurl.h"
#include "installer/qvui/gui/qvanchors.h"
#include "installer/qvui/platform/qvimage.h"
#include "installer/qvui/widgets/qvframeitem.h"
#include "installer/qvui/widgets/qvgraphicsitems.h"

QV_RTTI_IMPL(QvPushButton, QvWidgetItem, qvFourCC("PBTN"))
QV_RTTI_IMPL(QvCheckBox, QvPushButton, qvFourCC("CBOX"))
QV_RTTI_IMPL(QvCheckBoxEventHandler, QvWidgetEventHandler, qvFourCC("CBER"))
QV_RTTI_IMPL(QvCheckBoxEvent, QvWidgetEvent, 0)

namespace {

using Line = QvAnchors;

// The content fills the button, so margins 1, 1, -1, -1 move both edges by one unit. The content
// then shifts right and down and keeps its size.
void setMarginsOf(QvGraphicsItem* item, double left, double top, double right, double bottom) {
    QvAnchors* a = item->anchors();
    a->setLeftMargin(left);
    a->setTopMargin(top);
    a->setRightMargin(right);
    a->setBottomMargin(bottom);
}

}  // namespace

QvPushButton::QvPushButton(QvGraphicsItem* parent) : QvWidgetItem(parent) {
    setObjectName(QvString(u"pushButton"));
    if (QvGraphicsFrameItem* frame = backgroundItem()) {
        frame->setMargins(QvRect(3, 3, 3, 3));
        frame->setStateImage(0, QvString(u"qvgui:btn_4word_normal.png"));
        frame->setStateImage(1, QvString(u"qvgui:btn_4word_hover.png"));
        frame->setStateImage(2, QvString(u"qvgui:btn_4word_pushed.png"));
    }
    // This replaces state picture 0 with the loaded image and sizes the button to it.
    setBackgroundImage(QvString(u"qvgui:btn_4word_normal.png"));
    content_ = new QvGraphicsItem(this);
    content_->anchors()->setFill(this);
    // Without an event handler, no press shift is installed.
    addPressCallbacks();
}

QvPushButton::~QvPushButton() = default;

void QvPushButton::addPressCallbacks() {
    if (QvItemEventHandler* handler = eventHandler()) {
        handler->addEventCallback(QvMouseDownEvent::staticMetaClass(), &QvPushButton::onPressed);
        handler->addEventCallback(QvMouseUpEvent::staticMetaClass(), &QvPushButton::onReleased);
    }
}

void QvPushButton::onPressed(QvGraphicsItem* item, QvSceneEvent*) {
    // The callback is static, so the item is cast back; other item types are ignored.
    auto* button = qv_cast<QvPushButton>(item);
    if (!button) return;
    setMarginsOf(button->content_, button->pressedX_, button->pressedY_, -button->pressedX_,
                 -button->pressedY_);
}

void QvPushButton::onReleased(QvGraphicsItem* item, QvSceneEvent*) {
    if (auto* button = qv_cast<QvPushButton>(item)) setMarginsOf(button->content_, 0, 0, 0, 0);
}

void QvPushButton::setBackgroundImage(const QvString& url) {
    const QvImage image{QvUrl(url)};
    const QvSize s = image.size();
    setRect(QvRectF(0, 0, s.width, s.height));
    if (QvGraphicsFrameItem* frame = backgroundItem()) frame->setStateImage(0, image);
}

void QvPushButton::setStateImage(int index, const QvString& url) {
    if (QvGraphicsFrameItem* frame = backgroundItem()) frame->setStateImage(index, url);
}

// Old anchors are cleared first, so a change of orientation leaves no stale lines. The text
// follows the icon's far edge when there is an icon, otherwise the content's edge.
void QvPushButton::anchorContent() {
    if (icon_) {
        icon_->resetAnchors();
        QvAnchors* a = icon_->anchors();
        if (horizontal_) {
            a->setLeft(qvAnchorLine(content_, Line::Left));
            a->setVerticalCenter(qvAnchorLine(content_, Line::VCenter));
        } else {
            a->setTop(qvAnchorLine(content_, Line::Top));
            a->setHorizontalCenter(qvAnchorLine(content_, Line::HCenter));
        }
    }
    if (text_) {
        text_->resetAnchors();
        QvAnchors* a = text_->anchors();
        if (horizontal_) {
            a->setLeft(icon_ ? qvAnchorLine(icon_, Line::Right) : qvAnchorLine(content_, Line::Left));
            a->setVerticalCenter(qvAnchorLine(content_, Line::VCenter));
        } else {
            a->setTop(icon_ ? qvAnchorLine(icon_, Line::Bottom) : qvAnchorLine(content_, Line::Top));
            a->setHorizontalCenter(qvAnchorLine(content_, Line::HCenter));
        }
    }
}

void QvPushButton::setIcon(const QvString& url) {
    if (!icon_) {
        // The icon is made hidden and anchored before the image is set, then shown.
        icon_ = new QvGraphicsPixmapItem(content_);
        icon_->setVisible(false);
        icon_->setObjectName(QvString(u"icon"));
        anchorContent();
    }
    icon_->setImage(url);
    icon_->setVisible(true);
}

void QvPushButton::setText(const QvString& text) {
    if (!text_) {
        text_ = new QvGraphicsSimpleTextItem(content_);
        text_->setVisible(false);
        text_->setObjectName(QvString(u"text"));
        // Making the text re-anchors the icon too, through anchorContent.
        anchorContent();
    }
    text_->setText(text);
    text_->setVisible(true);
}

// A later setIcon or setHorizontal runs anchorContent and drops this centring.
void QvPushButton::setTextCentered() {
    delete icon_;
    icon_ = nullptr;
    if (!text_) setText(QvString());
    text_->resetAnchors();
    text_->anchors()->setCenterIn(content_);
    text_->anchors()->setVerticalCenterOffset(2);
}

void QvPushButton::setHorizontal(bool horizontal) {
    horizontal_ = horizontal;
    anchorContent();
}

void QvPushButton::setContentOffsets(double iconOffset, double textOffset, double textRightMargin) {
    // Does nothing unless both the icon and the text exist.
    if (!icon_ || !text_) return;
    if (horizontal_) {
        icon_->anchors()->setLeftMargin(iconOffset);
        text_->anchors()->setLeftMargin(textOffset);
    } else {
        icon_->anchors()->setTopMargin(iconOffset);
        text_->anchors()->setTopMargin(textOffset);
    }
    text_->anchors()->setRightMargin(textRightMargin);
}

void QvPushButton::layoutContent() {
    if (!icon_ || !text_) return;
    QvAnchors* i = icon_->anchors();
    QvAnchors* t = text_->anchors();
    // Example with icon width 16, text width 40 and margins of 2 each: the width becomes 62. The
    // stacked case uses the text's bottom margin, which setContentOffsets does not set.
    if (horizontal_)
        setWidth(icon_->width() + text_->width() + t->leftMargin() + i->leftMargin() +
                 t->rightMargin());
    else
        setHeight(icon_->height() + text_->height() + t->topMargin() + i->topMargin() +
                  t->bottomMargin());
}

// The new handler replaces the one the base constructor added press callbacks to, so they are
// added again here. The icon is made before the text, so the text anchors to the icon's right
// edge.
QvCheckBox::QvCheckBox(QvGraphicsItem* parent) : QvPushButton(parent) {
    setFlag(Focusable, false);
    QvGraphicsFrameItem* frame = backgroundItem();
    if (frame) frame->setVisible(false);
    setEventHandler(new QvCheckBoxEventHandler(this, frame));
    addPressCallbacks();
    updateIcon();
    setText(QvString());
    setContentOffsets(2.0, 2.0, 2.0);
}

QvCheckBox::~QvCheckBox() = default;

// Rows follow the state and columns the checked flag; states 2 and 3 share the pressed picture.
const char16_t* QvCheckBox::imageFor(bool checked, int state) {
    static const char16_t* const kImages[5][2] = {
        {u"qvgui:checkbox_default_normal.png", u"qvgui:checkbox_selected_normal.png"},
        {u"qvgui:checkbox_default_hover.png", u"qvgui:checkbox_selected_hover.png"},
        {u"qvgui:checkbox_default_pressdown.png", u"qvgui:checkbox_selected_pressdown.png"},
        {u"qvgui:checkbox_default_pressdown.png", u"qvgui:checkbox_selected_pressdown.png"},
        {u"qvgui:checkbox_default_disable.png", u"qvgui:checkbox_selected_disable.png"},
    };
    // An out-of-range state falls back to the normal pictures.
    if (state < 0 || state > 4) state = 0;
    return kImages[state][checked ? 1 : 0];
}

void QvCheckBox::setText(const QvString& text) {
    QvPushButton::setText(text);
    // Each call puts the 2-unit gap back after the base setText, then resizes the box to fit.
    textItem()->anchors()->setLeftMargin(2.0);
    layoutContent();
}

void QvCheckBox::setChecked(bool checked) {
    // Setting the same state sends no event.
    if (checked == isChecked()) return;
    checked_ = checked ? 1 : 0;
    updateIcon();
    QvCheckBoxEvent event(checked);
    sendEvent(&event);
}

void QvCheckBox::updateIcon() {
    // visualState gives the row, so hover, press, focus and disabled each get their own picture.
    setIcon(QvString(imageFor(isChecked(), visualState())));
    layoutContent();
}

void QvCheckBoxEventHandler::refresh() {
    if (auto* box = qv_cast<QvCheckBox>(item())) box->updateIcon();
}

void QvCheckBoxEventHandler::setEnabled(bool enabled) {
    QvWidgetEventHandler::setEnabled(enabled);
    refresh();
}

// The base handler runs first, so visualState already shows the new state when the icon is picked
// again.
void QvCheckBoxEventHandler::onMouseDown(QvMouseDownEvent* event) {
    QvWidgetEventHandler::onMouseDown(event);
    refresh();
}

void QvCheckBoxEventHandler::onMouseUp(QvMouseUpEvent* event) {
    QvWidgetEventHandler::onMouseUp(event);
    refresh();
}

// The toggle goes through setChecked, so the icon and the QvCheckBoxEvent follow it.
void QvCheckBoxEventHandler::onMouseClicked(QvMouseClickedEvent*) {
    if (auto* box = qv_cast<QvCheckBox>(item())) box->setChecked(!box->isChecked());
}

void QvCheckBoxEventHandler::onHoverEnter(QvHoverEnterEvent* event) {
    QvWidgetEventHandler::onHoverEnter(event);
    refresh();
}

void QvCheckBoxEventHandler::onHoverLeave(QvHoverLeaveEvent* event) {
    QvWidgetEventHandler::onHoverLeave(event);
    refresh();
}

void QvCheckBoxEventHandler::onFocusIn(QvFocusInEvent* event) {
    QvWidgetEventHandler::onFocusIn(event);
    refresh();
}

void QvCheckBoxEventHandler::onFocusOut(QvFocusOutEvent* event) {
    QvWidgetEventHandler::onFocusOut(event);
    refresh();
}
