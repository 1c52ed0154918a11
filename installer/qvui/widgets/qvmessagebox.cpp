/*
 * The box builds a layer that covers its parent, hidden and at z 10. The layer holds a centred,
 * round-clipped dialog with a title bar, an icon-and-text row, a bar with OK and Cancel, and a
 * shadow border around the dialog. Clicking OK, Cancel or close hides the box and sends a
 * QvMessageBoxEvent naming the button. The box is then deleted later if the handlers left it
 * alive. A click that reaches the layer itself instead animates the "flash" property, which blinks
 * the shadow. The animation finds that property by name in the shared property table.
 */
#include "installer/qvui/widgets/qvmessagebox.h"

#include "installer/qvui/core/qvpointer.h"
#include "installer/qvui/gui/qvanchors.h"
#include "installer/qvui/gui/qveventhandler.h"
#include "installer/qvui/gui/qvregion.h"
#include "installer/qvui/kernel/qvanimation.h"
#include "installer/qvui/widgets/qvgraphicsitems.h"
#include "installer/qvui/widgets/qvpositioner.h"
#include "installer/qvui/widgets/qvpushbutton.h"

QV_RTTI_IMPL(QvMessageBox, QvWidgetItem, qvFourCC("MBOX"))
QV_RTTI_IMPL(QvMessageBoxEvent, QvWidgetEvent, 0)

namespace {

// The flash runs from 1 to 30 over 1000 ms. setFlash hides the shadow on odd values, so it starts
// hidden and ends shown at 30.
constexpr int kFlashFrom = 1;
constexpr int kFlashTo = 30;
constexpr int kFlashMs = 1000;

// The table is created on first use and never freed in this file, and every box shares it.
QvPropertyTable& boxProperties() {
    static auto* const table = new QvPropertyTable;
    return *table;
}

// The cast is not checked, so these accessors only suit objects whose property table is
// boxProperties().
void setFlashProperty(QvRttiObject* object, const QvVariant& value) {
    static_cast<QvMessageBox*>(object)->setFlash(value.toInt());
}

QvVariant flashProperty(const QvRttiObject* object) {
    return QvVariant(static_cast<const QvMessageBox*>(object)->flash());
}

QvAnchors::AnchorLine line(QvGraphicsItem* item, int which) {
    return qvAnchorLine(item, which);
}

}  // namespace

QvMessageBox::QvMessageBox(QvGraphicsItem* parent) : QvWidgetItem(parent) {
    build(QvSizeF(320, 180), 6);
}

QvMessageBox::QvMessageBox(QvGraphicsItem* parent, const QvSizeF& dialogSize, int cornerRadius)
    : QvWidgetItem(parent) {
    build(dialogSize, cornerRadius);
}

QvMessageBox::~QvMessageBox() = default;

