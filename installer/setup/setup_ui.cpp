/*
 * Helpers that build the installer's widgets from framework items: text items and buttons in one
 * font family, state pictures for buttons, and anchoring to the parent's edges. registerResources
 * registers the three packs once per process but sets the "setup" alias on every call.
 * halvinRegisterClasses registers the framework's classes before the installer's own.
 */
#include "installer/setup/setup_ui.h"

#include "installer/qvui/core/qvassignlib.h"
#include "installer/qvui/core/qvmetaclass.h"
#include "installer/qvui/gui/qvanchors.h"
#include "installer/qvui/gui/qvfont.h"
#include "installer/qvui/widgets/qvframeitem.h"
#include "installer/setup/zq_check_window.h"
#include "installer/setup/zq_player_check_box.h"
#include "installer/setup/zq_player_main_window.h"
#include "installer/setup/zq_player_message_box.h"

void halvinRegisterResPack();
void halvinRegisterSecondPack();
void halvinRegisterIconPack();

namespace setupui {

namespace {

// A namespace-scope QvString, constructed during static initialisation.
const QvString kFamily(u"Microsoft YaHei");

// The anchor line comes from the item's parent at the time of the call, so the parent has to be
// set before the item is pinned.
QvAnchors::AnchorLine parentLine(QvGraphicsItem* item, int line) {
    return qvAnchorLine(item->parentItem(), line);
}

}  // namespace

void registerResources() {
    // The lambda runs the three pack registrations once per process, however often
    // registerResources is called.
    static const bool registered = [] {
        halvinRegisterResPack();
        halvinRegisterSecondPack();
        halvinRegisterIconPack();
        return true;
    }();
    (void)registered;
    // Runs on every call, unlike the pack registration above.
    QvAssignLib::instance().setAssign(QvString(u"setup"), QvString(u"dll:///res"));
}

QvGraphicsSimpleTextItem* text(QvGraphicsItem* parent, const char16_t* s, double size,
                               const QvColor& color) {
    auto* item = new QvGraphicsSimpleTextItem(parent);
    item->setFont(QvFont(kFamily, size));
    item->setColor(color);
    item->setText(QvString(s));
    return item;
}

void setTextStyle(QvPushButton* button, double size, const QvColor& color) {
    QvGraphicsSimpleTextItem* t = button->textItem();
    // A button without a text item is left unchanged.
    if (!t) return;
    t->setFont(QvFont(kFamily, size));
    t->setColor(color);
    button->setTextCentered();
}

void setImages(QvPushButton* button, const char16_t* normal, const char16_t* hover,
               const char16_t* pressed, const char16_t* focus, const char16_t* disabled) {
    // The order of this array is the state index, 0 normal to 4 disabled.
    const char16_t* const urls[5] = {normal, hover, pressed, focus, disabled};
    // The background picture is set only when a normal picture is given.
    if (normal) button->setBackgroundImage(QvString(normal));
    if (QvGraphicsFrameItem* frame = button->backgroundItem())
        frame->setMargins(QvRect(0, 0, 0, 0));
    // A null entry still sets that state, to an empty string, so all five states are assigned on
    // every call.
    for (int i = 0; i < 5; ++i) button->setStateImage(i, QvString(urls[i] ? urls[i] : u""));
}

QvPushButton* button(QvGraphicsItem* parent, const char16_t* name, const char16_t* label) {
    auto* b = new QvPushButton(parent);
    b->setObjectName(QvString(name));
    // The object name is also used as the accessible name.
    b->setAccessibleName(QvString(name));
    b->setText(QvString(label));
    b->setTextCentered();
    return b;
}

// The margins are distances from the parent's left and top edges.
void pinTopLeft(QvGraphicsItem* item, double left, double top) {
    QvAnchors* a = item->anchors();
    a->setLeft(parentLine(item, QvAnchors::Left));
    a->setTop(parentLine(item, QvAnchors::Top));
    a->setLeftMargin(left);
    a->setTopMargin(top);
}

void pinTopRight(QvGraphicsItem* item, double right, double top) {
    QvAnchors* a = item->anchors();
    a->setRight(parentLine(item, QvAnchors::Right));
    a->setTop(parentLine(item, QvAnchors::Top));
    a->setRightMargin(right);
    a->setTopMargin(top);
}

void pinBottomCenter(QvGraphicsItem* item, double bottom) {
    QvAnchors* a = item->anchors();
    // Centred horizontally on the parent, with the margin measured up from its bottom edge.
    a->setHorizontalCenter(parentLine(item, QvAnchors::HCenter));
    a->setBottom(parentLine(item, QvAnchors::Bottom));
    a->setBottomMargin(bottom);
}

}  // namespace setupui

// The framework's classes come first, then the installer's own classes in this fixed order.
void halvinRegisterClasses() {
    qvRegisterFrameworkClasses();
    ZQPlayerCheckBox::registerMetaClass();
    ZQPlayerCheckBoxEventHandler::registerMetaClass();
    ZQPlayerMessageBox::registerMetaClass();
    ZQCheckWindow::registerMetaClass();
    ZQPlayerMainWindow::registerMetaClass();
}
