/*
 * Implements the installer's check box on top of the push button. Its background frame is hidden,
 * and its icon alone shows the state. The icon is picked from a table by the checked flag and the
 * button's visual state. The event handler runs the base widget handling for press, release,
 * hover, focus and enable changes, then reloads the icon. A click flips the checked flag, which
 * sends a QvCheckBoxEvent to listeners.
 */
#include "installer/setup/zq_player_check_box.h"

#include "installer/qvui/gui/qvanchors.h"
#include "installer/qvui/widgets/qvframeitem.h"
#include "installer/qvui/widgets/qvgraphicsitems.h"

QV_RTTI_IMPL(ZQPlayerCheckBox, QvPushButton, 0)
QV_RTTI_IMPL(ZQPlayerCheckBoxEventHandler, QvWidgetEventHandler, 0)

ZQPlayerCheckBox::ZQPlayerCheckBox(QvGraphicsItem* parent) : QvPushButton(parent) {
    setObjectName(QvString(u"ZQPlayerCheckBox"));
    setFlag(Focusable, false);
    QvGraphicsFrameItem* frame = backgroundItem();
    if (frame) frame->setVisible(false);
    setEventHandler(new ZQPlayerCheckBoxEventHandler(this, frame));
    addPressCallbacks();
    // updateIcon runs once here so the box shows the unchecked normal picture before any event
    // arrives, since checked_ starts false; setText with an empty string then applies the text
    // margin.
    updateIcon();
    setText(QvString());
    setContentOffsets(2.0, 2.0, 2.0);
}

ZQPlayerCheckBox::~ZQPlayerCheckBox() = default;

const char16_t* ZQPlayerCheckBox::imageFor(bool checked, int state) {
    static const char16_t* const kImages[5][2] = {
        {u"setup:new_checkbox_uncheckednormal.png", u"setup:new_checkbox_checkednormal.png"},
        {u"setup:new_checkbox_uncheckedhover.png", u"setup:new_checkbox_checkedhover.png"},
        {u"setup:new_checkbox_uncheckedhover.png", u"setup:new_checkbox_checkedhover.png"},
        {u"setup:new_checkbox_uncheckedhover.png", u"setup:new_checkbox_checkedhover.png"},
        {u"setup:new_checkbox_uncheckednormal.png", u"setup:new_checkbox_checkednormal.png"},
    };
    // Any state outside 0 to 4 falls back to the normal row. Rows 1 to 3 share the hover pictures
    // and row 4 reuses the normal ones, so imageFor(true, 2) gives the checked hover picture and
    // imageFor(false, 9) the unchecked normal one.
    if (state < 0 || state > 4) state = 0;
    return kImages[state][checked ? 1 : 0];
}

void ZQPlayerCheckBox::setText(const QvString& text) {
    QvPushButton::setText(text);
    // The 2-unit left margin is set again on every call, and layoutContent then places the text
    // and icon with it.
    textItem()->anchors()->setLeftMargin(2.0);
    layoutContent();
}

void ZQPlayerCheckBox::setChecked(bool checked) {
    // Setting the current value returns early, so listeners get no event for a change that did not
    // happen.
    if (checked == checked_) return;
    checked_ = checked;
    updateIcon();
    // The event goes out only after checked_ and the icon are updated, so a listener that reads
    // isChecked sees the new value.
    QvCheckBoxEvent event(checked);
    sendEvent(&event);
}

void ZQPlayerCheckBox::updateIcon() {
    setIcon(QvString(imageFor(checked_, visualState())));
    layoutContent();
}

void ZQPlayerCheckBoxEventHandler::refresh() {
    // Does nothing when the handled item is not a ZQPlayerCheckBox.
    if (auto* box = qv_cast<ZQPlayerCheckBox>(item())) box->updateIcon();
}

void ZQPlayerCheckBoxEventHandler::setEnabled(bool enabled) {
    // Each override lets the base handler act first and then refreshes, so the icon is chosen from
    // the visual state as it stands after the event.
    QvWidgetEventHandler::setEnabled(enabled);
    refresh();
}

void ZQPlayerCheckBoxEventHandler::onMouseDown(QvMouseDownEvent* event) {
    QvWidgetEventHandler::onMouseDown(event);
    refresh();
}

void ZQPlayerCheckBoxEventHandler::onMouseUp(QvMouseUpEvent* event) {
    QvWidgetEventHandler::onMouseUp(event);
    refresh();
}

void ZQPlayerCheckBoxEventHandler::onMouseClicked(QvMouseClickedEvent*) {
    // The base click handling is not called here; a click only toggles the flag, and setChecked
    // sends the event.
    if (auto* box = qv_cast<ZQPlayerCheckBox>(item())) box->setChecked(!box->isChecked());
}

void ZQPlayerCheckBoxEventHandler::onHoverEnter(QvHoverEnterEvent* event) {
    QvWidgetEventHandler::onHoverEnter(event);
    refresh();
}

void ZQPlayerCheckBoxEventHandler::onHoverLeave(QvHoverLeaveEvent* event) {
    QvWidgetEventHandler::onHoverLeave(event);
    refresh();
}

void ZQPlayerCheckBoxEventHandler::onFocusIn(QvFocusInEvent* event) {
    QvWidgetEventHandler::onFocusIn(event);
    refresh();
}

void ZQPlayerCheckBoxEventHandler::onFocusOut(QvFocusOutEvent* event) {
    QvWidgetEventHandler::onFocusOut(event);
    refresh();
}