// Both constructors end here; the default one gives a 320 x 180 dialog with 6-pixel corners.
void QvMessageBox::build(const QvSizeF& dialogSize, int cornerRadius) {
    setVisible(false);
    setZValue(10);
    setWidgetAttribute(2);
    // With a parent, the layer fills it, so clicks anywhere over the parent land on the box.
    // Without one, the layer keeps its own size.
    if (QvGraphicsItem* parent = parentItem()) anchors()->setFill(parent);
    eventHandler()->addEventCallback(QvMouseClickedEvent::staticMetaClass(),
                                     &QvMessageBox::onLayerClicked);

    dialog_ = new QvWidgetItem(this);
    dialog_->setObjectName(QvString(u"dialog"));
    dialog_->setSize(dialogSize);
    dialog_->anchors()->setCenterIn(this);
    // The rounded region is computed once from the dialog's rectangle at this point, which has the
    // size just set from dialogSize.
    const QvRegion rounded(dialog_->boundingRect().toRect(), cornerRadius, cornerRadius);
    dialog_->setClipRegion(&rounded);
    dialog_->setFlag(ClipsChildren, true);
    background_ = new QvGraphicsMarginsPixmapItem(dialog_);
    background_->anchors()->setFill(dialog_);

    auto* title = new QvGraphicsItem(dialog_);
    title->setHeight(38);
    title->anchors()->setLeft(line(dialog_, QvAnchors::Left));
    title->anchors()->setTop(line(dialog_, QvAnchors::Top));
    title->anchors()->setRight(line(dialog_, QvAnchors::Right));
    titleIcon_ = new QvGraphicsPixmapItem(title);
    titleIcon_->anchors()->setLeftMargin(8);
    titleIcon_->anchors()->setLeft(line(title, QvAnchors::Left));
    titleIcon_->anchors()->setVerticalCenter(line(title, QvAnchors::VCenter));
    titleText_ = new QvGraphicsSimpleTextItem(title);
    // The title text follows the icon's right edge. With no icon picture, which gives a 0 x 0
    // item, the text starts 8 pixels in.
    titleText_->anchors()->setLeft(line(titleIcon_, QvAnchors::Right));
    titleText_->anchors()->setVerticalCenter(line(title, QvAnchors::VCenter));
    close_ = new QvPushButton(title);
    close_->setObjectName(QvString(u"closed"));
    close_->setBackgroundImage(QvString(u"qvgui:close_normal.png"));
    close_->setStateImage(1, QvString(u"qvgui:close_hover.png"));
    close_->setStateImage(2, QvString(u"qvgui:close_down.png"));
    close_->anchors()->setTop(line(title, QvAnchors::Top));
    close_->anchors()->setRight(line(title, QvAnchors::Right));
    close_->setAccessibleName(QvString(u"msgBoxCloseBtn"));

    auto* buttons = new QvGraphicsItem(dialog_);
    buttons->setHeight(40);
    buttons->anchors()->setLeft(line(dialog_, QvAnchors::Left));
    buttons->anchors()->setBottom(line(dialog_, QvAnchors::Bottom));
    buttons->anchors()->setRight(line(dialog_, QvAnchors::Right));
    cancel_ = new QvPushButton(buttons);
    cancel_->setObjectName(QvString(u"cancle"));
    cancel_->setText(QvString(u"Cancle"));
    cancel_->setTextCentered();
    cancel_->anchors()->setRightMargin(20);
    cancel_->anchors()->setRight(line(buttons, QvAnchors::Right));
    cancel_->anchors()->setVerticalCenter(line(buttons, QvAnchors::VCenter));
    cancel_->setAccessibleName(QvString(u"msgBoxCancelBtn"));
    ok_ = new QvPushButton(buttons);
    ok_->setObjectName(QvString(u"ok"));
    ok_->setText(QvString(u"OK"));
    ok_->setTextCentered();
    ok_->anchors()->setRightMargin(20);
    // OK is anchored to Cancel's left edge, so the buttons run right to left. Cancel sits 20
    // pixels from the bar's right edge, and OK sits 20 pixels left of Cancel.
    ok_->anchors()->setRight(line(cancel_, QvAnchors::Left));
    ok_->anchors()->setVerticalCenter(line(buttons, QvAnchors::VCenter));
    ok_->setAccessibleName(QvString(u"msgBoxOkBtn"));

    auto* content = new QvGraphicsItem(dialog_);
    content->anchors()->setLeft(line(dialog_, QvAnchors::Left));
    content->anchors()->setRight(line(dialog_, QvAnchors::Right));
    content->anchors()->setTop(line(title, QvAnchors::Bottom));
    content->anchors()->setBottom(line(buttons, QvAnchors::Top));
    // The row keeps the icon and text 15 apart and is centred in the space between the title bar
    // and the button bar.
    row_ = new QvRowPositioner(content);
    row_->setSpacing(15);
    row_->anchors()->setCenterIn(content);
    messageIcon_ = new QvGraphicsPixmapItem(row_);
    messageIcon_->setAccessibleName(QvString(u"msgBoxIcon"));
    messageIcon_->anchors()->setVerticalCenter(line(row_, QvAnchors::VCenter));
    messageText_ = new QvGraphicsSimpleTextItem(row_);
    messageText_->setAccessibleName(QvString(u"msgBoxText"));
    messageText_->anchors()->setVerticalCenter(line(row_, QvAnchors::VCenter));

    border_ = new QvGraphicsMarginsPixmapItem(this);
    border_->setZValue(1);
    border_->setObjectName(QvString(u"border"));
    // The negative margin makes the shadow 5 pixels larger than the dialog on each side. Its
    // 12-pixel corners are drawn unscaled.
    border_->anchors()->setMargins(-5);
    border_->anchors()->setFill(dialog_);
    border_->setMargins(QvRect(12, 12, 12, 12));
    border_->setImage(QvString(u"qvgui:shadow.png"));

    // The close button is wired the same way as OK and Cancel, so closing also sends the event,
    // with close_ as the button.
    for (QvPushButton* button : {ok_, close_, cancel_})
        button->eventHandler()->addEventCallback(QvMouseClickedEvent::staticMetaClass(),
                                                 &QvMessageBox::onButtonClicked);
}

void QvMessageBox::setFlash(int value) {
    flash_ = value;
    // Any odd value hides the shadow. This includes negative odd values, because their remainder
    // of -1 is not 0.
    if (border_) border_->setVisible(value % 2 == 0);
}

// Only a running animation counts, so once a flash has stopped, the next click can start another.
bool QvMessageBox::isFlashing() const {
    const QvAbstractAnimation* running = flashAnimation_.get();
    return running && running->state() == QvAbstractAnimation::Running;
}

void QvMessageBox::registerProperties() const {
    // Registration happens once per process: the item properties first, then "flash". Later calls
    // return at once.
    static bool done = false;
    if (done) return;
    done = true;
    registerItemProperties(boxProperties());
    boxProperties().registerProperty(QvString(u"flash"),
                                     new QvPropertyAccessor(&setFlashProperty, &flashProperty));
}

const QvPropertyTable& QvMessageBox::propertyTable() const {
    return boxProperties();
}

// The walk goes up from the button's parent to the first QvMessageBox ancestor. A button outside a
// box does nothing.
void QvMessageBox::onButtonClicked(QvGraphicsItem* button, QvSceneEvent*) {
    QvMessageBox* box = nullptr;
    for (QvGraphicsItem* p = button ? button->parentItem() : nullptr; p && !box;
         p = p->parentItem())
        box = qv_cast<QvMessageBox>(p);
    if (!box) return;
    box->setVisible(false);
    // Handlers of the event may delete the box. The guard taken before sending tells whether the
    // box still exists to be deleted later.
    QvPointer<QvGraphicsItem> alive(box);
    QvMessageBoxEvent event(button);
    box->sendEvent(&event);
    if (alive) box->deleteLater();
}

// Only clicks delivered to the box itself count. While a flash is running, further clicks are
// ignored rather than restarting it.
void QvMessageBox::onLayerClicked(QvGraphicsItem* item, QvSceneEvent*) {
    auto* box = qv_cast<QvMessageBox>(item);
    if (!box || box->isFlashing()) return;
    auto* flash = new QvPropertyAnimation;
    flash->setTargetObject(box);
    flash->setPropertyName(QvString(u"flash"));
    flash->setStartValue(QvVariant(kFlashFrom));
    flash->setEndValue(QvVariant(kFlashTo));
    flash->setDuration(kFlashMs);
    // The animation is stored before start so that isFlashing sees it. DeleteWhenStopped releases
    // it when it ends.
    box->flashAnimation_ = flash;
    flash->start(QvAbstractAnimation::DeleteWhenStopped);
}
